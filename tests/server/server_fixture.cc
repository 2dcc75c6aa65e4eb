// The server tests' fixture.
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/owl/application.h"
#include "platform/owl/ui_thread.h"
#include "platform/registry/registry.h"
#include "platform/win32/os_info.h"
#include "server/client_connection.h"
#include "server/server_timing.h"
#include "shell/http_app.h"
#include "shell/owl_main.h"
#include "shell/sdi_dec_frame.h"
#include "transcript.h"

namespace servertest {

// Runs the whole program inside the test process and lets a scenario steer its server from a
// second thread. RunServer calls OwlMain on the test's thread; the pass hook stores the current
// window in the session and, on the first pass, starts the scenario thread. That thread reaches
// the window through OnUi, which blocks until the posted work has run, so the work may capture the
// caller's locals by reference. SetUp installs the backend, the window factory and the stored
// settings before OwlMain needs them, and TearDown takes the overrides back.
void Session::OnUi(const std::function<void()>& work) {
  std::promise<void> done;
  owl::PostToUiThread([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

void Session::Stop() {
  OnUi([this] { Window().StopServer(); });
}

void Session::Start() {
  OnUi([this] { Window().StartServer(); });
}

// The stop, the change and the start are one piece of UI work, so the caller gets control back
// only after StartServer has returned. Settings that the change leaves alone keep their values
// from the previous start.
void Session::Restart(const std::function<void(shell::Settings&)>& change) {
  OnUi([&] {
    server::httpWindow& w = Window();
    w.StopServer();
    shell::Settings& s = w.settings();
    s.ErrorLog = 1;
    s.LogPathErrors = test_.Path("errors.log");
    // Called after the error log defaults, so a test can override them, and before the trace
    // check, so a trace the test set up itself stays as it is.
    change(s);
    // The transcript also keeps what curl and the other outside clients exchange.
    if (TranscriptOn() && !s.LogTrace) {
      s.LogTrace = 1;
      s.LogPathTrace = test_.Path("wire-trace.log");
    }
    w.StartServer();
  });
}

std::string Session::ErrorLog() const { return testsupport::ReadFile(test_.Path("errors.log")); }

// Rereads the whole file about every 10 ms, so text from an earlier start in the same test also
// matches; with ms 0 it returns false without reading.
bool Session::AwaitErrorLog(const std::string& text, int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (ErrorLog().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> Session::Boxes() const {
  std::vector<std::string> texts;
  for (const owl::headless::BoxRecord& box : test_.backend_.Boxes()) texts.push_back(box.text);
  return texts;
}

void StoreHttpServerOff(const std::string& logFolder) {
  std::filesystem::create_directories(logFolder);
  HKEY key = nullptr;
  // Every log of the profile in the sandbox from the first start on: a test leaves nothing in
  // the working folder.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\default\\LogPath", 0, "", 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto store = [&](const char* name, const std::string& path) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.data()),
                  static_cast<DWORD>(path.size()));
  };
  for (const char* name : {"Common", "Errors", "Gateway", "Referer", "Ua", "Process", "ISAPI",
                           "Trace", "RAS", "Socks", "Proxy"}) {
    store(name, logFolder + "/" + name + ".log");
  }
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\default\\Cache", 0, "", 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  store("CacheLogFile", logFolder + "/cache.log");
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\default\\ServerPort", 0, "", 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(key, "HTTPServer", 0, REG_SZ, reinterpret_cast<const BYTE*>("Off"), 3);
  RegCloseKey(key);
  // Nor does it load the proxy library, which would show its boxes.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\default\\Proxy\\PassHttp", 0, "", 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // A null value name sets the key's default value, so the switch belongs to the PassHttp key
  // itself.
  RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("Off"), 3);
  RegCloseKey(key);
}

void ServerTest::SetUp() {
  SandboxedTest::SetUp();
  win32::SetJapaneseSystemForTest(false);
  owl::SetBackend(&backend_);
  shell::SetClientWindowFactory([] { return new server::httpWindow(); });
  // The first start of a pass opens nothing: every scenario chooses its listeners.
  StoreHttpServerOff(Path("first-start"));
  server::ServerTiming& timing = server::Timing();
  timing.selectTickMs = 20;
  timing.noSlotPauseMs = 2;
  timing.stopWaitMs = 3000;
  timing.stopPersistentPauseMs = 1;
  timing.restartDelayMs = 5;
}

void ServerTest::TearDown() {
  RecordLogs(dir());
  server::SetRequestHandler(nullptr);
  server::Timing() = server::ServerTiming();
  shell::SetPassHookForTest(nullptr);
  shell::SetClientWindowFactory(nullptr);
  owl::SetBackend(nullptr);
  win32::SetJapaneseSystemForTest(std::nullopt);
  SandboxedTest::TearDown();
}

void ServerTest::RunServer(const std::function<void(Session&)>& scenario) {
  Session session(*this);
  std::thread runner;
  shell::SetPassHookForTest([&](shell::httpApp& app) {
    session.window_ = dynamic_cast<server::httpWindow*>(app.Frame()->GetClientWindow());
    // Each pass updates window_, but only the first one, with passes_ still 0, starts the
    // scenario; later passes just count.
    if (session.passes_++ > 0) return;
    runner = std::thread([&] {
      scenario(session);
      // Also reached when a failed ASSERT returns from the scenario early, so the program still
      // ends.
      session.Stop();
      owl::PostToUiThread([] {
        shell::ServerApp->ServiceMode = 0;
        shell::ServerApp->ExitAfterRun = 1;
        // PostQuitMessage acts on the calling thread's queue, so it has to run on the UI thread;
        // the two flags are set before it.
        PostQuitMessage(0);
      });
    });
  });
  std::vector<std::string> line{"/usr/bin/vondrel", "-"};
  std::vector<char*> argv;
  for (std::string& word : line) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int status = OwlMain(static_cast<int>(line.size()), argv.data());
  EXPECT_EQ(status, 0);
  if (status != 0) {
    for (const owl::headless::BoxRecord& box : backend_.Boxes()) ADD_FAILURE() << "box: " << box.text;
  }
  // Not joinable when the program ended before its first pass. The join must precede the return,
  // since the thread uses session and scenario by reference.
  if (runner.joinable()) runner.join();
  shell::SetPassHookForTest(nullptr);
}

server::RequestHandler EchoHandler::Handler() {
  return [this](server::httpWindow& window, int slot, int offset) {
    server::ClientConnection& c = *window.conn[slot];
    const std::string text(c.buffer.IncomingDataBuffer,
                           static_cast<std::size_t>(c.buffer.BytesInBuffer));
    const std::string line = text.substr(0, text.find_first_of("\r\n"));
    {
      std::lock_guard<std::mutex> hold(lock);
      lines.push_back(line);
      offsets.push_back(offset);
    }
    // Counted after the line is recorded, so whoever sees count at n finds at least n entries
    // under the lock.
    ++count;
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(line.size()) + "\r\n\r\n" + line;
    // Sent after recording, so a client that has its answer finds its own entry; OffsetOf in the
    // start tests depends on this order.
    window.SendAll(c.link.Socket, response.data(), static_cast<int>(response.size()), 0);
    return 0;
  };
}

}  // namespace servertest
