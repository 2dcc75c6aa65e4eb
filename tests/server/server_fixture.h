// The fixture of the server's start, stop and connection tests: the whole program's passes run
// in service mode on a headless backend (boxes answered OK and recorded), the server's time
// constants shortened, and a scenario that runs on a thread of its own while the message loop
// runs, reaching the server window through work it hands to the UI thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/owl/headless/headless_backend.h"
#include "sandbox.h"
#include "server/http_window.h"
#include "server/server_runtime.h"
#include "shell/settings.h"

namespace servertest {

class ServerTest;

// Stores HTTPServer and PassHttp Off for the profile, so that a pass's own first start opens no
// port and loads no library, and every log path of the profile in `logFolder` (made here).
void StoreHttpServerOff(const std::string& logFolder);

// What a scenario works with.
class Session {
 public:
  explicit Session(ServerTest& test) : test_(test) {}

  // Runs `work` on the UI thread and waits for it.
  void OnUi(const std::function<void()>& work);
  // The current pass's server window.
  server::httpWindow& Window() const { return *window_.load(); }
  shell::Settings& Settings() const { return Window().settings(); }
  // Stops the server, changes the settings (the error log always on, in the sandbox), starts.
  void Restart(const std::function<void(shell::Settings&)>& change);
  void Stop();
  void Start();
  bool Running() const { return Window().Running != 0; }
  // The error log as written so far.
  std::string ErrorLog() const;
  // Waits until the error log holds `text` (true) or `ms` passed.
  bool AwaitErrorLog(const std::string& text, int ms) const;
  // The texts of the boxes shown so far.
  std::vector<std::string> Boxes() const;
  int Passes() const { return passes_; }

 private:
  friend class ServerTest;
  ServerTest& test_;
  std::atomic<server::httpWindow*> window_{nullptr};
  std::atomic<int> passes_{0};
};

class ServerTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the program with `scenario` on its own thread; the program ends once it returns (the
  // server stopped first).
  void RunServer(const std::function<void(Session&)>& scenario);

  owl::headless::HeadlessBackend backend_{owl::headless::HeadlessBackend::Options{false, false}};

 private:
  friend class Session;
};

// A handler that answers every request with its request line as the body (the connection
// stays as its keep-alive flag says), counting the requests and recording their lines and
// service offsets.
struct EchoHandler {
  std::mutex lock;
  std::vector<std::string> lines;
  std::vector<int> offsets;
  std::atomic<int> count{0};
  server::RequestHandler Handler();
};

}  // namespace servertest
