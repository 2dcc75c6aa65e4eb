// The time constants of program runs in one place, with the values the server runs with as
// defaults, so that a test can shorten them. Read by every connection thread without a lock:
// change them only while no program runs.
#pragma once

#include "platform/win32/win_types.h"

namespace dynamic {

struct CgiTiming {
  // A running program is waited for in rounds of this length; each round relays output (or
  // looks at the client) once.
  DWORD waitRoundMs = 1000;
  // The pause before each send of a program's output.
  DWORD sendPauseMs = 10;
  // Opening the output file for reading, and the renames of buffered output: tries and pause.
  int openAttempts = 1000;
  DWORD openRetryMs = 10;
  int renameAttempts = 100;
  DWORD renameRetryMs = 10;
  // A request body is waited for in selects of this length; after more than bodyIdleRounds of
  // them without data (counted over the whole body) the program runs with what came.
  DWORD bodyWaitMs = 1000;
  int bodyIdleRounds = 300;
  // An aborted program that is still there is looked at again after this pause.
  DWORD abortPauseMs = 1000;
};

// The process's timing.
inline CgiTiming& Timing() {
  static CgiTiming timing;
  return timing;
}

}  // namespace dynamic
