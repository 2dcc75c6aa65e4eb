// The fixture of the dynamic pages' tests.
#include "page_fixture.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dynamic/cgi_timing.h"
#include "dynamic/producers.h"
#include "platform/win32/process.h"
#include "platform/win32/runtime_dir.h"
#include "raw_peer.h"
#include "sandbox.h"
#include "server/content_producers.h"

namespace servertest {

void SetDocumentTime(const std::string& path) {
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                             std::chrono::seconds(kDocumentTime))));
}

std::string Unchunked(const std::string& body, int* chunks) {
  std::string out;
  std::size_t at = 0;
  if (chunks) *chunks = 0;
  for (;;) {
    const std::size_t line = body.find("\r\n", at);
    if (line == std::string::npos) return out + "<bad chunk>";
    const std::size_t size = std::stoul(body.substr(at, line - at), nullptr, 16);
    // The rest must be exactly the two line ends, so a trailer or bytes after the last chunk give
    // "<bad end>".
    if (size == 0) return body.substr(line) == "\r\n\r\n" ? out : out + "<bad end>";
    if (body.compare(line + 2 + size, 2, "\r\n") != 0) return out + "<bad chunk>";
    out += body.substr(line + 2, size);
    if (chunks) ++*chunks;
    at = line + 4 + size;
  }
}

// The shortened pauses go into a shared object and stay in force until EndProgramTest puts the
// defaults back.
void StartProgramTest() {
  win32::ReapOrphans();
  dynamic::CgiTiming& timing = dynamic::Timing();
  timing.waitRoundMs = 50;
  timing.abortPauseMs = 50;
  timing.sendPauseMs = 1;
}

void EndProgramTest() {
  dynamic::Timing() = dynamic::CgiTiming();
  if (std::optional<std::string> temp = win32::PrivateTempDirectory()) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(*temp))
      left.push_back(entry.path().filename().string());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(left.empty()) << "a temporary file is left: " << left.front();
  }
}

// The lists are parallel: index i of the names, programs and attributes describes one entry, and
// each count must match its lists' length.
void ProgramSettings(shell::Settings& s, const std::string& root) {
  s.CgiOn = 1;
  s.NoRemoteHost = 1;
  s.UseISAPI = 0;
  s.CGIAliasCount = 1;
  s.CGIAliasNames = {"/cgi-bin"};
  s.CGIAliasDirs = {root + "/cgi-bin"};
  s.CGIAliasEnabled = {1};
  s.ProgsCount = 3;
  s.ProgsNames = {".cgi,.sh", ".exe", ".pl"};
  s.ProgsPrograms = {"--self--", "--self--", "perl"};
  s.ProgsAttrs = {3, 1, 1};
}

void DynamicPageTest::SetUp() {
  ServerTest::SetUp();
  dynamic::InstallProducers();
  port_ = FreePort();
  root_ = Path("www");
  // The server on the port with the root, HTTP/1.1, the access log in the sandbox.
  httpVersion_ = 101;
  accessLog_ = Path("access.log");
  fixture_ = [](shell::Settings& s) { s.IndexDefault = "index.html"; };
  std::filesystem::create_directories(root_);
}

void DynamicPageTest::TearDown() {
  // The producers are process-wide, so they are reset here to keep them from the next test.
  server::Producers() = server::ContentProducers();
  ServerTest::TearDown();
}

void DynamicPageTest::File(const std::string& name, const std::string& bytes) {
  testsupport::WriteFile(root_ + "/" + name, bytes);
  // The time is set after the write, which would otherwise replace it with the current time.
  SetDocumentTime(root_ + "/" + name);
}

// Leaves CgiOn and UseISAPI to the caller.
void DynamicPageTest::CgiFolder(shell::Settings& s, const char* extension, DWORD attrs) const {
  s.NoRemoteHost = 1;
  s.CGIAliasCount = 1;
  s.CGIAliasNames = {"/cgi-bin"};
  s.CGIAliasDirs = {root_ + "/cgi-bin"};
  s.CGIAliasEnabled = {1};
  s.ProgsCount = 1;
  s.ProgsNames = {extension};
  s.ProgsPrograms = {"--self--"};
  s.ProgsAttrs = {attrs};
}

std::string DynamicPageTest::AccessLog() const { return testsupport::ReadFile(Path("access.log")); }

}  // namespace servertest
