// The CGI dispatcher.
#include "dynamic/cgi_dispatcher.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "dynamic/cgi_buffered.h"
#include "dynamic/cgi_environment.h"
#include "dynamic/cgi_request_variables.h"
#include "dynamic/cgi_run.h"
#include "dynamic/cgi_texts.h"
#include "dynamic/cgi_timing.h"
#include "dynamic/process_runner.h"
#include "http_text/error_page.h"
#include "http_text/extension.h"
#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "server/answer.h"
#include "server/cgi_lookup.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/host_cache.h"
#include "server/host_lists.h"
#include "server/http_window.h"
#include "server/request.h"
#include "server/request_end.h"
#include "server/socket_io.h"
#include "server/url_decoding.h"
#include "server/url_mapping.h"
#include "text/ascii.h"

namespace dynamic {
namespace {

constexpr const char* kStatusNotFound = "%s 404 Not Found\r\n";
constexpr const char* kStatusBadRequest = "%s 400 Bad Request\r\n";
constexpr const char* kStatusInternalError = "%s 500 Server Internal Error\r\n";
constexpr const char* kStatusError = "%s 500 Server Error\r\n";
// The name handed to an image map program for its output: its own standard output, which it
// may open by name also when it runs under the CGI account (the run's folder is closed to it).
constexpr const char* kMapOutputName = "/dev/stdout";

int Answer(CgiRun& run, int status, const char* statusLine, const shell::WireText& message,
           std::string_view detail = {}) {
  server::SetAnswer(run.r, status, statusLine, message.In(run.Japanese()), detail);
  return status;
}

std::string FileOf(const server::Request& r, std::string_view url) {
  std::string path;
  server::MapUrlToPath(url, path, nullptr, r.settings, r.conn.request.VHostIndex);
  return path;
}

// An image map's URL ("/cgi-bin/imagemap/maps/m.map"): the map file, the URL and the script path
// cut after the program's name, which gets ".dll" (an ISAPI image map) or ".exe".
void LocateImageMap(CgiRun& run, std::string_view name, std::string& pathTranslated) {
  const std::size_t at = run.url.find(name);
  const std::size_t after = at + name.size();
  const std::size_t slash = run.url.find('/', after);
  if (slash != std::string::npos) run.mapFile = FileOf(run.r, std::string_view(run.url).substr(slash));
  run.url.resize(after);
  const std::size_t inPath = run.scriptPath.find(name);
  if (inPath != std::string::npos) run.scriptPath.resize(inPath + name.size());
  const char* suffix = run.r.settings.UseISAPI ? ".dll" : ".exe";
  run.url += suffix;
  run.scriptPath += suffix;
  if (run.r.settings.UseISAPI) pathTranslated = run.mapFile;
}

// The request body into the run's input file, read through the connection (ReadBody: the part
// in the request buffer first, then from the socket, never beyond Content-Length or the last
// chunk, so a request pipelined after the body stays for the next round). kClientGone when the
// client went away or broke a chunked body's framing (the answer is then none).
enum class BodyRead { kComplete, kPartial, kClientGone, kNoFile };
BodyRead SaveInputBody(CgiRun& run) {
  server::ClientConnection& c = run.c;
  HANDLE file = CreateFile(run.names().input.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return BodyRead::kNoFile;
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{file};
  const bool chunked = c.HeaderBlock() && c.Framing().chunked;
  if ((!chunked && c.request.ContentLength <= 0) || !c.HeaderBlock()) return BodyRead::kComplete;
  server::SocketIo& io = run.r.window.Io();
  const std::int64_t piece = std::max<DWORD>(run.r.settings.OutBufSize, 1);
  std::vector<char> buffer(static_cast<std::size_t>(chunked ? piece : std::min(piece, c.request.ContentLength)));
  // A client that waits to hear first is told to send before the wait below.
  if (!c.SendContinue(io)) return BodyRead::kClientGone;
  int idle = 0;
  while (chunked || c.request.BodyRead < c.request.ContentLength) {
    // Whatever the request buffer still holds of the body comes without a wait; beyond it the
    // socket is waited on in rounds, and a peek tells a closed connection from a failing one.
    if (c.BodyWaitsOnSocket()) {
      const int ready = io.WaitReadable(c.link.Socket, Timing().bodyWaitMs);
      if (ready == 0) {
        if (++idle > Timing().bodyIdleRounds) {
          run.LogError("Warning: Timeout while waiting input in cgiOut()\r\n");
          // The program is told the length of what came of a chunked body.
          if (chunked) c.request.ContentLength = c.request.BodyRead;
          return BodyRead::kPartial;
        }
        continue;
      }
      if (ready < 0) {
        run.LogError("Warning: Socket Error while waiting input in cgiOut()\r\n");
        return BodyRead::kClientGone;
      }
      const int waiting = io.PeekSocket(c.link.Socket);
      if (waiting == 0) {
        run.LogError("Warning: No more request body in cgiOut()\r\n");
        return BodyRead::kClientGone;
      }
      if (waiting < 0) {
        run.LogError("Warning: Client close connection while reading request in cgiOut()\r\n");
        return BodyRead::kClientGone;
      }
    }
    const int n = c.ReadBody(io, buffer.data(), static_cast<int>(buffer.size()));
    if (n == 0 && chunked) break;  // the last chunk: ContentLength is now the body's length
    if (n <= 0) {
      run.LogError("Warning: Client close connection while reading request in cgiOut()\r\n");
      return BodyRead::kClientGone;
    }
    DWORD written = 0;
    if (!WriteFile(file, buffer.data(), static_cast<DWORD>(n), &written, nullptr) ||
        written != static_cast<DWORD>(n)) {
      return BodyRead::kNoFile;
    }
  }
  return BodyRead::kComplete;
}

// The variables of the run, the script's own for an error document.
CgiVariables VariablesOf(CgiRun& run, int redirectStatus, const std::string& pathInfo,
                         const std::string& pathTranslated) {
  server::Request& r = run.r;
  server::ClientConnection& c = run.c;
  CgiVariables v = RequestVariables(r);
  v.extension = run.extension;
  v.method = run.method;
  v.requestUri = run.url;
  const char first = run.method.empty() ? '\0' : run.method[0];
  if (first == 'G' || first == 'H' || first == 'P') v.query = r.query;
  v.contentLength = "0";
  if (first == 'P' && (c.FindHeader("content-length") != nullptr || (c.HeaderBlock() && c.Framing().chunked)))
    v.contentLength = std::to_string(c.request.ContentLength);
  v.redirectStatus = redirectStatus;
  v.scriptName = run.url;
  if (redirectStatus != 0) {
    std::string url;
    server::MapPathToUrl(run.scriptPath, url, nullptr, r.settings, c.request.VHostIndex);
    if (!url.empty()) v.scriptName = url;
  }
  v.scriptFilename = run.scriptPath;
  v.pathInfo = pathInfo;
  v.pathTranslated = pathTranslated;
  if (run.row) {
    v.phpAuth = run.row->program.find("php") != std::string::npos ||
                run.row->program.find("PHP") != std::string::npos;
  }
  return v;
}

// The script's file name (after its folder) begins with "nph-" in any letter case.
bool IsNphScript(std::string_view scriptPath) {
  const std::string_view name = scriptPath.substr(scriptPath.rfind('/') + 1);
  return ascii::StartsWithIgnoringCase(name, "nph-");
}

}  // namespace

int cgiOut(server::Request& r, int redirectStatus, const std::string& url, std::string& path,
           const char* method) {
  const shell::Settings& s = r.settings;
  server::ClientConnection& c = r.conn;
  if (!s.CgiOn) return server::kCgiOff;
  CgiRun run(r, method);
  run.ShowStatus(texts::kCgiProcessing);
  c.dynamic.Aborted = 0;
  run.url = url;
  run.scriptPath = path;
  std::string pathInfo, pathTranslated;

  // Where the script is, and what follows it in the URL.
  if (run.url.find("/imagemap") != std::string::npos) {
    LocateImageMap(run, "/imagemap", pathTranslated);
  } else if (run.url.find("/htimage") != std::string::npos) {
    LocateImageMap(run, "/htimage", pathTranslated);
  } else {
    const std::size_t at = server::GetPathInfo(run.url, &run.scriptPath, s);
    if (at != std::string::npos) {
      pathInfo = run.url.substr(at);
      if (const auto alias = server::FindCgiAlias(pathInfo, s, c.request.VHostIndex)) {
        pathTranslated = alias->folder;
        const std::string rest = pathInfo.substr(alias->name.size());
        if (!rest.empty()) pathTranslated += "/" + rest;
      } else {
        pathTranslated = FileOf(r, pathInfo);
      }
      run.url.resize(at);
    }
  }

  c.dynamic.PerlIsScript = 0;
  run.row = ProgRowAt(s, c.dynamic.ProgIndex);
  // An image map's URL names no association of its own: with UseISAPI its program is a library,
  // run by the row of ".dll" (the ISAPI runner loads it; it is never started as a process).
  if (!run.mapFile.empty() && s.UseISAPI) {
    const std::optional<int> index = FindProgRow(s, "dll", true);
    run.row = index ? ProgRowAt(s, *index) : std::nullopt;
  }
  if (run.row && (run.row->attrs & (kProgShebang | kProgCheckExe)) != 0)
    c.dynamic.PerlIsScript = IsPerlIsShebang(run.scriptPath.substr(0, run.scriptPath.find(' '))) ? 1 : 0;
  if (run.row && (run.row->attrs & kProgPathTranslated) != 0) pathTranslated = FileOf(r, run.url);
  server::CollapseBackslashes(run.scriptPath);
  server::CollapseBackslashes(run.mapFile);
  server::CollapseBackslashes(pathTranslated);

  if (GetFileAttributes(run.scriptPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Answer(run, 404, kStatusNotFound, texts::kScriptNotFound,
                  s.WaitCGIFin ? http_text::HtmlEscape(run.scriptPath) : std::string());
  }
  if (run.scriptPath.size() > 1 && server::HasDeviceName(run.scriptPath)) {
    return Answer(run, 400, kStatusBadRequest, texts::kScriptDeviceName);
  }
  if (s.SingleCGI) run.execLock.Enter();

  run.folder = run.scriptPath.substr(0, run.scriptPath.rfind('/'));
  if (run.folder.empty()) run.folder = "/";
  const std::optional<std::string> tempDir = GetCgiTempDir();
  if (!tempDir) {
    return Answer(run, 500, kStatusInternalError, texts::kCannotCreateStdin);
  }
  run.files.emplace(MakeCgiTempNames(*tempDir, s.ProfileName, r.slot));

  if (!run.method.empty() && run.method[0] == 'P' && c.HeaderBlock()) {
    switch (SaveInputBody(run)) {
      case BodyRead::kComplete:
        break;
      case BodyRead::kPartial:
        // The rest of the body may still come: nothing after it can be read as a request.
        server::EndsConnection(c);
        break;
      case BodyRead::kNoFile:
        server::EndsConnection(c);
        return Answer(run, 500, kStatusInternalError, texts::kCannotCreateStdin);
      case BodyRead::kClientGone:
        run.LogError("Warning: Socket Error or client abort in cgiOut()\r\n");
        server::EndsConnection(c);
        return server::kAnswered;
    }
  }

  SettleRemoteHost(r, false);
  run.extension = http_text::GetUrlExtension(run.scriptPath, server::AssociatedExtensions(s));
  run.environment = BuildCgiEnvironment(VariablesOf(run, redirectStatus, pathInfo, pathTranslated),
                                        CgiBaseEnvironment());

  // The program: the association's, unless the script runs itself.
  if (const std::optional<ProgRow> association = FindAssociationFor(s, run.extension)) {
    if (!association->RunsItself()) run.command.interpreter = SplitProgramWords(association->program);
  }
  run.command.script = run.scriptPath;
  const bool named = r.query.find('=') != std::string::npos;
  const char first = run.method.empty() ? '\0' : run.method[0];
  if (!run.mapFile.empty()) {
    if (first == 'G' || first == 'H') run.command.arguments = {run.mapFile, kMapOutputName};
  } else if (!named) {
    run.command.arguments = QueryArguments(r.query, run.command.Text().size());
  }

  run.nph = IsNphScript(run.scriptPath);
  if (run.nph && s.NPHConnectionClose) server::EndsConnection(c);

  run.requestTime = win32::CurrentUnixTime();
  const DWORD result = spawnProcess(run);

  if (!c.dynamic.Aborted && !run.IsIsapi() && run.Buffered())
    return ProcessBufferedOutput(run, result);
  run.files.reset();
  if (!c.dynamic.Aborted) run.execLock.Leave();
  if (run.refused != 0) return run.refused;
  if (result == 0) return server::kAnswered;
  return Answer(run, 500, kStatusError, texts::kCannotExec);
}

}  // namespace dynamic
