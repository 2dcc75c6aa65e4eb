// One program run as the dispatcher prepares it and the runner and the output code carry it
// out: the request, the script and its command, the temporary files, the environment block, the
// locks the run holds, and the run's ways to the client, the error log and the status text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dynamic/cgi_command.h"
#include "dynamic/cgi_temp_files.h"
#include "dynamic/prog_associations.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/environment_block.h"
#include "server/server_locks.h"
#include "platform/win32/win_types.h"
#include "shell/local_text.h"

namespace server {
class ClientConnection;
struct Request;
}  // namespace server

namespace dynamic {

// A critical section held across calls: EnvLock across the helper's exchange or an ISAPI call,
// ExecLock (SingleCGI) from before the body until the output is complete or, once, an abort.
class LockHold {
 public:
  explicit LockHold(CRITICAL_SECTION& section) : section_(section) {}
  ~LockHold() { Leave(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
  void Enter();
  void Leave();
  bool held() const { return held_; }

 private:
  CRITICAL_SECTION& section_;
  bool held_ = false;
};

struct CgiRun {
  CgiRun(server::Request& request, const char* runMethod);

  server::Request& r;
  server::ClientConnection& c;
  std::string method;
  std::string url;         // the URL as cut: SCRIPT_NAME, and the base of relative redirects
  std::string scriptPath;  // the script's file
  std::string folder;      // the program's working folder
  std::string mapFile;     // M: an image map's map file; empty for other programs
  std::string extension;   // of the script path
  bool nph = false;
  std::int64_t requestTime = 0;
  std::optional<ProgRow> row;  // the connection's ProgIndex row
  CgiCommand command;
  std::optional<CgiTempFiles> files;
  // Standard error goes to the run's own file (its console); false only when that cannot be
  // made. Its lines reach the error log, never the answer.
  bool console = true;
  win32::EnvironmentBlock environment;
  LockHold execLock;
  LockHold envLock;
  // An #exec of a page with includes (method "SSI"): its output goes into the page, sent with
  // the page's framing and counted here; a program's header block is dropped, never a head.
  std::int64_t pageBytes = 0;
  // A send to the client failed (the connection then ends).
  bool sendFailed = false;
  // The status of a page left in the request in place of a streamed program's output (0: none).
  int refused = 0;

  const CgiTempNames& names() const { return files->names(); }
  bool Japanese() const;
  bool IsHead() const;
  // The run is an #exec of a page with includes.
  bool InPage() const { return method == "SSI"; }
  // The output is processed after the program ended: an image map, or not NPH with WaitCGIFin
  // (WaitSSIFin for an #exec).
  bool Buffered() const;
  // The program is an ISAPI extension.
  bool IsIsapi() const;

  // A line for the error log, formatted with printf rules.
  void LogError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // The status text of the run's slot.
  void ShowStatus(const shell::LocalText& text) const;
  // The idle status text (slot -1).
  void ShowReady() const;
  // After the pause before each send of program output: all of `data` (Send, which skips the
  // pause when `pause` is false: a part that goes out together with the one before), or `data`
  // framed as one chunk when `chunked` (SendPiece). False when the send failed; the answer then
  // ends the connection.
  bool Send(std::string_view data, bool pause = true);
  bool SendPiece(std::string_view data, bool chunked);
  // After the pause: Send of `first`, then SendPiece of `piece` as one chunk with no pause of its
  // own, in one send when they fit, so that the client wakes once for both.
  bool SendThenChunk(std::string_view first, std::string_view piece);
  void Pause() const;

 private:
  // `whole` once a send went out whole; otherwise the failure is noted and the connection ends.
  bool Sent(bool whole);
};

}  // namespace dynamic
