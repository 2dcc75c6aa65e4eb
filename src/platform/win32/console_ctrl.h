// SetConsoleCtrlHandler for the process's own console control events. On Linux they arrive as
// signals: SIGINT is CTRL_C_EVENT, SIGTERM is CTRL_BREAK_EVENT (the same pairs that are sent to
// child process groups). The handlers run on a thread of their own, never inside a signal handler.
#pragma once

#include "platform/win32/win_types.h"

inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;

using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

// Adds (add TRUE) or removes a handler. Handlers are called last added first until one returns
// TRUE; when none does, the process ends as the signal's default action would end it. The first
// add blocks the signals in the calling thread and starts the thread that takes them.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// Not Win32: blocks SIGINT and SIGTERM in the calling thread now. Threads started later inherit
// the block, so an event that comes before the handler is set waits for it instead of ending the
// process. A thread that does not block them (one a window toolkit or library starts before
// this call) would take the signal with its default action: the process entry calls this first,
// before anything starts a thread.
void BlockConsoleCtrlEvents();
