// The passes of the process: the single-instance question (in this process and against the real
// program in another), the answers Yes and No, a killed first copy, the rebuild that rereads the
// store, the refused profile names, the service's loop, the exception handler, the program
// ending on SIGTERM and SIGINT, and a store that cannot be used.
#include "shell/owl_main.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <new>
#include <random>

#include "app_fixture.h"
#include "platform/owl/exceptions.h"
#include "platform/registry/registry.h"
#include "platform/win32/named_mutex.h"
#include "platform/win32/text_cp932.h"
#include "program_process.h"
#include "shell/sdi_dec_frame.h"
#include "store_fixture.h"

namespace {

using shelltest::End;
using shelltest::Finish;
using shelltest::Rebuild;
using owl::headless::BoxRecord;

constexpr UINT kQuestionType = MB_YESNO | MB_ICONEXCLAMATION;
constexpr const char* kQuestion = "VONDREL already opened.  Close this VONDREL?";

class OwlMainTest : public shelltest::AppTest {
 protected:
  std::vector<BoxRecord> Boxes() const { return backend_.Boxes(); }
};

TEST_F(OwlMainTest, SecondCopyOfAProfileAsksAndYesEndsIt) {
  struct Row {
    bool japanese;
    std::string text;
    std::string caption;
  } rows[] = {
      {false, kQuestion, "Warning"},
      {true, cp932::Utf8ToCp932("VONDREL の２重起動です。 終了していいですか？"),
       cp932::Utf8ToCp932("注意")},
  };
  HANDLE firstCopy = CreateMutex(nullptr, TRUE, "Vondrelwww");
  ASSERT_NE(firstCopy, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.japanese ? "Japanese system" : "English system");
    win32::SetJapaneseSystemForTest(row.japanese);
    backend_.AnswerBox(IDYES);
    const std::size_t before = Boxes().size();
    EXPECT_EQ(Run({"www"}, {}), 0);
    EXPECT_EQ(passesRun_, 0u);
    ASSERT_EQ(Boxes().size(), before + 1);
    const BoxRecord box = Boxes().back();
    EXPECT_EQ(box.text, row.text);
    EXPECT_EQ(box.caption, row.caption);
    EXPECT_EQ(box.type, kQuestionType);
    EXPECT_EQ(box.owner, nullptr);
  }
  // The answer Yes ended the copy before it loaded anything.
  EXPECT_FALSE(shelltest::KeyExists("SOFTWARE\\Vondrel\\www"));

  // No runs a second copy.
  backend_.AnswerBox(IDNO);
  EXPECT_EQ(Run({"www"}, {[](shell::httpApp&) { End(5); }}), 5);
  EXPECT_EQ(passesRun_, 1u);
  EXPECT_TRUE(shelltest::KeyExists("SOFTWARE\\Vondrel\\www"));
  CloseHandle(firstCopy);
}

TEST_F(OwlMainTest, ProgramInAnotherProcessGuardsOnlyItsOwnProfileAndMode) {
  shelltest::ProgramProcess first({"www"});
  ASSERT_TRUE(first.WaitForMutex("Vondrelwww"));

  backend_.AnswerBox(IDNO);
  EXPECT_EQ(Run({"www"}, {[](shell::httpApp&) { End(5); }}), 5);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, kQuestion);

  backend_.AnswerBox(IDYES);
  EXPECT_EQ(Run({"www"}, {}), 0);
  EXPECT_EQ(passesRun_, 0u);
  EXPECT_EQ(Boxes().size(), 2u);

  // Another profile, and the service of the same profile, have mutexes of their own.
  EXPECT_EQ(Run({"other"}, {[](shell::httpApp&) { End(6); }}), 6);
  EXPECT_EQ(Run({"www", "-service"}, {[](shell::httpApp& app) {
              EXPECT_TRUE(app.ServiceMode);
              Finish(app, 7);
            }}),
            7);
  EXPECT_EQ(Boxes().size(), 2u);

  // A copy that was killed holds nothing any more.
  first.Signal(SIGKILL);
  first.Wait();
  EXPECT_EQ(Run({"www"}, {[](shell::httpApp&) { End(8); }}), 8);
  EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(OwlMainTest, RebuildMakesAFreshApplicationThatRereadsTheStore) {
  const std::string port = "SOFTWARE\\Vondrel\\default\\ServerPort";
  shell::httpApp* firstApp = nullptr;
  int status = Run({}, {[&](shell::httpApp& app) {
                          firstApp = &app;
                          EXPECT_EQ(shell::ServerApp, &app);
                          EXPECT_FALSE(app.Restarted);
                          EXPECT_TRUE(app.ExitAfterRun);
                          EXPECT_EQ(app.Frame()->settings().ServerPort, 80);
                          // Changed by another program while this one runs.
                          shelltest::Put(port, nullptr, shelltest::Sz("8123"));
                          Rebuild(app);
                        },
                        [&](shell::httpApp& app) {
                          EXPECT_TRUE(app.Restarted);
                          EXPECT_TRUE(app.ExitAfterRun);
                          EXPECT_EQ(app.ProfileName, "default");
                          EXPECT_EQ(app.Frame()->settings().ServerPort, 8123);
                          End(7);
                        }});
  EXPECT_EQ(status, 7);
  EXPECT_EQ(passesRun_, 2u);
  EXPECT_NE(firstApp, nullptr);
  EXPECT_EQ(shell::ServerApp, nullptr);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(OwlMainTest, ProfileNamesThatCannotBeUsedAreRefusedWithExitCode2) {
  struct Row {
    std::vector<std::string> words;
    bool japanese;
  } rows[] = {
      {{"a/b"}, false},
      {{"..", "-s"}, false},
      {{"a\\b"}, false},
      {{std::string(64, 'p')}, false},
      {{"a\x1b[2Jb"}, false},
      {{""}, false},
      {{"-s", "../up"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words.back());
    win32::SetJapaneseSystemForTest(row.japanese);
    const std::size_t before = Boxes().size();
    EXPECT_EQ(Run(row.words, {}), 2);
    EXPECT_EQ(passesRun_, 0u);
    ASSERT_EQ(Boxes().size(), before + 1);
    const BoxRecord box = Boxes().back();
    EXPECT_EQ(box.caption, row.japanese ? cp932::Utf8ToCp932("エラー") : "Error");
    EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
    // The box never repeats the name, which may hold control characters.
    for (unsigned char c : box.text) EXPECT_GE(c, 0x20);
  }
  // Neither the store nor a lock file was touched.
  EXPECT_FALSE(std::filesystem::exists(HklmPath()));
  EXPECT_TRUE(std::filesystem::is_empty(Path("run")));
}

TEST_F(OwlMainTest, ServiceLoopRefusesToEndAndRunsAgain) {
  int status = Run({"-"}, {[](shell::httpApp& app) {
                             EXPECT_TRUE(app.ServiceMode);
                             End(3);  // ExitAfterRun still set: the service does not end
                           },
                           [](shell::httpApp& app) {
                             EXPECT_TRUE(app.ServiceMode);
                             EXPECT_TRUE(app.Restarted);
                             Finish(app, 4);
                           }});
  EXPECT_EQ(status, 4);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "You can't stop service application. Stop manually or remove service.");
  EXPECT_EQ(Boxes()[0].caption, "Information");
  EXPECT_EQ(Boxes()[0].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(Boxes()[0].owner, nullptr);
}

TEST_F(OwlMainTest, ExceptionInAPassShowsItsMessageAndGivesMinusOne) {
  struct Row {
    std::function<void()> fail;
    std::string message;
  } rows[] = {
      {[] { throw TXOwl("menu resource 77 is missing"); }, "menu resource 77 is missing"},
      {[] { throw std::bad_alloc(); }, "Out of memory"},
  };
  for (const Row& row : rows) {
    const std::size_t before = Boxes().size();
    EXPECT_EQ(Run({"www"}, {[&](shell::httpApp&) { row.fail(); }}), -1);
    ASSERT_EQ(Boxes().size(), before + 1);
    EXPECT_EQ(Boxes().back().text, row.message);
    EXPECT_EQ(Boxes().back().caption, "Exception");
    EXPECT_EQ(Boxes().back().type, MB_OK);
    EXPECT_EQ(shell::ServerApp, nullptr);
  }
  // The failed pass let go of its mutex.
  EXPECT_EQ(Run({"www"}, {[](shell::httpApp&) { End(0); }}), 0);
  EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(OwlMainTest, ProgramEndsInOrderOnSigtermAndSigint) {
  struct Row {
    int signal;
    std::vector<std::string> words;
    std::string mutex;
  } rows[] = {
      {SIGTERM, {"www"}, "Vondrelwww"},
      {SIGINT, {"www", "-"}, "VondrelSvcwww"},  // the service ends too
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mutex);
    shelltest::ProgramProcess program(row.words);
    ASSERT_TRUE(program.WaitForMutex(row.mutex));
    program.Signal(row.signal);
    const int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    HANDLE left = OpenMutex(MUTEX_ALL_ACCESS, FALSE, row.mutex.c_str());
    EXPECT_EQ(left, nullptr);
  }
  // The first start made the profile.
  EXPECT_EQ(shelltest::Get("SOFTWARE\\Vondrel\\www\\Cache", "CacheOnly"), shelltest::Sz("Off"));
}

// A store that exists but cannot be used ends the process with 1 before anything runs on it, in
// either mode: a service does not rebuild. The box says where and why; the file is untouched.
TEST_F(OwlMainTest, StoreThatCannotBeUsedEndsThePassWithOne) {
  const std::string broken =
      "[SOFTWARE\\Vondrel\\default]\n\"Version\"=dword:0000008e\n\"MAX_THREAD\"=dword:0000";
  testsupport::WriteFile(HklmPath(), broken);
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"-"}}) {
    const std::size_t before = Boxes().size();
    EXPECT_EQ(Run(words, {}), 1);
    EXPECT_EQ(passesRun_, 0u);
    ASSERT_EQ(Boxes().size(), before + 1);
    const BoxRecord box = Boxes().back();
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(box.text.find(HklmPath() + ":3: "), 0u) << box.text;
    EXPECT_NE(box.text.find("the store does not parse; it is not used and is left as it is; move it away; "
                            "vondrel-reg import BACKUP then restores a saved export into the new store"),
              std::string::npos)
        << box.text;
  }
  EXPECT_EQ(testsupport::ReadFile(HklmPath()), broken);

  // A service whose store is damaged while it runs ends at its next rebuild.
  std::filesystem::remove(HklmPath());
  EXPECT_EQ(Run({"-"}, {[&](shell::httpApp& app) {
              testsupport::WriteFile(HklmPath(), broken);
              Rebuild(app);
            }}),
            1);
  EXPECT_EQ(passesRun_, 1u);
  EXPECT_EQ(testsupport::ReadFile(HklmPath()), broken);
}

// The real program against stores it must refuse, in desktop and service mode: it ends with 1 and
// the report, writes no log into the folder it starts in (its default document root), and leaves
// the file as it was. An empty file is an empty store, as at a first start.
TEST_F(OwlMainTest, ProgramRefusesAStoreThatDoesNotParseOrCannotBeRead) {
  std::mt19937 random(142);
  auto randomBytes = [&random](std::size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  const std::string valid = "[SOFTWARE\\Vondrel\\www\\ServerPort]\n@=sz:\"18080\"\n";
  struct Row {
    const char* what;
    std::string bytes;
    bool folder = false;  // a folder stands where the file should be: it cannot be read
  } rows[] = {
      {"truncated", valid.substr(0, valid.size() - 4)},
      {"binary garbage", randomBytes(4096)},
      {"NUL bytes", std::string(4096, '\0')},
      {"100 MB of random bytes", randomBytes(100u << 20)},
      {"a folder", "", true},
  };
  const std::string docs = Path("docs");
  const std::string output = Path("output.txt");
  std::filesystem::create_directory(docs);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(HklmPath());
    if (row.folder) {
      std::filesystem::create_directory(HklmPath());
    } else {
      testsupport::WriteFile(HklmPath(), row.bytes);
    }
    const bool service = n++ % 2 == 1;
    shelltest::ProgramProcess program(service ? std::vector<std::string>{"www", "-"}
                                              : std::vector<std::string>{"www"},
                                      {docs, output});
    const int status = program.WaitAtMost(std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(status)) << "still running on built-in defaults: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = testsupport::ReadFile(output);
    EXPECT_NE(said.find(HklmPath() + ":"), std::string::npos) << said;
    EXPECT_NE(said.find(row.folder ? "the store cannot be read" : "the store does not parse"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("it is not used and is left as it is"), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::is_empty(docs)) << "a log was written";
    if (!row.folder) {
      EXPECT_TRUE(testsupport::ReadFile(HklmPath()) == row.bytes);
    }
  }

  std::filesystem::remove_all(HklmPath());
  testsupport::WriteFile(HklmPath(), "");
  shelltest::ProgramProcess program({"www"}, {docs, output});
  ASSERT_TRUE(program.WaitForMutex("Vondrelwww")) << testsupport::ReadFile(output);
  program.Signal(SIGTERM);
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(shelltest::KeyExists("SOFTWARE\\Vondrel\\www\\ServerPort"));
}

}  // namespace
