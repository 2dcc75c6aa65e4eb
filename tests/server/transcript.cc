// The transcript of transcript.h.
#include "transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "raw_peer.h"
#include "sandbox.h"

namespace servertest {
namespace {

const char* TranscriptPath() { return std::getenv("VONDREL_TRANSCRIPT"); }

// Gives "Suite.Name" for the running test. gtest has no current test outside a test body and its
// fixture, hence the null case.
std::string TestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? "(no test)" : std::string(info->test_suite_name()) + "." + info->name();
}

// Resumes after the inserted text, so a replacement that contains `what` is not replaced again. An
// empty `what` would match at every position and the loop might never end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
}

// Applies the rules in list order, each to the result of the one before, so a later pattern may
// rely on an earlier mask. The patterns are compiled once, on the first call.
std::string Mask(std::string text) {
  static const std::vector<std::pair<std::regex, std::string>> kRules = [] {
    std::vector<std::pair<std::regex, std::string>> rules;
    auto add = [&](const char* pattern, const char* with) {
      rules.emplace_back(std::regex(pattern, std::regex::ECMAScript | std::regex::multiline), with);
    };
    // HTTP dates, common-log dates, ctime stamps.
    add(R"([A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT)", "<date>");
    add(R"(\[\d\d/[A-Z][a-z]{2}/\d{4}[: ]\d\d:\d\d:\d\d [+-]\d{4}\])", "[<date>]");
    add(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})", "<stamp>");
    // Entity tags (time and size) and the boundaries made of the time and the slot.
    add(R"("[0-9a-f]{6,}-[0-9a-f]+")", "\"<etag>\"");
    add(R"(boundary=\d+)", "boundary=<b>");
    // $1 keeps the closing dashes: "--1234567890--" becomes "--<b>--", while a separator without
    // them becomes "--<b>".
    add(R"(--\d{9,}(--)?)", "--<b>$1");
    // Thread ids and the numbers of sockets.
    add(R"(ID ?= ?\d+)", "ID=<id>");
    add(R"(socket ?= ?\d+)", "socket=<s>");
    add(R"(s=\d+:)", "s=<s>:");
    add(R"(([A-Za-z0-9.\-]):\d{4,5}\b)", "$1:<port>");
    // Which slot serves a connection, and whether the stop found one still open, depend on
    // timing.
    add(R"(Thread \d+)", "Thread <n>");
    // Drops the whole line with its line end, since its mere presence varies. It must follow the
    // ctime rule, which produces the "<stamp>" matched here.
    add(R"((<stamp> )?conn\[\d+\]->bPersistent set false\r?\n)", "");
    return rules;
  }();
  for (const auto& [pattern, with] : kRules) text = std::regex_replace(text, pattern, with);
  return text;
}

void Append(const std::string& record) {
  // Binary mode keeps the recorded line ends as they are. The path must not be null, so callers
  // check TranscriptOn() first.
  std::ofstream out(TranscriptPath(), std::ios::binary | std::ios::app);
  out.write(record.data(), static_cast<std::streamsize>(record.size()));
}

// Every raw client of a test program that links the transcript reports to it.
const bool installed = [] {
  if (TranscriptPath() != nullptr) SetExchangeRecorder(&RecordExchange);
  return true;
}();

}  // namespace

bool TranscriptOn() { return TranscriptPath() != nullptr; }

void RecordExchange(std::uint16_t port, const std::string& exchange) {
  if (!TranscriptOn()) return;
  std::string text = exchange;
  // Masks the known port wherever it follows a colon, including places where Mask's stricter port
  // rule would not match.
  ReplaceAll(text, ":" + std::to_string(port), ":<port>");
  Append("==== " + TestName() + " exchange\n" + Mask(text) + "\n");
}

void RecordLogs(const std::string& sandbox) {
  if (!TranscriptOn() || sandbox.empty()) return;
  std::vector<std::filesystem::path> logs;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(sandbox, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".log") logs.push_back(it->path());
  }
  // Directory iteration has no specified order; sorting makes two transcripts list the logs alike.
  std::sort(logs.begin(), logs.end());
  for (const auto& path : logs) {
    std::string text = testsupport::ReadFile(path.string());
    ReplaceAll(text, sandbox, "<sandbox>");
    std::string name = path.string();
    ReplaceAll(name, sandbox, "<sandbox>");
    Append("==== " + TestName() + " log " + name + "\n" + Mask(text) + "\n");
  }
}

}  // namespace servertest
