// The running server's threads and their bookkeeping: the start and stop bodies, the accept loop,
// the connection thread with its request reading, the release of a slot, the host-name thread,
// and the process-wide record of the threads still inside the server, which keeps the slot
// tables, the locks and the loaded libraries alive until the last of them has left.
//
// Threads: StartupServerBody and ShutdownServerBody run on the UI thread only; work that another
// thread wants from them (a restart after accept errors, a rebuild, the service's end) is posted
// there, so a start and a stop never run at the same time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/win32/win_types.h"

namespace server {

class httpWindow;

// Serves one request whose header block is in the slot's request buffer: 0 when the connection
// may carry another (as its bPersistent says), nonzero when it must close.
using RequestHandler = std::function<int(httpWindow& window, int slot, int offset)>;

// Threads inside the server: accept and connection threads enter before they start and leave
// as the last thing they do.
class ServerThreads {
 public:
  void Enter();
  void Leave();
  int Live() const;
  // True when none is left within `ms`.
  bool WaitIdle(DWORD ms);

 private:
  mutable std::mutex lock_;
  std::condition_variable idle_;
  int live_ = 0;
};

// What the server keeps for the process beyond one start.
struct ServerRuntime {
  ServerThreads threads;
  // Null: the program's own handler.
  RequestHandler handler;
  // Libraries a stop could not unload because threads were still inside the server; unloaded
  // once they have left.
  std::vector<HMODULE> heldLibraries;
  bool locksAlive = false;
  // The window whose slot tables are still in use (null: none).
  const httpWindow* tablesOwner = nullptr;
  // Counts the starts, so that posted work meant for one run is dropped in another.
  std::uint64_t run = 0;
};

// The process's runtime (never destroyed: detached threads may still use it at exit).
ServerRuntime& Runtime();

// Installs the request handler (null: the program's own). Set while no connection is served.
void SetRequestHandler(RequestHandler handler);

void StartupServerBody(httpWindow& window);
void ShutdownServerBody(httpWindow& window);
// For a window about to go: waits until no thread is inside the server any more, closing the
// connections still open on every round, since those threads work through the window and its
// settings; then releases what the stops held back for them.
void AwaitServerThreads(httpWindow& window);

// Closes the five listening-socket variables' sockets (the variables keep their values).
void CloseListeningSockets(httpWindow& window);

// The connection's thread body after its preparation: reads and serves requests until the
// connection ends, then releases the slot. Returns 0.
int ClientRead(httpWindow& window, int slot, int offset);
// Closes the slot's sockets, frees the slot and deletes its connection record. Returns 0.
int CloseConnection(httpWindow& window, int slot);
// The handler installed, else the program's own answer.
int HandleRequest(httpWindow& window, int slot, int offset);

// Thread routines. WaitLoop takes a new AcceptStart, ClientThread a new ClientStart; both are
// deleted by the thread.
struct AcceptStart {
  httpWindow* window;
  std::int32_t* socketVariable;  // read again on every pass; -1 ends the loop
};
struct ClientStart {
  httpWindow* window;
  int slot;
  int offset;
};
DWORD WaitLoop(void* acceptStart);
DWORD ClientThread(void* clientStart);

// The accept threads' and the stop's reads and writes of a socket variable.
std::int32_t LoadSocket(std::int32_t* variable);
void StoreSocket(std::int32_t* variable, std::int32_t value);

// Releases what earlier stops held back for threads that have left by now.
void ReleaseHeldState(httpWindow& window);

}  // namespace server
