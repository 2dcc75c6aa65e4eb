// One ISAPI call and the callbacks of its extension.
#include "dynamic/isapi_call.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "dynamic/cgi_header_lines.h"
#include "dynamic/cgi_output.h"
#include "dynamic/cgi_refusal.h"
#include "dynamic/cgi_run.h"
#include "platform/win32/timed_wait.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/request.h"
#include "server/request_end.h"
#include "server/socket_io.h"
#include "server/url_mapping.h"
#include "platform/win32/files.h"
#include "platform/win32/win32_errors.h"

namespace dynamic {
namespace {

// Gives an ISAPI extension its callbacks into the server and keeps the state of each call. The
// extension holds only a number as its handle; OpenCall looks it up in the registry and locks the
// call, and finds nothing once Close has run, so that a late callback returns FALSE. Output goes
// through WriteHead and WriteBody, into a file when buffered, else to the client, with an open
// header block held back. Finished and DoneWithSession record the events WaitRound waits for, and
// EndStreamedHead settles a streamed answer whose header never ended.
constexpr DWORD kInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
constexpr DWORD kVariableNotFound = 203;  // ERROR_ENVVAR_NOT_FOUND
constexpr std::size_t kStatusMax = 127;

// Guards the registry. The code here never holds it together with a call's own lock: Find releases
// it before OpenCall takes the other, and Close takes the two in turn.
std::mutex registryLock;
// The entries are weak, so the registry keeps no call alive; Find gives null for one whose owners
// have let it go.
std::map<std::uintptr_t, std::weak_ptr<IsapiCall>>& Registry() {
  static std::map<std::uintptr_t, std::weak_ptr<IsapiCall>> calls;
  return calls;
}
// Handles count up from 1, so a null handle finds no call, and a closed call's number does not
// come back unless the counter wraps.
std::atomic<std::uintptr_t> nextId{1};

// A line for the ISAPI log (written when LogISAPI is On).
void Trace(const CgiRun& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The line is cut at 4095 characters; two arguments of 1024, as GetServerVariableCb passes, still
// fit whole.
void Trace(const CgiRun& run, const char* format, ...) {
  if (!run.r.settings.LogISAPI) return;
  char line[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  run.r.window.WriteIsapiLog(line);
}

// The text at `text`, at most `max` bytes, up to its zero.
std::string_view Bounded(const char* text, std::size_t max) {
  return text == nullptr ? std::string_view() : std::string_view(text, strnlen(text, max));
}

std::string ConnectionHeader(CgiRun& run) {
  std::string head;
  AddConnectionHeader(run.c, head);
  return head;
}

// Writes header text: into file 1 when buffered. Streamed, it is held while the header block
// is open and sent line by line once it has ended; a block that outgrows the room held for it
// gets the error answer, and what follows goes out as it comes.
bool WriteHead(IsapiCall& call, std::string_view text) {
  if (text.empty()) return true;
  if (call.buffered) {
    DWORD written = 0;
    return WriteFile(call.written, text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) != 0;
  }
  CgiRun& run = *call.run;
  if (call.write.inHeader && !call.ssi) {
    call.heldHead.append(text);
    if (call.heldHead.size() <= kHeldHeadMax) return true;
    // Cleared so that later head text is no longer held and the error answer is given only once.
    call.write.inHeader = false;
    SendIsapiErrorAnswer(run, kNoHeaderPage);
    const std::string held = std::move(call.heldHead);
    call.heldHead.clear();
    return run.Send(held);
  }
  if (call.heldHead.empty()) return run.Send(text);
  // The held pieces are joined with this one before cleaning, so that a header line split over two
  // writes is examined whole.
  std::string head = std::move(call.heldHead);
  call.heldHead.clear();
  head.append(text);
  return run.Send(CleanProgramBlock(run, head));
}

// Writes body text: into file 1 when buffered, else sent framed when the answer is chunked.
bool WriteBody(IsapiCall& call, std::string_view text) {
  if (text.empty()) return true;
  if (call.buffered) return WriteHead(call, text);
  return call.run->SendPiece(text, call.run->c.request.Chunked != 0);
}

// The call of a handle, locked and open; null otherwise.
struct OpenCall {
  explicit OpenCall(HCONN handle) : call(IsapiCall::Find(handle)) {
    if (call == nullptr) return;
    // Close sets closed under this same lock, so a call found open here stays open, with run set,
    // until hold is released.
    hold = std::unique_lock<std::mutex>(call->lock);
    if (call->closed) call.reset();
  }
  // Declared before hold: members are destroyed in reverse order, so an open call is unlocked
  // while this reference still keeps its mutex alive.
  std::shared_ptr<IsapiCall> call;
  std::unique_lock<std::mutex> hold;
};

BOOL GetServerVariableCb(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
  OpenCall open(conn);
  if (open.call == nullptr || name == nullptr) return FALSE;
  const std::optional<std::string> value = open.call->variables.Get(name);
  Trace(*open.call->run, "GetServerVariable(%.1024s) called, returns %.1024s", name,
        value ? value->c_str() : "(false)");
  return HandOutVariable(value, buffer, size);
}

BOOL WriteClientCb(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD) {
  OpenCall open(conn);
  // Sizes from 2 GB up are refused, as the count is used as an int below.
  if (open.call == nullptr || buffer == nullptr || bytes == nullptr || *bytes >= 0x80000000u)
    return FALSE;
  IsapiCall& call = *open.call;
  CgiRun& run = *call.run;
  const std::string_view data(static_cast<const char*>(buffer), *bytes);
  call.bytes += static_cast<int>(*bytes);
  // Output inside a page takes no status line or header: TakeSsiPiece makes page text of each
  // write, with call.page carried from one write to the next.
  if (call.ssi) {
    Trace(run, "%s", call.buffered ? "WriteSSIClient called" : "WriteSSINPClient called");
    const std::string text =
        TakeSsiPiece(call.page, data, run.c.dynamic.SsiCgiExec != 0, !call.buffered);
    return WriteBody(call, text) ? TRUE : FALSE;
  }
  if (call.buffered) {
    Trace(run, "WriteClient called, %d byte(s): %.2048s", static_cast<int>(*bytes),
          std::string(data.substr(0, 2048)).c_str());
  } else {
    Trace(run, "WriteNPClient called, %d byte(s)", static_cast<int>(*bytes));
  }
  // An extension that opens its own answer with HTTP/1.0 gets an unchunked one ended by the close.
  // This has to come before TakeIsapiPiece, whose callback builds the connection header from the
  // same connection.
  if (call.write.nothingWritten && data.substr(0, 8) == "HTTP/1.0") {
    server::EndsConnection(run.c);
    run.c.request.Chunked = 0;
  }
  const IsapiPiece piece =
      TakeIsapiPiece(call.write, data, server::StatusLine(run.r.settings, "%s 200 OK\r\n"),
                     [&run] { return ConnectionHeader(run); });
  // The head goes first, and a failed head keeps the body back; an empty part counts as written.
  return WriteHead(call, piece.head) && WriteBody(call, piece.body) ? TRUE : FALSE;
}

BOOL ReadClientCb(HCONN conn, LPVOID buffer, LPDWORD size) {
  server::SocketIo* io = nullptr;
  SOCKET socket = INVALID_SOCKET;
  {
    OpenCall open(conn);
    if (open.call == nullptr) return FALSE;
    Trace(*open.call->run, "ReadClient called");
    // Copied out while the lock is held, because run becomes null once the call is closed.
    io = &open.call->run->r.window.Io();
    socket = open.call->run->c.link.Socket;
  }
  // Not under the lock: a receive may wait. A call closed meanwhile has ended the connection,
  // whose close wakes it.
  return ReceiveForExtension(*io, socket, buffer, size);
}

// Null for a number not listed. The cases of ServerSupportFunctionCb that print name rely on being
// listed here, so a new one that does so needs an entry too.
const char* RequestName(DWORD request) {
  switch (request) {
    case HSE_REQ_SEND_URL_REDIRECT_RESP: return "HSE_REQ_SEND_URL_REDIRECT_RESP";
    case HSE_REQ_SEND_URL: return "HSE_REQ_SEND_URL";
    case HSE_REQ_SEND_RESPONSE_HEADER: return "HSE_REQ_SEND_RESPONSE_HEADER";
    case HSE_REQ_DONE_WITH_SESSION: return "HSE_REQ_DONE_WITH_SESSION";
    case HSE_REQ_MAP_URL_TO_PATH: return "HSE_REQ_MAP_URL_TO_PATH";
    case HSE_REQ_IS_KEEP_CONN: return "HSE_REQ_IS_KEEP_CONN";
    case HSE_REQ_ASYNC_READ_CLIENT: return "HSE_REQ_ASYNC_READ_CLIENT";
    case HSE_REQ_GET_IMPERSONATION_TOKEN: return "HSE_REQ_GET_IMPERSONATION_TOKEN";
    case HSE_REQ_MAP_URL_TO_PATH_EX: return "HSE_REQ_MAP_URL_TO_PATH_EX";
    case HSE_REQ_ABORTIVE_CLOSE: return "HSE_REQ_ABORTIVE_CLOSE";
    case HSE_REQ_GET_CERT_INFO_EX: return "HSE_REQ_GET_CERT_INFO_EX";
    case HSE_REQ_SEND_RESPONSE_HEADER_EX: return "HSE_REQ_SEND_RESPONSE_HEADER_EX";
    case HSE_REQ_CLOSE_CONNECTION: return "HSE_REQ_CLOSE_CONNECTION";
    case HSE_REQ_IS_CONNECTED: return "HSE_REQ_IS_CONNECTED";
    case HSE_REQ_EXTENSION_TRIGGER: return "HSE_REQ_EXTENSION_TRIGGER";
    default: return nullptr;
  }
}

// A text of the extension that would break its line at the client: refused, with an error-log
// line naming the extension.
bool RefusedLineText(CgiRun& run, const char* what, std::string_view text) {
  if (FitsOneHeaderLine(text)) return false;
  const std::string line = "Error: ISAPI \"" + server::EscapeForLog(run.scriptPath) + "\" " + what +
                           " with a CR or LF refused: " +
                           server::EscapeForLog(text.substr(0, 512)) + "\r\n";
  run.r.window.WriteErrorLog(line.c_str());
  // Set after the log line is written, so that the logging cannot change the error code the
  // extension reads.
  SetLastError(ERROR_INVALID_PARAMETER);
  return true;
}

// The status line, the connection line and the extension's own header text, line by line.
BOOL SendResponseHeader(IsapiCall& call, std::string_view status, std::string_view header) {
  CgiRun& run = *call.run;
  if (status.empty()) status = "200 OK";
  if (RefusedLineText(run, "status", status)) return FALSE;
  std::string head = server::StatusLine(run.r.settings, "%s ") + std::string(status) + "\r\n";
  head += ConnectionHeader(run);
  head += CleanProgramBlock(run, header);
  // Both flags change before the write: with inHeader set, WriteHead would hold a streamed head
  // instead of sending it, and with nothingWritten set, EndStreamedHead would add an error answer.
  call.write.nothingWritten = false;
  call.write.inHeader = false;
  return WriteHead(call, head) ? TRUE : FALSE;
}

// The file of a URL (HSE_REQ_MAP_URL_TO_PATH): empty when none maps it.
std::string MappedPath(CgiRun& run, std::string_view url) {
  std::string path;
  server::MapUrlToPath(url, path, nullptr, run.r.settings, run.c.request.VHostIndex);
  return path;
}

BOOL ServerSupportFunctionCb(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size,
                             LPDWORD dataType) {
  OpenCall open(conn);
  if (open.call == nullptr) return FALSE;
  IsapiCall& call = *open.call;
  CgiRun& run = *call.run;
  const char* name = RequestName(request);
  if (name != nullptr) {
    Trace(run, "ServerSupportFunction(%s) called", name);
  } else {
    Trace(run, "ServerSupportFunction(%d) called", static_cast<int>(request));
  }
  // npos stands for no usable length: a null pointer, zero, or 2 GB and more. A redirect URL is
  // then read up to 4096 bytes and a status up to 127, while HSE_REQ_MAP_URL_TO_PATH is refused.
  const std::size_t given =
      size != nullptr && *size > 0 && *size < 0x80000000u ? *size : std::string::npos;
  switch (request) {
    case HSE_REQ_SEND_URL_REDIRECT_RESP: {
      const std::string_view url = Bounded(static_cast<const char*>(buffer), given == std::string::npos ? 4096 : given);
      if (url.empty() || RefusedLineText(run, "redirect URL", url)) return FALSE;
      // With the connection line, so that a kept connection knows where this answer ends.
      std::string head = server::StatusLine(run.r.settings, "%s 302 Found\r\nLocation: ") +
                         std::string(url) + "\r\n" + ConnectionHeader(run) + "\r\n";
      call.write.nothingWritten = false;
      call.write.inHeader = false;
      return WriteHead(call, head) ? TRUE : FALSE;
    }
    case HSE_REQ_SEND_RESPONSE_HEADER: {
      const std::size_t max = std::min(given, kStatusMax);
      // The extension passes its header text through dataType; it is read up to its zero, within 1
      // MB.
      return SendResponseHeader(call, Bounded(static_cast<const char*>(buffer), max),
                                Bounded(reinterpret_cast<const char*>(dataType), 1 << 20));
    }
    case HSE_REQ_SEND_RESPONSE_HEADER_EX: {
      const auto* info = static_cast<const HSE_SEND_HEADER_EX_INFO*>(buffer);
      if (info == nullptr) return FALSE;
      // A count of 0 means the text ends at its zero. The status is cut at 127 bytes either way: a
      // count of 200 gives 127, one of 20 stays 20.
      const std::size_t statusMax = info->cchStatus > 0 ? std::min<std::size_t>(info->cchStatus, kStatusMax) : kStatusMax;
      const std::string_view header =
          info->pszHeader == nullptr ? std::string_view()
                                     : Bounded(info->pszHeader, info->cchHeader > 0 ? info->cchHeader : 1 << 20);
      return SendResponseHeader(call, Bounded(info->pszStatus, statusMax), header);
    }
    case HSE_REQ_DONE_WITH_SESSION:
      Trace(run, "ServerSupportFunction(%s) called, returns true", name);
      call.DoneWithSession();
      return TRUE;
    case HSE_REQ_MAP_URL_TO_PATH:
    case HSE_REQ_MAP_URL_TO_PATH_EX: {
      // For HSE_REQ_MAP_URL_TO_PATH a missing size makes the limit 0 and the URL empty, which ends
      // the request below. Past that check size is not null and given is a real length.
      const std::size_t limit = request == HSE_REQ_MAP_URL_TO_PATH ? given : ISAPI_MAX_PATH;
      const std::string_view url = Bounded(static_cast<const char*>(buffer), limit == std::string::npos ? 0 : limit);
      if (url.empty()) {
        run.LogError("ISAPI: ServerSupportFunction(%s) get NULL string.\r\n", name);
        Trace(run, "ServerSupportFunction(%s) called, get NULL string", name);
        return FALSE;
      }
      const std::string path = MappedPath(run, url);
      Trace(run, "ServerSupportFunction(%s) called, returns %.1024s", name, path.c_str());
      if (request == HSE_REQ_MAP_URL_TO_PATH) {
        // One buffer holds the URL on the way in and the path on the way out, so the same size
        // bounds both.
        DWORD room = static_cast<DWORD>(given);
        if (!CopyOut(path, buffer, &room)) {
          *size = room;
          SetLastError(kInsufficientBuffer);
          return FALSE;
        }
        *size = static_cast<DWORD>(path.size());
        return TRUE;
      }
      auto* info = reinterpret_cast<HSE_URL_MAPEX_INFO*>(dataType);
      if (info == nullptr) return FALSE;
      DWORD room = sizeof info->lpszPath;
      if (!CopyOut(path, info->lpszPath, &room)) {
        SetLastError(kInsufficientBuffer);
        return FALSE;
      }
      info->dwFlags = HSE_URL_FLAGS_EXECUTE;
      info->cchMatchingPath = 0;
      info->cchMatchingURL = 0;
      return TRUE;
    }
    default:
      if (name != nullptr) {
        run.LogError("ISAPI: ServerSupportFunction(%s) not supported.\r\n", name);
      } else {
        run.LogError("ISAPI: ServerSupportFunction(HSE_*, %d) not supported.\r\n",
                     static_cast<int>(request));
      }
      return FALSE;
  }
}

}  // namespace

// The answer carries no length, so the close marks its end; chunking is turned off first so that
// the connection's state agrees with the unframed page.
void SendIsapiErrorAnswer(CgiRun& run, std::string_view page) {
  server::EndsConnection(run.c);
  run.c.request.Chunked = 0;
  run.Send(server::StatusLine(run.r.settings, "%s 500 Error\r\nContent-type: text/html\r\n\r\n"));
  run.Send(page);
}

// Covers two cases: no output at all, and a header block left open, whose held text is sent after
// the error page. It reads call.run, so it has to come before Close, which sets that to null.
void EndStreamedHead(IsapiCall& call) {
  if (call.buffered || call.ssi) return;
  CgiRun& run = *call.run;
  if (call.write.nothingWritten) {
    run.LogError("ISAPI: the size of stdout is 0\r\n");
    SendIsapiErrorAnswer(run, kNoResponsePage);
  } else if (call.write.inHeader) {
    call.write.inHeader = false;
    SendIsapiErrorAnswer(run, kNoHeaderPage);
    run.Send(call.heldHead);
  }
  call.heldHead.clear();
}

IsapiCall::IsapiCall(CgiRun& r, HANDLE file, bool isBuffered, bool isSsi)
    : run(&r), written(file), buffered(isBuffered), ssi(isSsi), id_(nextId++) {}

std::shared_ptr<IsapiCall> IsapiCall::Find(HCONN handle) {
  std::lock_guard<std::mutex> hold(registryLock);
  const auto it = Registry().find(reinterpret_cast<std::uintptr_t>(handle));
  return it == Registry().end() ? nullptr : it->second.lock();
}

// Separate from the constructor because the weak entry needs the shared_ptr that owns the call;
// until this runs, Find does not know the id.
void IsapiCall::Register(const std::shared_ptr<IsapiCall>& call) {
  std::lock_guard<std::mutex> hold(registryLock);
  Registry()[call->id_] = call;
}

// Taking the lock waits for a callback that holds it, so run is not cleared in the middle of a
// write. A callback that has found the call but not yet locked it then sees closed.
void IsapiCall::Close() {
  {
    std::lock_guard<std::mutex> hold(lock);
    closed = true;
    run = nullptr;
  }
  std::lock_guard<std::mutex> hold(registryLock);
  Registry().erase(id_);
}

void IsapiCall::Finished(DWORD result) {
  std::lock_guard<std::mutex> hold(lock);
  finished_ = true;
  result_ = result;
  changed_.notify_all();
}

// Takes no lock itself: std::mutex is not recursive, and OpenCall in ServerSupportFunctionCb
// already holds it.
void IsapiCall::DoneWithSession() {
  // Called with the lock held (from a callback).
  done_ = true;
  changed_.notify_all();
}

bool IsapiCall::WaitRound(int ms) {
  std::unique_lock<std::mutex> hold(lock);
  // The call has ended when it returned anything but HSE_STATUS_PENDING, or returned that and
  // reported done. Done alone is not enough: it may be reported before Finished, while the
  // extension's function is still running.
  const auto ended = [this] { return finished_ && (result_ != HSE_STATUS_PENDING || done_); };
  return win32::WaitForMs(changed_, hold, static_cast<DWORD>(ms), ended);
}

// Stays true after DoneWithSession: it tells how the function returned, not whether work is left.
bool IsapiCall::pending() {
  std::lock_guard<std::mutex> hold(lock);
  return finished_ && result_ == HSE_STATUS_PENDING;
}

// One set of callbacks serves buffered, streamed and SSI calls; they tell these apart by the flags
// of the IsapiCall behind the handle.
void SetExtensionCallbacks(EXTENSION_CONTROL_BLOCK& ecb, bool, bool) {
  ecb.GetServerVariable = GetServerVariableCb;
  ecb.WriteClient = WriteClientCb;
  ecb.ReadClient = ReadClientCb;
  ecb.ServerSupportFunction = ServerSupportFunctionCb;
}

// The last error tells the two failures apart: 203 when the variable is not set, 122 when the
// buffer is too small.
BOOL HandOutVariable(const std::optional<std::string>& value, void* buffer, DWORD* size) {
  if (!value) {
    SetLastError(kVariableNotFound);
    return FALSE;
  }
  if (CopyOut(*value, buffer, size)) return TRUE;
  SetLastError(kInsufficientBuffer);
  return FALSE;
}

BOOL ReceiveForExtension(server::SocketIo& io, SOCKET socket, void* buffer, DWORD* size) {
  if (buffer == nullptr || size == nullptr || *size >= 0x80000000u) return FALSE;
  const int got = io.Recv(socket, static_cast<char*>(buffer), static_cast<int>(*size), 0);
  // Only a negative result is a failure. A 0, as when the client has closed its side, gives TRUE
  // with a size of 0.
  if (got < 0) {
    *size = 0;
    return FALSE;
  }
  *size = static_cast<DWORD>(got);
  return TRUE;
}

}  // namespace dynamic
