// SetConsoleCtrlHandler for the process's own console control events. On Linux they arrive as
// signals: SIGINT is CTRL_C_EVENT, SIGTERM is CTRL_BREAK_EVENT (the same pairs that are sent to
// child process groups). The handlers run on a thread of their own, never inside a signal handler.
#pragma once

#include "platform/win32/win_types.h"

inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;

using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

// Adds (add TRUE) or removes a handler. Handlers are called last added first until one returns
// TRUE; when none does, the process ends as the signal's default action would end it. Call it
// before the process starts other threads: the signals are blocked in the calling thread, and
// threads made later inherit that.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
