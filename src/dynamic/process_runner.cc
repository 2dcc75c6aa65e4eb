// The process runner: files, start, wait rounds, abort, final output and the last chunk.
#include "dynamic/process_runner.h"

#include <string>
#include <vector>

#include "dynamic/cgi_error_output.h"
#include "dynamic/cgi_refusal.h"
#include "dynamic/cgi_run.h"
#include "dynamic/cgi_stream.h"
#include "dynamic/cgi_texts.h"
#include "dynamic/cgi_timing.h"
#include "dynamic/helper_spawn.h"
#include "dynamic/isapi_runner.h"
#include "platform/win32/account_token.h"
#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "platform/win32/helper_command.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/request.h"
#include "server/request_end.h"
#include "server/response_writer.h"

namespace dynamic {
namespace {

int ThreadId() { return static_cast<int>(GetCurrentThreadId()); }

HANDLE CreateRunFile(const std::string& name, DWORD access, DWORD share, DWORD disposition) {
  return CreateFile(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
}

struct HandleCloser {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~HandleCloser() { Close(); }
  void Close() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// The output file opened for reading beside the program's writing, tried every 10 ms; false
// after the attempts ran out.
bool OpenOutput(CgiRun& run, HandleCloser& reader) {
  if (reader.h != INVALID_HANDLE_VALUE) return true;
  for (int attempt = 0; attempt < Timing().openAttempts; ++attempt) {
    reader.h = CreateRunFile(run.names().written, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (reader.h != INVALID_HANDLE_VALUE) return true;
    run.LogError("Can't open, error = %d\r\n", static_cast<int>(GetLastError()));
    Sleep(Timing().openRetryMs);
  }
  return false;
}

// The service's CGI account: its token when programs run under it; `refused` when one is
// configured whose logon failed (programs are then not run at all, never as the service).
HANDLE AccountToken(CgiRun& run, bool* refused) {
  *refused = false;
  server::httpWindow& w = run.r.window;
  if (w.App == nullptr || !w.App->ServiceMode) return nullptr;
  if (w.hLogonToken != nullptr) return w.hLogonToken;
  *refused = !run.r.settings.CgiAccountName.empty();
  return nullptr;
}

// Console control events to the program's group, then the group ends.
void KillGroup(DWORD pid, HANDLE process, UINT exitCode) {
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid);
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, pid);
  TerminateProcess(process, exitCode);
  win32::TerminateProcessGroup(pid);
}

// What the wait rounds and the final output share.
class Runner {
 public:
  Runner(CgiRun& run, HANDLE process, DWORD pid) : run_(run), process_(process), pid_(pid) {
    // An #exec cgi drops its header block also when it streams as NPH.
    state_.headerPending = run.requestTime > 0 && (!run.nph || run.InPage());
  }

  // The wait rounds: 0, or the program's code when waiting failed.
  DWORD Wait() {
    const bool streaming = !run_.Buffered();
    for (;;) {
      const DWORD waited = WaitForSingleObject(process_, Timing().waitRoundMs);
      if (waited == WAIT_OBJECT_0) return 0;
      if (waited == WAIT_TIMEOUT) {
        if (streaming ? StreamRound() : BufferedRound()) continue;
        return 0;
      }
      if (waited == WAIT_FAILED) {
        const int error = static_cast<int>(GetLastError());
        run_.LogError("WaitForSingleObject return WAIT_FAILED with errorcode = %d\r\n", error);
        if (error == ERROR_INVALID_HANDLE) return 0;
        DWORD code = 0;
        return GetExitCodeProcess(process_, &code) ? code : static_cast<DWORD>(-1);
      }
      run_.LogError("WaitForSingleObject return %d with errorcode = %d\r\n",
                    static_cast<int>(waited), static_cast<int>(GetLastError()));
    }
  }

  // After a normal end of a streamed run: what is left of the output, and the log line.
  void FinalOutput() {
    if (!OpenOutput(run_, reader_)) {
      Abort();
      return;
    }
    if (state_.headerPending) {
      procHeader(run_, state_, reader_.h);
      if (state_.abort) run_.LogError("Aborted in procHeader(3)\r\n");
      // A header block never completed: nothing went out. The program's output is no answer, and
      // a page says why; inside a page it is left out.
      if (state_.headerPending) {
        state_.headerPending = false;
        if (run_.InPage()) {
          server::EndsConnection(run_.c);
        } else {
          RefuseUnfinishedOutput(run_, state_.pending);
        }
      }
    } else {
      for (DWORD read = 0;;) {
        if (!RelayPiece(run_, state_, reader_.h, &read)) {
          run_.LogError("Client Abort 3 (or SOCKET_ERROR) detected during CGI/SSI process\r\n");
          break;
        }
        if (read == 0) break;
      }
    }
    if (run_.method.rfind("S", 0) != 0 && run_.refused == 0) {
      server::ReportAnswer(run_.r, run_.c.request.Status.substr(0, 3), std::to_string(state_.total));
    }
  }

  void CloseOutput() { reader_.Close(); }
  bool aborted() const { return aborted_; }

 private:
  // A streamed round: the output so far, then a look at the client. False when the run ended.
  bool StreamRound() {
    if (!OpenOutput(run_, reader_)) {
      Abort();
      return false;
    }
    if (state_.headerPending) {
      procHeader(run_, state_, reader_.h);
      if (state_.abort) run_.LogError("Aborted in procHeader(1)\r\n");
    } else {
      DWORD read = 0;
      if (!RelayPiece(run_, state_, reader_.h, &read)) {
        run_.LogError(
            "Client Abort 1 (or SOCKET_ERROR) detected during CGI/SSI process with thread %d "
            "(ID=%d) errorCode=%d\r\n",
            run_.r.slot, ThreadId(), WSAGetLastError());
      }
    }
    if (!state_.abort) {
      const bool afterHeader = !state_.headerPending;
      const int gone = ClientGone();
      if (gone < 0) {
        run_.LogError(afterHeader ? "Client Abort 2- detected during CGI/SSI process\r\n"
                                  : "Client Abort 1- detected during CGI/SSI process\r\n");
        state_.abort = true;
      } else if (gone > 0) {
        run_.LogError(afterHeader ? "Client Abort 2-- detected during CGI/SSI process\r\n"
                                  : "Client Abort 1-- detected during CGI/SSI process\r\n");
        state_.abort = true;
      }
    }
    if (!state_.abort) return true;
    Abort();
    return false;
  }

  // A buffered round only looks at the client; one that went away ends the program.
  bool BufferedRound() {
    const int selected = run_.r.window.Writer(run_.r.slot).SelectRead(run_.c.link.Socket);
    if (selected == 0) return true;
    if (selected < 0) {
      run_.LogError("Client Abort 2 detected during CGI/SSI process\r\n");
    } else {
      // Bytes waiting (a pipelined request) are no sign of a client that left.
      if (run_.r.window.PeekSocket(run_.c.link.Socket) > 0) return true;
      run_.LogError("Client Abort?- (%d) detected during CGI/SSI process\r\n", selected);
    }
    KillGroup(pid_, process_, 0);
    server::EndsConnection(run_.c);
    return false;
  }

  // -1 when looking at the client failed, 1 when it has closed, 0 while it is there (also with
  // bytes of a next request waiting).
  int ClientGone() {
    const SOCKET socket = run_.c.link.Socket;
    const int selected = run_.r.window.Writer(run_.r.slot).SelectRead(socket);
    if (selected < 0) return -1;
    if (selected == 0) return 0;
    const int waiting = run_.r.window.PeekSocket(socket);
    if (waiting < 0) return -1;
    return waiting == 0 ? 1 : 0;
  }

  // The end of a streamed run whose client is gone: console events to the program's group, the
  // program terminated while it is still there, and at last everything left of its group.
  void Abort() {
    server::EndsConnection(run_.c);
    for (;;) {
      GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid_);
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, pid_);
      if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
        run_.LogError("Information: CGI process ID=%d finished\r\n", static_cast<int>(pid_));
        break;
      }
      TerminateProcess(process_, static_cast<UINT>(-1));
      Sleep(Timing().abortPauseMs);
      run_.LogError("Warning: Connection closed and CGI process ID=%d still alive\r\n",
                    static_cast<int>(pid_));
      run_.ShowReady();
      run_.c.dynamic.Aborted = 1;
      run_.execLock.Leave();
    }
    win32::TerminateProcessGroup(pid_);
    run_.LogError("Client Abort detected during CGI/SSI process\r\n");
    aborted_ = true;
  }

  CgiRun& run_;
  const HANDLE process_;
  const DWORD pid_;
  StreamState state_;
  HandleCloser reader_;
  bool aborted_ = false;
};

std::vector<const char*> ArgvOf(const std::vector<std::string>& words) {
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

DWORD spawnProcess(CgiRun& run) {
  server::ClientConnection& c = run.c;
  const shell::Settings& s = run.r.settings;
  const CgiTempNames& names = run.names();
  c.request.Status = "200 OK";

  HandleCloser written{CreateRunFile(names.written, GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW)};
  if (written.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    run.LogError("Can't create file for stdout in spawnProcess.\r\n");
    return error;
  }
  const bool body = run.method.rfind("P", 0) == 0;
  HandleCloser input{CreateRunFile(names.input, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                   body ? OPEN_ALWAYS : CREATE_NEW)};
  if (input.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    run.LogError("Can't create file for stdin in spawnProcess.\r\n");
    written.Close();
    RemoveTempFile(names.written);
    return error;
  }
  HandleCloser errors;
  if (run.console) {
    errors.h = CreateRunFile(names.errors, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW);
    if (errors.h == INVALID_HANDLE_VALUE) run.console = false;
  }
  run.ShowStatus(texts::kCreatingProcess);

  c.dynamic.ScriptIsExe = 0;
  if (run.row && (run.row->attrs & (kProgShebang | kProgCheckExe)) != 0) {
    const ScriptType type = CheckScriptType(run.scriptPath, run.row->attrs);
    if (type.executable) {
      c.dynamic.ScriptIsExe = 1;
      run.command.interpreter.clear();
    } else if (!type.interpreter.empty()) {
      run.command.interpreter = type.interpreter;
    }
  }

  // An ISAPI extension is loaded, not started; EnvLock is held for the whole call.
  if (run.row && run.IsIsapi() && s.UseISAPI) {
    if (s.LogProcess) run.r.window.WriteProcessLog(run.command.Text().c_str());
    run.envLock.Enter();
    const int ran = isapiOut(run, input.h, written.h);
    run.ShowStatus(texts::kProcessFinished);
    return ran == 0 ? 0 : kNoProcess;
  }

  bool refused = false;
  const HANDLE token = AccountToken(run, &refused);
  // An image map writes its output by name: under the account it must be allowed to.
  if (token != nullptr && !run.mapFile.empty()) win32::GiveFileToAccount(written.h, token);
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.hStdInput = input.h;
  startup.hStdOutput = written.h;
  startup.hStdError = run.console ? errors.h : nullptr;
  const std::vector<std::string> words = run.command.Argv();
  const std::vector<const char*> argv = ArgvOf(words);
  const std::string environment = run.environment.ToWin32Block();
  const char* folder = run.folder.empty() ? nullptr : run.folder.c_str();
  PROCESS_INFORMATION info{};
  BOOL started = FALSE;
  DWORD result = 0;
  // Only the helper's one exchange is under EnvLock. A program started here shares nothing with
  // another start: its variables are its own block (the process environment is never written)
  // and it keeps no descriptor but its three standard ones, so starts run side by side.
  if (refused) {
    result = ERROR_LOGON_FAILURE;
  } else if (token == nullptr && s.UseHelper) {
    // Through the helper, which opens the files by name: the server's handles close first.
    written.Close();
    input.Close();
    errors.Close();
    const std::string line = win32::FormatHelperCommand({words, names.input, names.written});
    // A program that ended before it could be opened has run: its wait fails at once on the
    // missing handle and its output is read as usual.
    run.envLock.Enter();
    started = SpawnByHelper(run, "", line, run.folder, &info);
    run.envLock.Leave();
    if (!started) SetLastError(kNoProcess);
  } else if (token != nullptr) {
    started = CreateProcessAsUser(token, nullptr, argv.data(), nullptr, nullptr, TRUE,
                                  CREATE_NEW_PROCESS_GROUP, environment.c_str(), folder, &startup,
                                  &info);
  } else {
    started = CreateProcess(nullptr, argv.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                            environment.c_str(), folder, &startup, &info);
  }
  if (!started && !refused) {
    result = GetLastError();
    if (result == 0) result = kNoProcess;
  }
  if (s.LogProcess) {
    const std::string line = run.command.Text() + " < \"" + names.input + "\" > \"" +
                             names.written + "\"";
    run.r.window.WriteProcessLog(line.c_str());
  }
  if (refused || (!started && token != nullptr)) {
    run.LogError("Error: CGI program not run as the CGI account \"%s\" (error %d)\r\n",
                 s.CgiAccountName.c_str(), static_cast<int>(result));
  }
  // The program has its own descriptors of the files now.
  written.Close();
  input.Close();
  errors.Close();
  if (!started) {
    run.ShowStatus(texts::kCreateProcessFailed);
    return result;
  }
  run.ShowStatus(texts::kWaitingForProcess);

  CloseHandle(info.hThread);
  Runner runner(run, info.hProcess, info.dwProcessId);
  result = runner.Wait();
  // A process still there after the wait failed ends with its group.
  if (WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0)
    KillGroup(info.dwProcessId, info.hProcess, static_cast<UINT>(-1));
  CloseHandle(info.hProcess);
  LogErrorOutput(run);

  if (!run.Buffered() && result == 0) runner.FinalOutput();
  if (c.request.Chunked && run.method.rfind("S", 0) != 0) {
    if (run.r.window.Writer(run.r.slot).EndChunkedBody() != 0)
      run.LogError("SOCKET_ERROR at terminating chunked transfer\r\n");
  }
  runner.CloseOutput();
  run.ShowStatus(texts::kProcessFinished);
  return result;
}

}  // namespace dynamic
