// Child processes: CreateProcess and CreateProcessAsUser with an argument array, process handles
// for WaitForSingleObject, GetExitCodeProcess, TerminateProcess, OpenProcess, GetProcessId,
// GenerateConsoleCtrlEvent, WaitForInputIdle, and GetStartupInfo for the program itself.
// Linux: clone(CLONE_VM | CLONE_VFORK) and execve with only raw system calls between them
// (process_spawn.h), setpgid, kill of the process group, waitid/waitpid on a waiter thread per
// child, pidfd_open and poll for processes that are not our children.
//
// Every child leads a process group of its own (its id is the group's id), inherits only the
// descriptors 0-2, and starts with every signal at its default action and none blocked, SIGPIPE
// included (the server ignores SIGPIPE and blocks its console signals). A child is reaped as
// soon as it ends, whether or not a handle of it is still open: no zombie is left.
// Console control events are signals to the group: CTRL_BREAK_EVENT is SIGTERM, CTRL_C_EVENT is
// SIGINT. TerminateProcess is SIGKILL to the group, so what the child started goes too.
#pragma once

#include "platform/win32/console_ctrl.h"   // CTRL_C_EVENT, CTRL_BREAK_EVENT
#include "platform/win32/kernel_object.h"  // CloseHandle, WaitForSingleObject, GetLastError
#include "platform/win32/win_types.h"

// Creation flags. Every child gets a new process group and no console whatever is asked;
// CREATE_SUSPENDED cannot be given (ERROR_INVALID_PARAMETER).
inline constexpr DWORD DETACHED_PROCESS = 0x00000008;
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

// OpenProcess rights: accepted and not checked (the system's own rights decide).
inline constexpr DWORD PROCESS_TERMINATE = 0x0001;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_ALL_ACCESS = 0x001F0FFF;

struct STARTUPINFO {
  DWORD cb;
  char* lpReserved;
  char* lpDesktop;
  char* lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;  // there is no window to show: ignored
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;  // signalled with the process; close it as well
  DWORD dwProcessId;
  DWORD dwThreadId;  // the same number: a process's first thread has its id on Linux
};

// Starts `applicationName`, or argv[0] when that is null, with the arguments `argv` (argv[0]
// first, ended by a null pointer) handed over exactly; there is never a shell in between. A
// name with '/' is a path (a relative one from the current folder); a name without one is looked
// for in the absolute folders of PATH only, never in the current folder.
//   environment: a Win32 block ("name=value\0...\0\0") that becomes the child's whole
//     environment; null gives the child this process's environment as the Win32 calls see it
//     (environment_block.h).
//   currentDirectory: the child's folder; null keeps ours. A folder that does not exist fails
//     with ERROR_DIRECTORY.
//   startupInfo: with STARTF_USESTDHANDLES its three handles are the child's descriptors 0-2; a
//     handle must be a file of CreateFile (the child starts at the handle's position) or null
//     (the child gets /dev/null). Without it the child reads /dev/null and writes where this
//     process writes. May be null.
//   inheritHandles and the attributes are ignored: nothing but 0-2 is ever inherited.
// The path, the folder and the arguments are in the ANSI code page (an argument that is not
// valid text in it passes as it is); the environment passes unchanged.
// Failures: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND (no such program), ERROR_ACCESS_DENIED
// (not executable, or a folder), ERROR_BAD_EXE_FORMAT (no program Linux can run),
// ERROR_DIRECTORY, ERROR_INVALID_HANDLE (a standard handle that is not a file),
// ERROR_NOT_ENOUGH_MEMORY (no process could be made). On failure no process is left behind.
BOOL CreateProcess(const char* applicationName, const char* const* argv,
                   const SECURITY_ATTRIBUTES* processAttributes,
                   const SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles,
                   DWORD creationFlags, const void* environment, const char* currentDirectory,
                   const STARTUPINFO* startupInfo, PROCESS_INFORMATION* processInformation);

// CreateProcess as the account of a token (account_token.h): the child switches to its user id,
// group id and groups before it runs the program. Only a process running as root can do that;
// otherwise it fails with ERROR_ACCESS_DENIED and nothing is started. A null token is the same
// as CreateProcess.
BOOL CreateProcessAsUser(HANDLE token, const char* applicationName, const char* const* argv,
                         const SECURITY_ATTRIBUTES* processAttributes,
                         const SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles,
                         DWORD creationFlags, const void* environment, const char* currentDirectory,
                         const STARTUPINFO* startupInfo, PROCESS_INFORMATION* processInformation);

// STILL_ACTIVE (259) while the process runs; then its exit status, 128 + the signal's number
// when a signal ended it, or the code given to TerminateProcess. For a process that is not our
// child the code cannot be known once it has ended: FALSE with ERROR_NOT_SUPPORTED.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

// SIGKILL to the process's group; the process's exit code becomes `exitCode`. FALSE with
// ERROR_ACCESS_DENIED when the process has ended already (nothing is signalled then).
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// A handle of a running process by its id: for our own children one that shares the state of
// CreateProcess's handle; for other processes (a program a helper started) a handle that can be
// waited for and terminated. Null with ERROR_INVALID_PARAMETER when no such process runs (a
// child of ours that has ended counts as gone at once), ERROR_ACCESS_DENIED when it is not ours
// to signal.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

// The id of a process handle; 0 with ERROR_INVALID_HANDLE for anything else.
DWORD GetProcessId(HANDLE process);

// CTRL_C_EVENT (SIGINT) or CTRL_BREAK_EVENT (SIGTERM) to every process of the group led by
// `processGroupId`. Group 0 (the caller's console) and the caller's own group are refused with
// ERROR_INVALID_PARAMETER: this process never signals itself this way. A group that does not
// exist gives ERROR_INVALID_PARAMETER as well.
BOOL GenerateConsoleCtrlEvent(DWORD ctrlEvent, DWORD processGroupId);

// Our programs have no input queue to wait for: 0 at once for a process handle, WAIT_FAILED
// with ERROR_INVALID_HANDLE for anything else. A caller that must know that a program is ready
// waits for a sign of the program's own.
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds);

// The program's own start-up record: lpDesktop is the display it was started on ($DISPLAY, else
// $WAYLAND_DISPLAY, else ""), the standard handles are null, the rest zero.
void GetStartupInfo(STARTUPINFO* startupInfo);

namespace win32 {

// SIGKILL to every process of the group led by `processGroupId`, also after its leader has
// ended (what the leader started lives on in its group): the last step of ending a program
// together with everything it started. The same groups are refused as by
// GenerateConsoleCtrlEvent; a group that no longer exists gives ERROR_INVALID_PARAMETER.
BOOL TerminateProcessGroup(DWORD processGroupId);

// Makes this process the reaper of its children's orphans (a child subreaper): a program that a
// child started and left behind becomes our child when the child ends, instead of going to the
// system's first process (which, in a container, may never reap it). A thread of its own reaps
// those orphans as they end; children that CreateProcess started stay with their own waiters.
// Idempotent. False with the last error set when the system refuses.
bool ReapOrphans();

}  // namespace win32
