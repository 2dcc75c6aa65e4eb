// One call of an ISAPI extension, shared by the connection thread that waits for it and the
// extension's thread (and any thread the extension makes) that calls back. The extension knows
// the call only by an opaque number in ConnID, never reused, so a callback that comes late
// (after a time-out, or from a thread of the extension's own after the request) finds no call
// or a closed one: it answers FALSE and touches neither the socket nor the connection slot.
// Every callback that writes holds the call's lock, and closing takes it, so nothing is written
// after the connection thread has closed the call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dynamic/isapi_output.h"
#include "platform/isapi/isapi_records.h"
#include "platform/win32/environment_block.h"
#include "platform/win32/win_types.h"
#include "platform/winsock/wsa_types.h"

namespace server {
class SocketIo;
}

namespace dynamic {

struct CgiRun;

class IsapiCall {
 public:
  // `written` is file 1, the buffered output.
  IsapiCall(CgiRun& run, HANDLE written, bool buffered, bool ssi);

  // The number the extension gets as ConnID (and a filter as ServerContext).
  HCONN handle() const { return reinterpret_cast<HCONN>(id_); }
  // The call of a handle while it is registered and open, else null.
  static std::shared_ptr<IsapiCall> Find(HCONN handle);
  static void Register(const std::shared_ptr<IsapiCall>& call);
  // Closes the call and forgets it: from now on its callbacks answer FALSE.
  void Close();

  // HttpExtensionProc returned (`result`); HSE_REQ_DONE_WITH_SESSION was asked.
  void Finished(DWORD result);
  void DoneWithSession();
  // Waits up to `ms` for the end: HttpExtensionProc returned, and, when it returned
  // HSE_STATUS_PENDING, the session was declared done. True at the end.
  bool WaitRound(int ms);
  bool pending();

  // Under the lock while the call is open: the callbacks' access to the run.
  std::mutex lock;
  bool closed = false;
  CgiRun* run;
  HANDLE written;
  const bool buffered;
  const bool ssi;
  IsapiWriteState write;
  IsapiSsiState page;
  int bytes = 0;  // IsapiBytes
  // Streamed: the head written so far, held back until the extension's header block ends (the
  // client then gets it whole, or the error answer when it never ends).
  std::string heldHead;

  // Read only once the extension runs: its variables, and what the control block points to.
  win32::EnvironmentBlock variables;
  EXTENSION_CONTROL_BLOCK ecb{};
  std::string method, query, pathInfo, pathTranslated, contentType;
  std::vector<unsigned char> data;

 private:
  std::uintptr_t id_;
  std::condition_variable changed_;
  bool finished_ = false;
  bool done_ = false;
  DWORD result_ = 0;
};

// The most head an extension may write before its header block ends.
inline constexpr std::size_t kHeldHeadMax = 8192;

// The error answers of an extension's output: "%s 500 Error" and a page whose body the close
// ends (never framed: the connection is not kept).
inline constexpr const char* kNoResponsePage =
    "<H1>ISAPI Error</H1>Can't get any Response<P>\r\n<B>\n";
inline constexpr const char* kNoHeaderPage =
    "<H1>ISAPI Error</H1>Can't get response Header<P>\r\n<B>Output Message:</B><BR>\n";
void SendIsapiErrorAnswer(CgiRun& run, std::string_view page);

// The end of a streamed call: an extension that wrote nothing, or whose header block never
// ended, gets the error answer now (with what it wrote after the page).
void EndStreamedHead(IsapiCall& call);

// The extension's callbacks, set into a control block.
void SetExtensionCallbacks(EXTENSION_CONTROL_BLOCK& ecb, bool buffered, bool ssi);

// A variable handed out by the rule of CopyOut: FALSE with ERROR_ENVVAR_NOT_FOUND when it is not
// set, FALSE with ERROR_INSUFFICIENT_BUFFER (and the size needed) when it does not fit.
BOOL HandOutVariable(const std::optional<std::string>& value, void* buffer, DWORD* size);

// ReadClient's receive: one recv into the buffer. TRUE with the bytes received (0 when the
// client has closed); FALSE with 0 on a socket error, a null pointer or a size of 2^31 or more.
BOOL ReceiveForExtension(server::SocketIo& io, SOCKET socket, void* buffer, DWORD* size);

}  // namespace dynamic
