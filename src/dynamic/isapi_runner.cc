// The ISAPI extension runner.
#include "dynamic/isapi_runner.h"

#include <memory>
#include <mutex>
#include <string_view>

#include "dynamic/cgi_run.h"
#include "dynamic/cgi_output.h"
#include "dynamic/cgi_refusal.h"
#include "dynamic/isapi_call.h"
#include "dynamic/isapi_filter.h"
#include "platform/isapi/isapi_records.h"
#include "platform/win32/dynamic_library.h"
#include "platform/win32/files.h"
#include "platform/win32/thread.h"
#include "platform/win32/win32_errors.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/header_block.h"
#include "server/http_window.h"
#include "server/request.h"
#include "server/request_end.h"
#include "shell/local_text.h"
#include "text/ascii.h"

namespace dynamic {
namespace {

// An extension runs on a stack as large as the C++ run-time gives its threads.
constexpr SIZE_T kExtensionStack = 8 << 20;

constexpr int kRoundMs = 500;

const shell::LocalText kLoading("Loading ISAPI Library...", "ISAPI ﾗｲﾌﾞﾗﾘをﾛｰﾄﾞ中...");
const shell::LocalText kLoaded("ISAPI Library loaded...", "ISAPI ﾗｲﾌﾞﾗﾘをﾛｰﾄﾞしました...");

void TraceLine(CgiRun& run, const std::string& line) {
  if (run.r.settings.LogISAPI) run.r.window.WriteIsapiLog(line.c_str());
}

std::string Variable(const win32::EnvironmentBlock& block, std::string_view name,
                     std::size_t max) {
  return block.Get(name).value_or("").substr(0, max);
}

// The whole of a file from its start.
std::string ReadAll(HANDLE file) {
  std::string text;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char piece[65536];
  DWORD read = 0;
  while (ReadFile(file, piece, sizeof piece, &read, nullptr) && read > 0) text.append(piece, read);
  return text;
}

// Fills the control block from the run's variables and the request body.
void FillControlBlock(IsapiCall& call, CgiRun& run, DWORD version, bool perlIs, HANDLE input) {
  const win32::EnvironmentBlock& v = call.variables;
  call.method = call.ssi ? "GET" : run.method;
  if (call.ssi) call.variables.Set("REQUEST_METHOD", "GET");
  call.query = Variable(v, "QUERY_STRING", 4095);
  if (perlIs) {
    call.pathInfo = Variable(v, "SCRIPT_NAME", 1023);
    call.pathTranslated =
        Variable(v, run.r.settings.PerlISActiveWare ? "PATH_TRANSLATED" : "SCRIPT_FILENAME", 1023);
  } else {
    call.pathInfo = Variable(v, "PATH_INFO", 1023);
    call.pathTranslated = Variable(v, "PATH_TRANSLATED", 1023);
  }
  call.contentType = run.c.request.ContentType;
  const std::string body = ReadAll(input);
  call.data.assign(body.begin(), body.end());

  EXTENSION_CONTROL_BLOCK& ecb = call.ecb;
  ecb = EXTENSION_CONTROL_BLOCK{};
  ecb.cbSize = sizeof ecb;
  ecb.dwVersion = version;
  ecb.ConnID = call.handle();
  ecb.lpszMethod = call.method.data();
  ecb.lpszQueryString = call.query.data();
  ecb.lpszPathInfo = call.pathInfo.data();
  ecb.lpszPathTranslated = call.pathTranslated.data();
  ecb.cbTotalBytes =
      static_cast<DWORD>(std::strtoul(Variable(v, "CONTENT_LENGTH", 31).c_str(), nullptr, 10));
  if (call.data.empty()) {
    ecb.cbAvailable = 0;
    ecb.lpbData = reinterpret_cast<unsigned char*>(call.query.data());
  } else {
    ecb.cbAvailable = static_cast<DWORD>(call.data.size());
    ecb.lpbData = call.data.data();
  }
  ecb.lpszContentType = call.contentType.data();
  SetExtensionCallbacks(ecb, call.buffered, call.ssi);
}

// Waits for the extension in rounds: true when it ended, false when it was abandoned (the
// client went away, or the time-out passed).
bool WaitForExtension(IsapiCall& call, CgiRun& run) {
  const shell::Settings& s = run.r.settings;
  const int thread = static_cast<int>(GetCurrentThreadId());
  for (int rounds = 0;;) {
    if (call.WaitRound(kRoundMs)) return true;
    Sleep(0);
    const SOCKET socket = run.c.link.Socket;
    const int selected = run.r.window.Writer(run.r.slot).SelectRead(socket);
    if (selected < 0) {
      run.LogError("Warning: Client Abort detected during ISAPI thread %d(ID=%d)\r\n", run.r.slot,
                   thread);
      return false;
    }
    // Readable with bytes waiting is a next request, not a client that left.
    if (selected > 0 && run.r.window.PeekSocket(socket) <= 0) {
      run.LogError("Warning: Client Abort detected during ISAPI %d(ID=%d)\r\n", run.r.slot, thread);
      return false;
    }
    ++rounds;
    if (s.ISAPITimeout >= 1 && rounds / 2 > s.ISAPITimeout) {
      run.LogError("Warning: ISAPI timed out (%d sec) for Thread %d(ID=%d)\r\n", s.ISAPITimeout,
                   run.r.slot, thread);
      return false;
    }
  }
}

// The buffered output sent: the header block as it stands, the body framed when chunked.
void RelayOutput(CgiRun& run, bool ssi, HANDLE written) {
  const std::string out = ReadAll(written);
  if (out.empty()) {
    run.LogError("ISAPI: the size of stdout is 0\r\n");
    if (!ssi) SendIsapiErrorAnswer(run, kNoResponsePage);
    return;
  }
  const std::optional<std::size_t> bodyStart = server::FindBodyStart(out);
  if (!ssi && !bodyStart) {
    SendIsapiErrorAnswer(run, kNoHeaderPage);
  }
  const std::size_t at = bodyStart.value_or(0);
  const std::string block =
      bodyStart ? CleanProgramBlock(run, std::string_view(out).substr(0, at)) : std::string();
  if (run.Send(block))
    run.SendPiece(std::string_view(out).substr(at), run.c.request.Chunked != 0);
}

// What the extension's own thread needs: the call it answers, the extension's entry, and the
// load of the library that the thread holds while the extension's code may run.
struct ExtensionThread {
  std::shared_ptr<IsapiCall> call;
  PFN_HTTPEXTENSIONPROC proc;
  HMODULE load;
};

DWORD RunExtension(void* argument) {
  const std::unique_ptr<ExtensionThread> start(static_cast<ExtensionThread*>(argument));
  const DWORD result = start->proc(&start->call->ecb);
  start->call->Finished(result);
  if (result != HSE_STATUS_PENDING) FreeLibrary(start->load);
  return 0;
}

void FreeExtension(CgiRun& run, HMODULE library, const char* unloaded) {
  if (library == nullptr) return;
  if (FreeLibrary(library)) {
    TraceLine(run, unloaded);
  } else {
    TraceLine(run, "ISAPI Library unload failed, error = " + std::to_string(GetLastError()));
  }
}

}  // namespace

std::string IsapiLibraryPath(const std::string& scriptPath) {
  std::size_t at = scriptPath.find(".dll");
  const std::size_t upper = scriptPath.find(".DLL");
  if (at == std::string::npos || (upper != std::string::npos && upper < at)) at = upper;
  if (at == std::string::npos) return scriptPath;
  const std::size_t blank = scriptPath.find(' ', at);
  return blank == std::string::npos ? scriptPath : scriptPath.substr(0, blank);
}

int isapiOut(CgiRun& run, HANDLE input, HANDLE written) {
  const shell::Settings& s = run.r.settings;
  server::ClientConnection& c = run.c;
  const bool ssi = run.method.rfind("S", 0) == 0;
  const bool buffered = ssi ? s.WaitSSIFin != 0 : s.WaitCGIFin != 0;
  run.ShowStatus(kLoading);

  const std::string path = IsapiLibraryPath(run.scriptPath);
  const bool perlIs = ascii::Lowered(path).find("perlis.dll") != std::string::npos;

  auto call = std::make_shared<IsapiCall>(run, written, buffered, ssi);
  call->variables = run.environment;
  if (perlIs) {
    // The General page sets the library folder while the server runs.
    std::string libraries;
    {
      std::shared_lock lock(s.ListLock);
      libraries = s.PerlLibPath;
    }
    call->variables.Set("PERLXS", "PerlIS");
    call->variables.Set("PERLLIB", libraries);
    call->variables.Set("PERL5LIB", libraries);
  }
  IsapiCall::Register(call);

  TraceLine(run, "Loading Library " + path.substr(0, 1024));
  HMODULE library = LoadLibrary(path.c_str());
  std::string failure;
  PFN_HTTPEXTENSIONPROC proc = nullptr;
  HSE_VERSION_INFO version{};
  if (library == nullptr) {
    failure = "LoadLibrary(\"" + path + "\") failed with errocode = " +
              std::to_string(GetLastError()) + "\r\n";
  } else {
    run.ShowStatus(kLoaded);
    NotifyIsapiFilter(library, *call);
    const auto getVersion =
        win32::GetProcAddressAs<PFN_GETEXTENSIONVERSION>(library, "GetExtensionVersion");
    if (getVersion == nullptr) {
      failure = "GetProcAddress(GetExtensionVersion) failed with errorcode = " +
                std::to_string(GetLastError()) + "\r\n";
    } else if ((proc = win32::GetProcAddressAs<PFN_HTTPEXTENSIONPROC>(
                    library, "HttpExtensionProc")) == nullptr) {
      failure = "GetProcAddress(HttpExtensionProc) failed with errorcode = " +
                std::to_string(GetLastError()) + "\r\n";
    } else if (!getVersion(&version)) {
      failure = "GetExtensionVersion failed\r\n";
    }
  }

  if (!failure.empty()) {
    run.LogError("%s", failure.c_str());
    call->Close();
    FreeExtension(run, library, "ISAPI Libary unloaded");
    run.envLock.Leave();
    if (ssi) {
      if (buffered) {
        run.SendPiece("[an error occurred while processing this directive: ISAPI Internal Error. "
                      "See \"errors.log\".]",
                      c.request.Chunked != 0);
      }
      return -1;
    }
    if (!buffered) return -1;
    SendIsapiErrorAnswer(run,
                         "<H1>ISAPI Error</H1>Internal Error. See \"errors.log\".<P>\r\n<B>\n");
    return 0;
  }

  FillControlBlock(*call, run, version.dwExtensionVersion, perlIs, input);
  // A page's #exec writes into the page, whose framing is the page's own.
  if (!ssi) c.request.Chunked = WantsChunked(c) ? 1 : 0;

  // The thread holds a load of its own, given up when HttpExtensionProc returns: the library
  // stays while its code may run. One that returned HSE_STATUS_PENDING may go on in threads of
  // its own after it declared its session done, so its load is never given up.
  HMODULE threadLoad = LoadLibrary(path.c_str());
  auto* start = new ExtensionThread{call, proc, threadLoad};
  if (HANDLE thread = CreateThread(nullptr, kExtensionStack, RunExtension, start, 0, nullptr)) {
    CloseHandle(thread);
  } else {
    delete start;
    FreeLibrary(threadLoad);
    call->Finished(HSE_STATUS_ERROR);
  }

  if (!WaitForExtension(*call, run)) server::EndsConnection(c);
  // From here on a callback of this call answers FALSE.
  int status = 0;
  int bytes = 0;
  {
    std::lock_guard<std::mutex> hold(call->lock);
    status = static_cast<int>(call->ecb.dwHttpStatusCode);
    bytes = call->bytes;
    EndStreamedHead(*call);
  }
  call->Close();

  FreeExtension(run, library, "ISAPI Library unloaded");
  run.envLock.Leave();

  if (buffered) RelayOutput(run, ssi, written);
  if (!ssi && c.request.Chunked) {
    if (run.r.window.Writer(run.r.slot).EndChunkedBody() != 0)
      run.LogError("SOCKET_ERROR at terminating chunked transfer\r\n");
  }
  if (ssi) {
    c.request.BytesSent += bytes;
  } else {
    server::ReportAnswer(run.r, std::to_string(status), std::to_string(bytes));
  }
  return 0;
}

}  // namespace dynamic
