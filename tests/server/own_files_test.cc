// The server's own files through the running server: with every log in the document root (as a
// new profile has them), the store and the runtime folder reached through aliases, no spelling,
// link or alias of one of them is served, written, deleted or moved, while the documents beside
// them are; and the start's warning about a document root that holds the logs. Then the set
// itself: a log not made yet, a new set after the paths change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "http_answer.h"
#include "plain_server.h"
#include "platform/win32/runtime_dir.h"
#include "platform/win32/sys.h"
#include "raw_peer.h"
#include "sandbox.h"
#include "server/own_files.h"
#include "server_fixture.h"
#include "shell/auth_rows.h"
#include "url_fixture.h"

namespace servertest {
namespace {

namespace fs = std::filesystem;

// "alice:wonder" in base64.
constexpr char kAlice[] = "Authorization: Basic YWxpY2U6d29uZGVy\r\n";

// The default file names of the logs, each under the document root in a new profile.
const std::vector<std::string> kLogNames = {
    "marlid.log", "proxy.log",   "errors.log", "cache.log", "gateway.log", "referer.log",
    "ua.log",     "process.log", "isapi.log",  "trace.log", "ras.log",     "socks.log"};

class OwnFilesTest : public ServerTest, public testsupport::PlainServer {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    port_ = FreePort();
    root_ = Path("www");
    // The logs where a new profile puts them; /conf and /run reach the store's and the runtime
    // folder; alice may write everywhere.
    fixture_ = [this](shell::Settings& s) {
      s.Log = 1;
      s.ErrorLog = 1;
      std::string* const paths[] = {&s.LogPathCommon,  &s.LogPathProxy, &s.LogPathErrors,
                                    &s.CacheLogFile,   &s.LogPathGateway, &s.LogPathReferer,
                                    &s.LogPathUa,      &s.LogPathProcess, &s.LogPathISAPI,
                                    &s.LogPathTrace,   &s.LogPathRAS,   &s.LogPathSocks};
      for (std::size_t i = 0; i < kLogNames.size(); ++i) *paths[i] = root_ + "/" + kLogNames[i];
      AddAlias(s, " /conf", dir());
      AddAlias(s, " /run", run_);
      s.ACL = 1;
      s.PasswdRows = {shell::UserRow("alice", shell::HashPassword("wonder", "ab"))};
      s.HTPasswdRows = {"*Site:/:alice"};
    };
    fs::create_directories(root_ + "/sub");
    fs::create_directories(root_ + "/upload");
    testsupport::WriteFile(root_ + "/hello.txt", "hello\n");
    testsupport::WriteFile(root_ + "/marlid.txt", "a document named like a log\n");
    testsupport::WriteFile(root_ + "/marlid.old.log", "a document named like a log\n");
    for (const std::string& name : kLogNames) {
      if (name != "trace.log") testsupport::WriteFile(root_ + "/" + name, "SECRET " + name + "\n");
    }
    // Copies that rotation made, and other ways to the same files.
    for (const char* name : {"marlid.20261216.log", "errors.202612.03.log", "socks.20261216.log"}) {
      testsupport::WriteFile(root_ + "/" + name, std::string("SECRET ") + name + "\n");
    }
    fs::create_symlink(root_ + "/errors.log", root_ + "/innocent.txt");
    fs::create_directory_symlink(root_, root_ + "/again");
    fs::create_hard_link(root_ + "/ua.log", root_ + "/sub/agents.txt");
    // The store lies in the sandbox, as does the runtime folder (sandbox.h).
    ASSERT_TRUE(fs::exists(HklmPath()));
    testsupport::WriteFile(Path("beside-the-store.txt"), "a document beside the store\n");
    const std::optional<std::string> run = win32::RuntimeDirectory();
    ASSERT_TRUE(run);
    run_ = *run;
    testsupport::WriteFile(run_ + "/some.lock", "SECRET lock\n");
    fs::create_directories(run_ + "/tmp.1");
    testsupport::WriteFile(run_ + "/tmp.1/stdin.tmp", "SECRET body of another process\n");
  }

  std::string Ask(const std::string& method, const std::string& url, const std::string& lines = "",
                  const std::string& body = "") {
    std::string request = method + " " + url + " HTTP/1.0\r\n" + kAlice + lines;
    if (!body.empty() || method == "PUT") {
      request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return ExchangeWith(port_, request + "\r\n" + body);
  }

  std::string run_;
};

TEST_F(OwnFilesTest, NoSpellingOfAnOwnFileIsServed) {
  std::vector<std::string> refused;
  for (const std::string& name : kLogNames) {
    if (name != "trace.log") refused.push_back("/" + name);  // not made yet: not found
  }
  const std::vector<std::string> spellings = {
      "/./marlid.log",         "/%6darlid.log",         "/marlid%2elog",
      "/sub/../marlid.log",    "//marlid.log",          "/again/marlid.log",
      "/again/sub/../referer.log", "/innocent.txt",     "/sub/agents.txt",
      "/marlid.20261216.log",  "/errors.202612.03.log", "/socks.20261216.log",
      "/conf/hklm.reg",        "/conf/hklm.reg.lock",   "/conf/www/marlid.log",
      "/run/some.lock",        "/run/tmp.1/stdin.tmp"};
  refused.insert(refused.end(), spellings.begin(), spellings.end());
  RunServer([&](Session& session) {
    session.Restart(Plain());
    for (const std::string& url : refused) {
      for (const char* method : {"GET", "HEAD"}) {
        SCOPED_TRACE(std::string(method) + " " + url);
        const std::string answer = Ask(method, url);
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 403 Forbidden") << answer;
        EXPECT_EQ(answer.find("SECRET"), std::string::npos);
        EXPECT_EQ(answer.find("HKEY_LOCAL_MACHINE"), std::string::npos) << "no line of the store";
        if (std::string(method) == "GET") {
          EXPECT_NE(answer.find("Your access to the document not allowed"), std::string::npos);
        }
      }
    }
    // The documents beside them.
    for (const char* url : {"/hello.txt", "/marlid.txt", "/marlid.old.log", "/again/hello.txt",
                            "/conf/beside-the-store.txt"}) {
      SCOPED_TRACE(url);
      const std::string answer = Ask("GET", url);
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows") << answer;
      EXPECT_FALSE(BodyOf(answer).empty());
    }
    // Names that are no file on a file system that tells letter case apart are not found.
    for (const char* url : {"/MARLID.LOG", "/conf/HKLM.reg", "/trace.log", "/run/nothing-yet"}) {
      SCOPED_TRACE(url);
      EXPECT_EQ(StatusLine(Ask("GET", url)), "HTTP/1.1 404 Not Found");
    }
  });
}

TEST_F(OwnFilesTest, NoOwnFileIsWrittenDeletedOrMoved) {
  testsupport::WriteFile(root_ + "/mine.txt", "mine\n");
  RunServer([&](Session& session) {
    session.Restart(Plain());
    struct Case {
      std::string method, url, newUri;
    };
    const std::vector<Case> cases = {
        {"PUT", "/marlid.log", ""},          {"PUT", "/trace.log", ""},
        {"PUT", "/TRACE.LOG", ""},           {"PUT", "/marlid.20261217.log", ""},
        {"PUT", "/innocent.txt", ""},        {"PUT", "/conf/hklm.reg", ""},
        {"PUT", "/conf/hklm.reg.tmp", ""},   {"PUT", "/run/new.lock", ""},
        {"DELETE", "/errors.log", ""},       {"DELETE", "/marlid.20261216.log", ""},
        {"DELETE", "/conf/hklm.reg", ""},    {"DELETE", "/run/some.lock", ""},
        {"DELETE", "/sub/agents.txt", ""},   {"MOVE", "/marlid.log", "/stolen.txt"},
        {"MOVE", "/conf/hklm.reg", "/stolen.txt"},
        {"MOVE", "/mine.txt", "/referer.log"},
        {"MOVE", "/mine.txt", "/trace.log"},
        {"MOVE", "/mine.txt", "http://127.0.0.1/again/Proxy.log"},
        {"MOVE", "/mine.txt", "/conf/hklm.reg"},
        {"MOVE", "/mine.txt", "/run/mine.txt"},
        {"MOVE", "/mine.txt", "/errors.20261218.log"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.method + " " + c.url + " " + c.newUri);
      const std::string lines =
          c.newUri.empty() ? "" : "Host: 127.0.0.1\r\nNew-Uri: " + c.newUri + "\r\n";
      const std::string body = c.method == "PUT" ? "OVERWRITTEN" : "";
      const std::string answer = Ask(c.method, c.url, lines, body);
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 403 Forbidden") << answer;
    }
    for (const std::string& name : kLogNames) {
      const std::string text = testsupport::ReadFile(root_ + "/" + name);
      EXPECT_EQ(text.find("OVERWRITTEN"), std::string::npos) << name;
      if (name != "trace.log" && name != "marlid.log" && name != "errors.log") {
        EXPECT_EQ(text, "SECRET " + name + "\n") << name;
      }
    }
    EXPECT_FALSE(fs::exists(root_ + "/trace.log")) << "a log not made yet is not made by a PUT";
    EXPECT_FALSE(fs::exists(root_ + "/marlid.20261217.log"));
    EXPECT_FALSE(fs::exists(root_ + "/errors.20261218.log"));
    EXPECT_FALSE(fs::exists(root_ + "/stolen.txt"));
    EXPECT_FALSE(fs::exists(run_ + "/new.lock"));
    EXPECT_FALSE(fs::exists(run_ + "/mine.txt"));
    EXPECT_TRUE(fs::exists(root_ + "/marlid.20261216.log"));
    EXPECT_TRUE(fs::exists(run_ + "/some.lock"));
    EXPECT_TRUE(fs::exists(root_ + "/sub/agents.txt"));
    EXPECT_EQ(testsupport::ReadFile(root_ + "/mine.txt"), "mine\n");
    EXPECT_TRUE(testsupport::ReadFile(root_ + "/errors.log").starts_with("SECRET errors.log"));
    EXPECT_EQ(testsupport::ReadFile(HklmPath()).find("OVERWRITTEN"), std::string::npos);
    // Documents are still written, deleted and moved.
    EXPECT_EQ(StatusLine(Ask("PUT", "/upload/new.txt", "", "new\n")), "HTTP/1.1 200 OK");
    const std::string move = "Host: 127.0.0.1\r\nNew-Uri: /upload/moved.txt\r\n";
    EXPECT_EQ(StatusLine(Ask("MOVE", "/upload/new.txt", move)), "HTTP/1.1 200 OK");
    EXPECT_EQ(testsupport::ReadFile(root_ + "/upload/moved.txt"), "new\n");
    EXPECT_EQ(StatusLine(Ask("DELETE", "/upload/moved.txt")), "HTTP/1.1 200 OK");
    EXPECT_FALSE(fs::exists(root_ + "/upload/moved.txt"));
  });
}

TEST_F(OwnFilesTest, ADocumentRootHoldingTheLogsIsWarnedAboutAtStart) {
  const std::string warning = "Warning: DocumentRoot " + Path("www") +
                              " holds the server's logs; requests for them get 403\r\n";
  RunServer([&](Session& session) {
    session.Restart(Plain());
    const std::string withLogs = testsupport::ReadFile(root_ + "/errors.log");
    EXPECT_NE(withLogs.find(warning), std::string::npos) << withLogs;
    // The logs elsewhere: no warning, and a file named like a log in the root is a document.
    session.Restart([&](shell::Settings& s) {
      Plain()(s);
      s.LogPathCommon = Path("logs/marlid.log");
      s.LogPathErrors = Path("errors.log");
      s.CacheLogFile = s.LogPathGateway = s.LogPathReferer = s.LogPathUa = s.LogPathProcess =
          s.LogPathISAPI = s.LogPathTrace = s.LogPathRAS = s.LogPathSocks = s.LogPathProxy =
              Path("logs/other.log");
    });
    EXPECT_EQ(session.ErrorLog().find("holds the server's logs"), std::string::npos)
        << session.ErrorLog();
    const std::string answer = Ask("GET", "/marlid.log");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows") << answer;
  });
}

// ---- The set of own files --------------------------------------------------------------------

int looks = 0;
int CountedLstat(const char* path, struct stat* st) {
  ++looks;
  return win32::sys::kLibc.lstat(path, st);
}
int CountedStat(const char* path, struct stat* st) {
  ++looks;
  return win32::sys::kLibc.stat(path, st);
}

TEST_F(OwnFilesTest, TheSetFollowsThePathsItWasMadeFrom) {
  shell::Settings s;
  fs::create_directories(Path("logs"));
  s.LogPathCommon = Path("logs/access");
  s.LogPathTrace = Path("logs/not-made-yet.log");
  s.LogPathErrors = Path("logs/link.log");
  s.LogPathUa = Path("logs/ua.log");
  fs::create_symlink(Path("elsewhere.log"), Path("logs/link.log"));
  testsupport::WriteFile(Path("logs/ua.log"), "x");
  fs::create_hard_link(Path("logs/ua.log"), Path("www/agents.txt"));
  fs::create_symlink(Path("logs/access"), Path("www/access.txt"));
  testsupport::WriteFile(Path("logs/readme.txt"), "x");
  // The runtime folder on the sandbox's device, then on another one where there is one: a file
  // elsewhere is then told apart by its name alone.
  std::vector<std::string> runs = {Path("run")};
  const std::string shm = "/dev/shm/" + fs::path(dir()).filename().string();
  if (fs::is_directory("/dev/shm")) runs.push_back(shm);
  for (const std::string& run : runs) {
    SCOPED_TRACE(run);
    fs::create_directories(run + "/tmp.7");
    fs::create_directories(run + "/other");
    testsupport::WriteFile(run + "/tmp.7/anything", "x");
    testsupport::WriteFile(run + "/other/anything", "x");
    setenv("VONDREL_RUN", run.c_str(), 1);
    std::shared_ptr<const server::OwnFiles> own = server::OwnFiles::Resolve(s);
    struct Row {
      std::string path;
      bool own;
    } rows[] = {
        {Path("logs/access"), true},
        {Path("logs/ACCESS"), true},                  // letter case never tells files apart
        {Path("logs/access.20261216"), true},         // a name without '.' gets the date appended
        {Path("logs/access.202612.07"), true},
        {Path("logs/access.2026"), true},
        {Path("logs/access.12"), false},              // no date
        {Path("logs/access.x20261216"), false},
        {Path("logs/not-made-yet.log"), true},
        {Path("logs/not-made-yet.20261216.01.log"), true},
        {Path("logs/not-made-yet.20261216.1.log"), false},
        {Path("logs/not-made-yet.20261216.log.gz"), false},
        {Path("logs/readme.txt"), false},
        {Path("elsewhere.log"), true},                // where the link writes
        {Path("elsewhere.20261216.log"), false},      // rotation renames the link, not its target
        {Path("logs/link.20261216.log"), true},
        {Path("www/agents.txt"), true},               // another name of the user-agent log
        {Path("www/access.txt"), true},               // a link to the access log
        {Path("www/hello.txt"), false},
        {Path("logs/other.log"), false},
        {Path("logs"), false},
        {HklmPath(), true},
        {HklmPath() + ".lock", true},
        {Path("hklm.reg.old"), false},
        {run, true},
        {run + "/anything", true},
        {run + "/tmp.7/anything", true},              // a process's temporary folder
        {run + "/other/anything", false},
        {Path("nowhere/access"), false},
    };
    for (const Row& row : rows) EXPECT_EQ(own->Holds(row.path), row.own) << row.path;
    // What a document costs: one look at it, and one at its folder on the runtime folder's
    // device only.
    const bool runHere = run == Path("run");
    for (const char* document : {"www/hello.txt", "logs/readme.txt"}) {
      looks = 0;
      win32::sys::ScopedSysCall<&win32::sys::Table::lstat> countLstat(CountedLstat);
      win32::sys::ScopedSysCall<&win32::sys::Table::stat> countStat(CountedStat);
      EXPECT_FALSE(own->Holds(Path(document)));
      EXPECT_EQ(looks, runHere ? 2 : 1) << document;
    }
  }
  setenv("VONDREL_RUN", Path("run").c_str(), 1);
  fs::remove_all(shm);
  // The paths change (as the Log page changes them): a new set knows the new ones only.
  s.LogPathCommon = Path("logs/new.log");
  std::shared_ptr<const server::OwnFiles> own = server::OwnFiles::Resolve(s);
  EXPECT_TRUE(own->Holds(Path("logs/new.log")));
  EXPECT_FALSE(own->Holds(Path("logs/access")));
  EXPECT_TRUE(own->HoldsLogsIn(Path("logs")));
  EXPECT_FALSE(own->HoldsLogsIn(Path("run")));
}

}  // namespace
}  // namespace servertest
