// A libFuzzer target over the server's request handling. The real program runs once in this
// process (service mode, headless backend, its store and document root in a temporary folder).
// Each input goes raw over a new loopback connection, cut into pieces at every "~~pause~~": after
// a piece the connection stays open for a moment while the answers so far are read, so that a
// body can come late and a header can stall. Then the sending side is shut, the rest of the
// answer is read until the server closes, and a plain request must still be answered afterwards.
// What it checks: no crash, no hang, no sanitizer report; the answers themselves are the request
// tests' concern. replay_main.cc runs the stored corpus through the same function as a test.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dynamic/producers.h"
#include "platform/owl/headless/headless_backend.h"
#include "platform/owl/ui_thread.h"
#include "platform/registry/registry.h"
#include "raw_peer.h"
#include "resources/icon_resources.h"
#include "server/http_window.h"
#include "server/server_runtime.h"
#include "shell/auth_rows.h"
#include "shell/http_app.h"
#include "shell/owl_main.h"
#include "shell/sdi_dec_frame.h"

namespace {

// Longer inputs are cut: a few pipelined requests reach every path, and the request buffer's
// limit has its own test.
constexpr std::size_t kMaxInput = 16 * 1024;
// The server closes a connection as soon as it reads the end of the stream; waiting longer than
// this without a byte means it hangs on the request.
constexpr int kCloseWaitMs = 5000;
// The separator of an input's pieces and the pause it stands for; the pauses of one input add up
// to kPauseBudgetMs at most (later separators still cut, without a pause), so that an input stays
// quick.
constexpr std::string_view kPause = "~~pause~~";
constexpr int kPauseMs = 100;
constexpr int kPauseBudgetMs = 500;

std::string folder;
std::uint16_t port = 0;
std::thread program;
// Threads inside the idle server (its accept loops): more are connection threads still at work.
int idleThreads = 0;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "request_fuzz: %s\n", what.c_str());
  std::ifstream log(folder + "/errors.log");
  std::string line;
  std::vector<std::string> tail;
  while (std::getline(log, line)) {
    tail.push_back(line);
    if (tail.size() > 20) tail.erase(tail.begin());
  }
  for (const std::string& l : tail) std::fprintf(stderr, "  error log: %s\n", l.c_str());
  std::abort();
}

void Write(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sets a value of the profile's key `key` (empty: the profile's key itself); a null name is the
// key's own value.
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
void StoreText(const std::string& key, const char* name, const std::string& text) {
  Store(key, name, REG_SZ, text);
}
void StoreNumber(const std::string& key, const char* name, DWORD number) {
  Store(key, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number));
}

// The documents: pages, text that compresses, a file bigger than one mapped piece, a folder with
// and one without an index, a folder that is listed, a folder that may be written, variants for
// negotiation, a name in Shift_JIS, and a page with every include directive (pages put into the
// folder that may be written are processed too).
void MakeDocuments(const std::string& root) {
  Write(root + "/index.html", "<html><body>index</body></html>\n");
  Write(root + "/default.htm", "<html><body>default</body></html>\n");
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of a text that compresses\n";
  Write(root + "/a.txt", text);
  Write(root + "/big.dat", std::string(70 * 1024, 'b'));
  Write(root + "/style.css", "body { color: #123; }\n");
  Write(root + "/dir/index.html", "<p>dir</p>\n");
  Write(root + "/dir/sub/x.htm", "<p>x</p>\n");
  Write(root + "/upload/old.txt", "old\n");
  Write(root + "/empty/.keep", "");
  Write(root + "/page.html.en", "<p>english</p>\n");
  Write(root + "/page.html.ja", "<p>japanese</p>\n");
  Write(root + "/zero.txt", "");
  Write(root + "/\x83\x65\x83\x58\x83\x67.txt", "sjis name\n");
  Write(root + "/list/.www_browsable", "");
  Write(root + "/list/b c.txt", "listed\n");
  Write(root + "/list/sub/x.txt", "x\n");
  Write(root + "/part.html", "part <!--#echo var=\"DOCUMENT_URI\" --><!--#include file=\"part.html\" -->\n");
  Write(root + "/page.shtml",
        "<p><!--#echo var=\"QUERY_STRING\" --> <!--#echo var=\"HTTP_USER_AGENT\" -->\n"
        "<!--#config timefmt=\"%D %T %c\" --><!--#echo var=\"DATE_LOCAL\" --> <!--#echo var=\"DATE_GMT\" -->\n"
        "<!--#echo var=\"LAST_MODIFIED\" --> <!--#echo var=\"DOCUMENT_NAME\" --> <!--#flastmod file=\"a.txt\" -->\n"
        "<!--#fsize virtual=\"/big.dat\" --><!--#config sizefmt=\"bytes\" --><!--#fsize file=\"a.txt\" -->\n"
        "<!--#config errmsg=\"E: \" --><!--#include virtual=\"/part.html\" --><!--#include file=\"none\" -->\n"
        "<!--#exec cmd=\"echo x\" --><!--#set var=\"v\" value=\"w\" --><!-- plain --> <!--#echo var=\"REMOTE_PORT\"\n");
}

// What is wrong with the answer to a plain request on a new connection ("" when it has a status
// line).
std::string PlainRequestFault() {
  servertest::RawClient client(port);
  if (!client.Connected()) return "the connection was refused";
  if (!client.Send("GET /index.html HTTP/1.0\r\n\r\n")) return "the request could not be sent";
  std::string answer;
  if (!client.ReadUntilClosed(&answer, kCloseWaitMs)) return "the connection stays open without an answer";
  if (answer.rfind("HTTP/1.", 0) == 0) return "";
  return "the answer was \"" + answer.substr(0, 200) + "\"";
}

// Waits until every connection thread has ended and the UI thread has done the work they posted
// (status texts), so that what an input allocated in the server is freed again before libFuzzer
// counts it (its leak check runs when mallocs and frees differ).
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

// The headless backend as the program uses it: no history of captions, status texts and tray
// tips, which would grow with each connection for as long as the fuzzer runs.
owl::headless::HeadlessBackend::Options QuietOptions() {
  owl::headless::HeadlessBackend::Options options;
  options.echoToStderr = false;
  options.keepHistory = false;
  return options;
}

// The pieces of an input, cut at each kPause.
std::vector<std::string_view> Pieces(std::string_view input) {
  std::vector<std::string_view> pieces;
  for (std::size_t at; (at = input.find(kPause)) != std::string_view::npos;) {
    pieces.push_back(input.substr(0, at));
    input.remove_prefix(at + kPause.size());
  }
  pieces.push_back(input);
  return pieces;
}

// Reads what the server answers for `ms` with the connection open: false once it has closed (or
// reset) the connection, so that nothing more can be sent.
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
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

  char templ[] = "/tmp/request_fuzz.XXXXXX";
  if (mkdtemp(templ) == nullptr) Fail("no temporary folder");
  folder = templ;
  setenv("VONDREL_HKLM", (folder + "/hklm.reg").c_str(), 1);
  setenv("VONDREL_RUN", (folder + "/run").c_str(), 1);
  setenv("HOME", folder.c_str(), 1);
  std::filesystem::create_directories(folder + "/run");
  MakeDocuments(folder + "/www");

  port = servertest::FreePort();
  StoreText("ServerPort", nullptr, std::to_string(port));
  StoreText("DocumentRoot", nullptr, folder + "/www");
  StoreText("Proxy\\PassHttp", nullptr, "Off");
  StoreText("ContentNegotiation", "Use", "On");
  StoreText("ContentNegotiation", "GZipEncoding", "On");
  // No programs: a page or script the input uploads would otherwise run its text as a shell
  // command (#exec cmd) or a program; an #exec then stops at the CGI switch.
  StoreText("CGI", "CgiOn", "Off");
  // Basic authentication: alice (password "wonder") may read /dir/ and write /upload/ only, so
  // that no input changes the other documents.
  StoreText("ACL", nullptr, "On");
  StoreNumber("ACL\\Passwd", "Count", 1);
  StoreText("ACL\\Passwd", "0", shell::UserRow("alice", shell::HashPassword("wonder", "ab")));
  StoreNumber("ACL\\HTPasswd", "Count", 2);
  StoreText("ACL\\HTPasswd", "0", " Private:/dir/:alice");
  StoreText("ACL\\HTPasswd", "1", "*Upload:/upload/:alice");
  StoreText("LogPath", "Common", folder + "/access.log");
  StoreText("LogPath", "Errors", folder + "/errors.log");

  // As the program's entry does, with a backend that keeps boxes off standard error.
  resources::RegisterIconResources();
  dynamic::InstallProducers();
  owl::SetBackend(new owl::headless::HeadlessBackend(QuietOptions()));
  shell::SetClientWindowFactory([] { return new server::httpWindow(); });
  program = std::thread([] {
    std::vector<std::string> line{"vondrel", "-"};
    std::vector<char*> argv;
    for (std::string& word : line) argv.push_back(word.data());
    argv.push_back(nullptr);
    OwlMain(static_cast<int>(line.size()), argv.data());
  });
  // A sanitizer build on a busy machine may take many seconds to start.
  std::string fault = "not tried";
  const auto startUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fault.empty() && std::chrono::steady_clock::now() < startUntil) {
    fault = PlainRequestFault();
    if (!fault.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!fault.empty()) Fail("the server does not answer on port " + std::to_string(port) + ": " + fault);
  // What stays inside the server once the start probes' connection threads have ended: the
  // accept loops.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  idleThreads = server::Runtime().threads.Live();
  // The program ends in order before the process's static objects go.
  std::atexit([] {
    StopProgram();
    std::filesystem::remove_all(folder);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), std::min(size, kMaxInput));
  {
    servertest::RawClient client(port);
    if (!client.Connected()) Fail("the server no longer accepts connections");
    const std::vector<std::string_view> pieces = Pieces(input);
    int budget = kPauseBudgetMs;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // The server may answer and close before it has read everything: a failed send is fine.
      if (!pieces[i].empty()) client.Send(std::string(pieces[i]));
      if (i + 1 == pieces.size()) break;
      const int pause = std::min(kPauseMs, budget);
      budget -= pause;
      if (pause > 0 && !ReadWhileOpen(client, pause)) break;
    }
    client.ShutdownWrite();
    if (!client.ReadUntilClosed(nullptr, kCloseWaitMs)) {
      Fail("the server kept the connection open " + std::to_string(kCloseWaitMs) +
           " ms after the request's end without sending");
    }
  }
  if (!ServerIdle(kCloseWaitMs)) Fail("the server is not idle in time after the connection closed");
  const std::string fault = PlainRequestFault();
  if (!fault.empty()) Fail("a plain request after this input fails: " + fault);
  if (!ServerIdle(kCloseWaitMs)) Fail("the server is not idle in time after a plain request");
  return 0;
}
