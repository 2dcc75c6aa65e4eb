// Threads as Win32 hands them out: CreateThread (a handle and a numeric id), waits on the handle,
// GetExitCodeThread, and the suspend/terminate requests.
// Linux: pthread_create on a stack of ours (thread_stacks.h); the thread is joined only to take
// its stack again, nothing ever waits for it with a join.
//
// Suspend and terminate cannot be done safely to a running Linux thread, so they are requests
// the thread carries out itself: SuspendThread raises a count that makes the thread pause at its
// next win32::ThreadCheckpoint(), and TerminateThread asks it to end, which it sees as
// ThreadCheckpoint() returning false (or ThreadCancelRequested()). A thread that never checks
// runs on; its handle is signalled when its function returns.
#pragma once

#include <cstddef>

#include "platform/win32/clock.h"  // Sleep, GetTickCount
#include "platform/win32/kernel_object.h"  // CloseHandle, WaitForSingleObject, GetLastError
#include "platform/win32/win_types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;

// Starts `start(parameter)` on a new thread. `stackSize` is a minimum: every thread gets at least
// 1 MiB (what a Win32 thread reserves; a 4096-byte stack is not valid on Linux). With
// CREATE_SUSPENDED the function starts at the first ResumeThread. *threadId (may be null) gets
// the thread's id, the same number GetCurrentThreadId gives inside it. Null on failure.
HANDLE CreateThread(const SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, void* parameter, DWORD creationFlags,
                    DWORD* threadId);

// The calling thread's id: a number of this process's own (a multiple of 4, never 0, never
// given to two threads), not the Linux thread id.
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// The number of the processor the calling thread runs on (0 when it cannot be told).
DWORD GetCurrentProcessorNumber();

// STILL_ACTIVE while the thread runs, then its function's result (or TerminateThread's code).
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// Previous suspend count, or 0xFFFFFFFF on failure. See the note above on how a thread pauses.
DWORD SuspendThread(HANDLE thread);
DWORD ResumeThread(HANDLE thread);

// Asks the thread to end with `exitCode`; returns at once. A thread that is paused (suspended,
// or not yet started) is released so that it can see the request.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);

namespace win32 {

// Called by a thread's own code at safe points: pauses while the thread is suspended, and returns
// false once TerminateThread asked it to end. Always true on threads not made by CreateThread.
bool ThreadCheckpoint();
bool ThreadCancelRequested();

// The stack a thread asking for `requested` bytes gets.
SIZE_T ThreadStackSize(SIZE_T requested);

// A thread whose function has returned waits a while for the next CreateThread and runs it in
// place of a new thread (a new handle and id all the same). Each layer that keeps per-thread
// state (a last error, a buffer) registers here how to set it back to what a new thread has; the
// hooks run on the thread before it starts its next function. Past 32 hooks, threads are no
// longer kept.
using ThreadResetHook = void (*)();
void RegisterThreadResetHook(ThreadResetHook hook);

// A start that a thread resumes may run on a thread that finishes its function meanwhile, in
// place of the parked thread it was given (whose wake is the dearest step of a start). The
// resuming thread posts the wakes it still holds before it blocks: this layer's waits, Sleep
// and the end of its function call this. A thread that resumes starts and then waits for them
// in some other way must call it first.
void PostHeldWakes();

// For a thread that is about to wait long (a connection kept alive with nothing to do): hands the
// pages of its stack below the caller's frame back to the kernel, so that an idle thread keeps
// only what it still uses; they come back as zeros when the stack grows again. Each call costs
// the CPUs running the process a TLB flush: not for every request. Nothing on a thread not made
// by CreateThread.
void ReleaseStackBelowCaller();

// Ends the threads that wait for a next function, and counts those that wait.
void EndParkedThreadsForTest();
std::size_t ParkedThreadCountForTest();


}  // namespace win32
