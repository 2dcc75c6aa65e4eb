// The proxy library's cache files: the names UseCacheFile gives (never outside CacheRoot's
// scheme folders, never a journal or index name, whatever the URL holds), its answers for a
// missing file, a file and a folder, and MakeCacheFile's first and later blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "libs/torlan/cache_part_names.h"
#include "libs/torlan/torlan_api.h"
#include "platform/win32/dynamic_library.h"
#include "sandbox.h"

namespace {

class TorlanCacheTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    library_ = LoadLibrary(torlan::kLibraryName);
    ASSERT_NE(library_, nullptr);
    use_ = win32::GetProcAddressAs<torlan::UseCacheFileFn>(library_, "UseCacheFile");
    make_ = win32::GetProcAddressAs<torlan::MakeCacheFileFn>(library_, "MakeCacheFile");
    setLog_ = win32::GetProcAddressAs<torlan::SetCacheLogFileFn>(library_, "setCacheLogFile");
    ASSERT_TRUE(use_ != nullptr && make_ != nullptr && setLog_ != nullptr);
    root_ = Path("cache");
    ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
  }
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
    SandboxedTest::TearDown();
  }

  // UseCacheFile's answer and the name relative to the root ("" when none).
  std::pair<int, std::string> Use(const std::string& request, DWORD method = 0,
                                  const char* scheme = "http") {
    char name[torlan::kCacheNameSize];
    std::memset(name, 'x', sizeof name);
    const int result = use_(request.c_str(), root_.c_str(), name, scheme, method);
    std::string full(name);
    if (full.rfind(root_ + "/", 0) == 0) full.erase(0, root_.size() + 1);
    return {result, full};
  }
  void Make(const std::string& name, const std::string& block, bool first,
            const char* reason = "Create") {
    int length = static_cast<int>(block.size());
    make_(block.data(), root_.c_str(), (root_ + "/" + name).c_str(), first ? 1 : 0, &length,
          reason);
  }

  HMODULE library_ = nullptr;
  torlan::UseCacheFileFn use_ = nullptr;
  torlan::MakeCacheFileFn make_ = nullptr;
  torlan::SetCacheLogFileFn setLog_ = nullptr;
  std::string root_;
};

TEST_F(TorlanCacheTest, NamesStayBelowTheSchemeFolderAndNeverNameTheIndexOrJournal) {
  struct Case {
    const char* request;
    DWORD method;
    int result;
    const char* name;
  } cases[] = {
      {"GET http://www.Example.com/a/b.html HTTP/1.1\r\n\r\n", 0, 0, "http/www.example.com/a/b.html"},
      {"HEAD http://www.example.com/a/b.html HTTP/1.0\r\n", 1, 0, "http/www/example/com/a/b.html"},
      {"GET http://h:8080/ HTTP/1.1", 0, 0, "http/h%3a8080/%index"},
      {"GET http://h:80 HTTP/1.1", 0, 0, "http/h/%index"},
      {"GET http://h/d/ HTTP/1.1", 0, 0, "http/h/d/%index"},
      {"GET http://h/%index HTTP/1.1", 0, 0, "http/h/%25index"},
      {"GET http://h/a%2fb HTTP/1.1", 0, 0, "http/h/a%2Fb"},
      {"GET http://h/a%2Fb HTTP/1.1", 0, 0, "http/h/a%2Fb"},
      {"GET http://h/%41%42 HTTP/1.1", 0, 0, "http/h/AB"},
      {"GET http://h/a#frag HTTP/1.1", 0, 0, "http/h/a"},
      {"GET http://h/../../etc/passwd HTTP/1.1", 0, 0, "http/h/%2E./%2E./etc/passwd"},
      {"GET http://h/%2e%2e/x HTTP/1.1", 0, 0, "http/h/%2E./x"},
      {"GET http://h/./x HTTP/1.1", 0, 0, "http/h/%2E/x"},
      {"GET http://h/.cachefiles HTTP/1.1", 0, 0, "http/h/%2Ecachefiles"},
      {"GET http://h/.modified HTTP/1.1", 0, 0, "http/h/%2Emodified"},
      {"GET http://h/a%00b HTTP/1.1", 0, 0, "http/h/a%00b"},
      {"GET http://h/a\\b HTTP/1.1", 0, 0, "http/h/a%5Cb"},
      {"GET http://h/%E6%97%A5 HTTP/1.1", 0, 0, "http/h/%E6%97%A5"},
      {"GET http://h/con HTTP/1.1", 0, 0, "http/h/con"},
      {"GET ftp://h/pub/a.txt HTTP/1.1", 0, -1, ""},
      {"POST http://h/a HTTP/1.1", 0, -1, ""},
      {"PUT http://h/a HTTP/1.1", 0, -1, ""},
      {"OPTIONS http://h/a HTTP/1.1", 0, -1, ""},
      {"GET http://h/a?x=1 HTTP/1.1", 0, -1, ""},
      {"GET http://user:pw@h/a HTTP/1.1", 0, -1, ""},
      {"GET http://../a HTTP/1.1", 0, -1, ""},
      {"GET http://.../a HTTP/1.1", 0, -1, ""},
      {"GET http://.h/a HTTP/1.1", 0, -1, ""},
      {"GET http://a..b/x HTTP/1.1", 1, -1, ""},
      {"GET http://a/b/x HTTP/1.1", 0, 0, "http/a/b/x"},
      {"GET http://h%2f/x HTTP/1.1", 0, -1, ""},
      {"GET http://h_x/x HTTP/1.1", 0, -1, ""},
      {"GET http:///x HTTP/1.1", 0, -1, ""},
      {"GET http://[::1]/x HTTP/1.1", 0, -1, ""},
      {"GET http://h:99999/x HTTP/1.1", 0, -1, ""},
      {"GET http://h//x HTTP/1.1", 0, -1, ""},
      {"GET /x HTTP/1.1", 0, -1, ""},
  };
  for (const Case& c : cases) {
    const auto [result, name] = Use(c.request, c.method);
    EXPECT_EQ(result, c.result) << c.request;
    EXPECT_EQ(name, c.name) << c.request;
  }
  // An ftp:// URL in its own scheme folder, the ftp port the standard one.
  EXPECT_EQ(Use("GET ftp://h:21/pub/a.txt HTTP/1.1", 0, "ftp"),
            (std::pair<int, std::string>{0, "ftp/h/pub/a.txt"}));
  // Over-long: a segment of 256 bytes, and a whole name past the 1024-byte buffer.
  EXPECT_EQ(Use("GET http://h/" + std::string(256, 'a') + " HTTP/1.1").first, -1);
  std::string deep = "GET http://h";
  for (int i = 0; i < 60; ++i) deep += "/" + std::string(20, 'a');
  EXPECT_EQ(Use(deep + " HTTP/1.1").first, -1);
  // Escaping can make a short segment long.
  std::string escapes;
  for (int i = 0; i < 90; ++i) escapes += "%FF";
  EXPECT_EQ(Use("GET http://h/" + escapes + " HTTP/1.1").first, -1);
}

TEST_F(TorlanCacheTest, AnswersForAMissingFileAFileAndAFolder) {
  EXPECT_EQ(Use("GET http://h/d/x HTTP/1.1").first, torlan::kNotCached);
  Make("http/h/d/x", "HTTP/1.0 200 OK\r\n\r\nbody", true);
  EXPECT_EQ(Use("GET http://h/d/x HTTP/1.1").first, torlan::kCached);
  EXPECT_EQ(Use("GET http://h/d HTTP/1.1"), (std::pair<int, std::string>{2, "http/h/d"}));
  // Something the cache never makes where a file would be.
  ASSERT_EQ(symlink("/etc/passwd", (root_ + "/http/h/link").c_str()), 0);
  EXPECT_EQ(Use("GET http://h/link HTTP/1.1"), (std::pair<int, std::string>{-1, ""}));
}

TEST_F(TorlanCacheTest, FirstBlockStartsTheFileLaterBlocksAppendButNeverCreate) {
  const std::string log = Path("cache.log");
  setLog_(nullptr, log.c_str());
  Make("http/h/a/b", "HTTP/1.0 200 OK\r\n\r\nold old old", true);
  Make("http/h/a/b", "HTTP/1.0 200 OK\r\n\r\n", true, "Expires(Default)");
  Make("http/h/a/b", "new", false);
  EXPECT_EQ(testsupport::ReadFile(root_ + "/http/h/a/b"), "HTTP/1.0 200 OK\r\n\r\nnew");
  struct stat info;
  ASSERT_EQ(stat((root_ + "/http/h/a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A later block of a file that was deleted (pruned) makes no headless tail.
  Make("http/h/gone", "tail", false);
  EXPECT_NE(access((root_ + "/http/h/gone").c_str(), F_OK), 0);
  EXPECT_EQ(testsupport::ReadFile(log), " Create: " + root_ + "/http/h/a/b\r\n Expires(Default): " +
                                            root_ + "/http/h/a/b\r\n");
  // Names UseCacheFile never gives are not written: outside the root, the journal, a folder.
  Make("../escape", "x", true);
  Make("http/h/../../escape", "x", true);
  Make(".modified", "x", true);
  Make("http/h/.cachefiles", "x", true);
  Make("http/h/a", "x", true);
  EXPECT_NE(access(Path("escape").c_str(), F_OK), 0);
  EXPECT_NE(access((root_ + "/escape").c_str(), F_OK), 0);
  EXPECT_NE(access((root_ + "/.modified").c_str(), F_OK), 0);
  EXPECT_NE(access((root_ + "/http/h/.cachefiles").c_str(), F_OK), 0);
  EXPECT_EQ(testsupport::ReadFile(root_ + "/http/h/a/b"), "HTTP/1.0 200 OK\r\n\r\nnew");
  setLog_(nullptr, nullptr);
}

// A part name keeps a copy aside until the program renames it: its first block leaves the old
// copy in place, and the log names the copy it becomes.
TEST_F(TorlanCacheTest, APartNameIsWrittenAsideAndLoggedAsItsCopy) {
  const std::string log = Path("cache.log");
  setLog_(nullptr, log.c_str());
  Make("http/h/a", "HTTP/1.0 200 OK\r\n\r\nold", true);
  const std::string part = torlan::CachePartName("http/h/a", 77, 5);
  EXPECT_EQ(part, "http/h/.~4d-5~a");
  EXPECT_EQ(torlan::CacheFinalName(root_ + "/" + part), root_ + "/http/h/a");
  EXPECT_EQ(Use("GET http://h/.~4d-5~a HTTP/1.1").second, "http/h/%2E~4d-5~a") << "never given";
  Make(part, "HTTP/1.0 200 OK\r\n\r\n", true);
  Make(part, "new", false);
  EXPECT_EQ(testsupport::ReadFile(root_ + "/http/h/a"), "HTTP/1.0 200 OK\r\n\r\nold");
  EXPECT_EQ(testsupport::ReadFile(root_ + "/" + part), "HTTP/1.0 200 OK\r\n\r\nnew");
  EXPECT_EQ(testsupport::ReadFile(log), " Create: " + root_ + "/http/h/a\r\n Create: " + root_ + "/http/h/a\r\n");
  // A part name of a name UseCacheFile would not give is not written either.
  Make(torlan::CachePartName("http/h/../x", 77, 6), "x", true);
  Make(torlan::CachePartName("http/.cachefiles", 77, 7), "x", true);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/http/.~4d-7~.cachefiles"));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/http/h/.~4d-6~x"));
  setLog_(nullptr, nullptr);
}

}  // namespace
