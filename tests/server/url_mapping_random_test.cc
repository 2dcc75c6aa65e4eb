// Generated request paths (fixed seed) full of %XX forms, backslashes, "..", "//", "/./", blanks,
// overlong UTF-8 and Shift_JIS characters whose second byte is 0x5C, run through the request
// handler's order of calls with every character-code conversion it may try. No accepted path may
// leave the folder that its prefix chose, every accepted path has one spelling, and the file
// path maps back to a URL that maps to the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "http_text/text_codes.h"
#include "server/url_decoding.h"
#include "server/url_mapping.h"
#include "url_fixture.h"

namespace server {
namespace {

const std::vector<std::string> kSeparators = {"/", "//", "/./", "/../", "\\", "%2f", "%5c", "%5C"};
// The names that choose a folder, often put first so that what follows them is tried.
const std::vector<std::string> kPrefixes = {"docs", "cgi-bin", "~ann", "~bob", "scripts",
                                            "hidden", "empty"};
const std::vector<std::string> kPieces = {
    "a", "docs", "cgi-bin", "~ann", "~bob", "scripts", "pub", "x.html", "con", "aux.txt", "x.",
    "~", "hidden", "empty", ".", "..", "...", "%2e", "%2E%2e", ".%2e", "%252e", "%", "%2", "%00",
    "%25", "%%", "%g", " ", "%20", " old", "%20x",
    // Shift_JIS: trail byte 0x5C (表, ソ, 能), a 0x5C after a whole character, lone lead bytes
    "\x95\x5C", "%95%5C", "%95\\", "\x83\x5C", "\x94\x5C", "\x81\x81\\", "\x81", "\x81\x7E",
    // overlong UTF-8 '.', '/' and backslash (a conversion makes real ones of them), UTF-8, EUC-JP
    "%C0%AE", "%C0%AF", "%C1%9C", "%E8%A1%A8", "\xE8\xA1\xA8", "%A4%A2", "%8E%B1"};

std::vector<std::string> Segments(std::string_view path, bool* escaped) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string segment(path.substr(start, end - start));
    if (segment == "..") {
      if (out.empty()) {
        *escaped = true;
      } else {
        out.pop_back();
      }
    } else if (!segment.empty() && segment != ".") {
      out.push_back(segment);
    }
    start = end + 1;
  }
  return out;
}

bool HasDotSpelling(std::string_view url) {
  return url.find("//") != std::string_view::npos || url.find("/./") != std::string_view::npos ||
         url.find("/../") != std::string_view::npos || url.ends_with("/.") ||
         url.ends_with("/..");
}

class UrlMappingRandom : public ::testing::Test {
 protected:
  void SetUp() override {
    servertest::FillMappingSettings(s);
    // The folder each prefix chooses, per host.
    roots[{-1, ""}] = "/srv/www";
    roots[{-1, "/~ann"}] = "/srv/www/ann/public_html";
    roots[{-1, "/cgi-bin"}] = "/srv/cgi";
    roots[{-1, "/docs"}] = "/srv/manual";
    roots[{0, ""}] = "/srv/v";
    roots[{0, "/~bob"}] = "/srv/v/bob/pub";
    roots[{0, "/scripts"}] = "/srv/v-cgi";
    roots[{0, "/docs"}] = "/srv/v-manual";
  }

  std::string Generate() {
    std::string url = pick(10) == 0 ? kPieces[pick(kPieces.size())] : "/";
    if (pick(2) == 0) url += kPrefixes[pick(kPrefixes.size())];
    for (std::size_t n = 1 + pick(14); n > 0; --n) {
      url += pick(3) == 0 ? kSeparators[pick(kSeparators.size())] : kPieces[pick(kPieces.size())];
    }
    return url;
  }

  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  }

  // A URL that ResolveDotSegments accepted (all that a MOVE destination passes) stays under
  // the folder it chose; one that passes every check also has one spelling, and its file maps
  // back to a URL of the same file.
  void CheckMapped(const std::string& raw, const std::string& url, int host, bool allChecks) {
    std::string path;
    std::string prefix;
    ASSERT_NE(MapUrlToPath(url, path, &prefix, s, host), std::string::npos) << "raw " << raw;
    auto root = roots.find({host, prefix});
    ASSERT_NE(root, roots.end()) << "raw " << raw << " prefix " << prefix;
    bool escaped = false;
    const std::vector<std::string> rootSegments = Segments(root->second, &escaped);
    const std::vector<std::string> pathSegments = Segments(path, &escaped);
    ASSERT_FALSE(escaped) << "raw " << raw << " maps to " << path;
    ASSERT_GE(pathSegments.size(), rootSegments.size()) << "raw " << raw << " maps to " << path;
    ASSERT_TRUE(std::equal(rootSegments.begin(), rootSegments.end(), pathSegments.begin()))
        << "raw " << raw << " maps to " << path << " outside " << root->second;
    if (!allChecks) return;

    ++accepted;
    ++byRoot[root->second];
    ASSERT_FALSE(HasDotSpelling(url)) << "raw " << raw << " accepted as " << url;
    ASSERT_FALSE(HasDotSpelling(path)) << "raw " << raw << " maps to " << path;
    if (path.find(' ') != std::string::npos) return;  // the reverse also ends folders at a blank
    std::string back;
    std::string again;
    ASSERT_NE(MapPathToUrl(path, back, nullptr, s, host), std::string::npos) << "path " << path;
    MapUrlToPath(back, again, nullptr, s, host);
    ASSERT_EQ(again, path) << "raw " << raw << " back as " << back;
  }

  shell::Settings s;
  std::map<std::pair<int, std::string>, std::string> roots;
  std::mt19937 rng{20240611};
  int accepted = 0;
  std::map<std::string, int> byRoot;
};

TEST_F(UrlMappingRandom, AcceptedPathsStayUnderTheirRoot) {
  constexpr int kUrls = 20000;
  for (bool japanese : {true, false}) {
    servertest::ScopedJapaneseSystem system(japanese);
    for (int i = 0; i < kUrls; ++i) {
      const int host = i % 2 == 0 ? -1 : 0;
      const std::string raw = Generate();
      if (!IsOriginFormPath(raw)) continue;
      std::string decoded = raw;
      DecodeUrl(decoded);
      if (DetectCharset(decoded) == 0) continue;
      // The handler serves one reading and may retry the others: every one must be safe.
      for (std::string url : {decoded, http_text::Utf8ToSjis(decoded, kUrlCapacity),
                              http_text::EucToSjis(decoded)}) {
        if (!ResolveDotSegments(url)) continue;
        CheckMapped(raw, url, host, !HasDeviceName(url) && !HasTrailingDot(url));
        if (HasFatalFailure()) return;
      }
    }
  }
  // The generator must reach every folder, or the test proves little.
  EXPECT_GT(accepted, kUrls / 2);
  for (const auto& [key, folder] : roots) EXPECT_GT(byRoot[folder], 50) << folder;
}

}  // namespace
}  // namespace server
