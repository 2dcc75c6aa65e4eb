#include "fuzz_program.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "dynamic/producers.h"
#include "platform/owl/headless/headless_backend.h"
#include "platform/owl/ui_thread.h"
#include "proxy/producers.h"
#include "resources/icon_resources.h"
#include "server/http_window.h"
#include "server/server_runtime.h"
#include "shell/http_app.h"
#include "shell/owl_main.h"
#include "shell/sdi_dec_frame.h"

namespace fuzztest {
namespace {

std::string folder;
std::vector<std::string> faultLogs;
std::string target;
std::thread program;
// Threads inside the idle server (its accept loops): more are connection threads still at work.
int idleThreads = 0;

void Store(const std::string& key, const char* name, DWORD type, const std::string& data) {
  HKEY handle = nullptr;
  const std::string path = "SOFTWARE\\Vondrel\\default" + (key.empty() ? "" : "\\" + key);
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, "", 0, KEY_ALL_ACCESS, nullptr, &handle,
                     nullptr) != ERROR_SUCCESS) {
    Fail("cannot write the store at " + path);
  }
  RegSetValueEx(handle, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                static_cast<DWORD>(data.size()));
  RegCloseKey(handle);
}

// The headless backend as the program uses it: no history of captions, status texts and tray
// tips, which would grow with each connection for as long as the fuzzer runs.
owl::headless::HeadlessBackend::Options QuietOptions() {
  owl::headless::HeadlessBackend::Options options;
  options.echoToStderr = false;
  options.keepHistory = false;
  return options;
}

// Reads what the program answers for `ms` with the connection open: false once it has closed
// (or reset) the connection, so that nothing more can be sent.
bool ReadWhileOpen(servertest::RawClient& client, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // Nothing within the time left, or the end of the stream at once.
    if (client.Receive(64 * 1024, static_cast<int>(left.count())).empty()) {
      return std::chrono::steady_clock::now() >= until;
    }
  }
}

void StopProgram() {
  if (!program.joinable()) return;
  shell::EndProcess();
  program.join();
}

}  // namespace

std::string PrepareProcess(const char* name) {
  target = name;
  // libFuzzer's timer signal (SIGALRM) would cut short the waits of this thread and the server's
  // (poll ends with EINTR): one thread of its own takes it, every other thread blocks it.
  std::thread([] {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    for (;;) pause();
  }).detach();
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);

  std::string templ = "/tmp/" + target + ".XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) Fail("no temporary folder");
  folder = templ;
  setenv("VONDREL_HKLM", (folder + "/hklm.reg").c_str(), 1);
  setenv("VONDREL_RUN", (folder + "/run").c_str(), 1);
  setenv("HOME", folder.c_str(), 1);
  std::filesystem::create_directories(folder + "/run");
  return folder;
}

void SetFaultLogs(std::vector<std::string> names) { faultLogs = std::move(names); }

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", target.c_str(), what.c_str());
  for (const std::string& name : faultLogs) {
    std::ifstream log(folder + "/" + name);
    std::string line;
    std::vector<std::string> tail;
    while (std::getline(log, line)) {
      tail.push_back(line);
      if (tail.size() > 20) tail.erase(tail.begin());
    }
    for (const std::string& l : tail) std::fprintf(stderr, "  %s: %s\n", name.c_str(), l.c_str());
  }
  std::abort();
}

void Write(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void StoreText(const std::string& key, const char* name, const std::string& text) {
  Store(key, name, REG_SZ, text);
}

void StoreNumber(const std::string& key, const char* name, DWORD number) {
  Store(key, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number));
}

void StartProgram(bool proxy, std::string (*answers)()) {
  // As the program's entry does, with a backend that keeps boxes off standard error.
  resources::RegisterIconResources();
  dynamic::InstallProducers();
  if (proxy) proxy::InstallProducers();
  owl::SetBackend(new owl::headless::HeadlessBackend(QuietOptions()));
  shell::SetClientWindowFactory([] { return new server::httpWindow(); });
  program = std::thread([] {
    std::vector<std::string> line{"vondrel", "-"};
    std::vector<char*> argv;
    for (std::string& word : line) argv.push_back(word.data());
    argv.push_back(nullptr);
    OwlMain(static_cast<int>(line.size()), argv.data());
  });
  std::string fault = "not tried";
  const auto startUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fault.empty() && std::chrono::steady_clock::now() < startUntil) {
    fault = answers();
    if (!fault.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!fault.empty()) Fail("the program does not answer: " + fault);
  // What stays inside the server once the start probes' connection threads have ended: the
  // accept loops.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  idleThreads = server::Runtime().threads.Live();
  // The program ends in order before the process's static objects go.
  std::atexit([] {
    StopProgram();
    if (!getenv("FUZZ_KEEP_TMP")) std::filesystem::remove_all(folder);
  });
}

bool ServerIdle(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (server::Runtime().threads.Live() > idleThreads) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> flushed = done->get_future();
  owl::PostToUiThread([done] { done->set_value(); });
  return flushed.wait_until(until) == std::future_status::ready;
}

void SendPaced(std::string_view input, const std::function<bool(std::string_view)>& send,
               const std::function<bool(int ms)>& pause) {
  int budget = kPauseBudgetMs;
  for (;;) {
    const std::size_t at = input.find(kPause);
    const std::string_view piece = input.substr(0, at);
    if (!piece.empty() && !send(piece)) return;
    if (at == std::string_view::npos) return;
    input.remove_prefix(at + kPause.size());
    const int ms = std::min(kPauseMs, budget);
    budget -= ms;
    if (ms > 0 && !pause(ms)) return;
  }
}

void SendPieces(servertest::RawClient& client, std::string_view input) {
  SendPaced(
      input,
      [&client](std::string_view piece) {
        // The program may answer and close before it has read everything: a failed send is fine.
        client.Send(std::string(piece));
        return true;
      },
      [&client](int ms) { return ReadWhileOpen(client, ms); });
}

std::string PlainRequestFault(std::uint16_t port, const std::string& request, int waitMs) {
  servertest::RawClient client(port);
  if (!client.Connected()) return "the connection was refused";
  if (!client.Send(request)) return "the request could not be sent";
  std::string answer;
  if (!client.ReadUntilClosed(&answer, waitMs)) return "the connection stays open without an answer";
  if (answer.rfind("HTTP/1.", 0) == 0) return "";
  return "the answer was \"" + answer.substr(0, 200) + "\"";
}

}  // namespace fuzztest
