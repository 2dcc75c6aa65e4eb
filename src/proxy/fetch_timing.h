// The proxy fetch's time constants in one place, with the values the proxy runs with as
// defaults, so that a test can shorten them. Read by every connection thread without a lock:
// change them only while no fetch runs.
#pragma once

#include "platform/win32/win_types.h"

namespace proxy {

struct FetchTiming {
  // Every wait for the origin lasts one pass at most; between two passes the client is looked at.
  DWORD passMs = 1000;
  // A connect that finds no buffers is tried again after this pause, this many times in all.
  DWORD noBuffersPauseMs = 100;
  int noBuffersAttempts = 200;
  // A connect that has not completed after this many passes fails as timed out.
  int connectPasses = 75;
  // An origin that sends nothing for more passes than these ends the response: without a known
  // length, and with one.
  int idlePassesOpenEnded = 300;
  int idlePassesWithLength = 600;
  // Every this many idle passes the error log says the wait goes on.
  int idlePassesLogEvery = 30;
  // A header block that stops half-way gets this many more empty passes before it is relayed
  // as it is.
  int headerRestPasses = 61;
  // How long the rest of a pipelined request's header block is waited for, in passes, before
  // the answer in hand becomes the connection's last.
  int pipelineRestPasses = 2;
};

// The process's timing.
inline FetchTiming& Timing() {
  static FetchTiming timing;
  return timing;
}

}  // namespace proxy
