// The run's locks and its ways to the client, the logs and the status text.
#include "dynamic/cgi_run.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "dynamic/cgi_timing.h"
#include "platform/win32/clock.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/request.h"
#include "server/request_end.h"

namespace dynamic {

// Carries a run's lock holding, its mode questions and its sends to the client. A LockHold enters
// its section once however often Enter is called, so a single Leave, or the destructor, releases
// it, on the thread that entered. The three send methods pass their result through Sent, which
// after a short send sets sendFailed and has the connection end.
void LockHold::Enter() {
  if (held_) return;
  EnterCriticalSection(&section_);
  held_ = true;
}

void LockHold::Leave() {
  if (!held_) return;
  held_ = false;
  LeaveCriticalSection(&section_);
}

// Both holds start not entered. If still held at the end, envLock is released before execLock,
// since members are destroyed in reverse order.
CgiRun::CgiRun(server::Request& request, const char* runMethod)
    : r(request), c(request.conn), method(runMethod != nullptr ? runMethod : "GET"),
      execLock(server::ExecLock), envLock(server::EnvLock) {}

bool CgiRun::Japanese() const { return c.request.Japanese != 0; }

bool CgiRun::IsHead() const { return c.request.HeadRequest != 0 || method.rfind("HEAD", 0) == 0; }

// An image map is buffered even when nph is set; any other nph program streams whatever the
// settings say.
bool CgiRun::Buffered() const {
  return !mapFile.empty() || (!nph && (InPage() ? r.settings.WaitSSIFin : r.settings.WaitCGIFin));
}

bool CgiRun::IsIsapi() const {
  const std::string text = command.Text();
  return text.find(".dll") != std::string::npos || text.find(".DLL") != std::string::npos;
}

void CgiRun::LogError(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  // A 40-character path gives 296 bytes: 295 characters and the terminator. vsnprintf cuts a
  // longer line.
  std::vector<char> line(256 + scriptPath.size());
  std::vsnprintf(line.data(), line.size(), format, args);
  va_end(args);
  r.window.WriteErrorLog(line.data());
}

void CgiRun::ShowStatus(const shell::LocalText& text) const {
  if (r.window.Frame != nullptr) r.window.Frame->SetStatus(text.In(!r.settings.English), r.slot);
}

void CgiRun::ShowReady() const {
  if (r.window.Frame != nullptr) r.window.Frame->SetStatus(r.window.ReadyStatusText(), -1);
}

void CgiRun::Pause() const { Sleep(Timing().sendPauseMs); }

bool CgiRun::Sent(bool whole) {
  if (whole) return true;
  sendFailed = true;
  server::EndsConnection(c);
  return false;
}

bool CgiRun::Send(std::string_view data, bool pause) {
  if (pause) Pause();
  const int length = static_cast<int>(data.size());
  return Sent(length == 0 || r.window.SendAll(c.link.Socket, data.data(), length, 0) == length);
}

bool CgiRun::SendThenChunk(std::string_view first, std::string_view piece) {
  Pause();
  return Sent(
      r.window.SendThenChunk(c.link.Socket, first, piece.data(), static_cast<int>(piece.size())));
}

bool CgiRun::SendPiece(std::string_view data, bool chunked) {
  Pause();
  const int length = static_cast<int>(data.size());
  // In chunked coding a chunk of size zero ends the body, so an empty piece is not handed on. The
  // count compared is the data's, without the framing.
  return Sent(length == 0 ||
              r.window.SendChunk(c.link.Socket, data.data(), length, chunked) == length);
}

}  // namespace dynamic
