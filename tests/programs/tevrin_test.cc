// tevrin, the CGI helper, as the server speaks to it: its command-line rules alone (quoted words
// only, bare redirections, a quoted '<' an argument like any other); then the real program:
// ready once its mailslot exists, a start served through the five blocks (the program in its
// folder, with its redirections and the block's variables over the helper's own), a start
// that cannot run answered "-1", a shell line for a page's #exec cmd, and "STOP" ending it.
#include "platform/win32/helper_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/win32/environment_block.h"
#include "platform/win32/helper_channel.h"
#include "platform/win32/process.h"
#include "sandbox.h"

namespace {

using win32::HelperCommand;

TEST(HelperCommandTest, QuotedWordsAndBareRedirectionsRoundTrip) {
  const HelperCommand command{{"/usr/bin/perl", "a b", "<x>", "q\"\\"}, "/tmp/in", "/tmp/out"};
  const std::string line = win32::FormatHelperCommand(command);
  EXPECT_EQ(line, R"("/usr/bin/perl" "a b" "<x>" "q\"\\" < "/tmp/in" > "/tmp/out")");
  const std::optional<HelperCommand> parsed = win32::ParseHelperCommand(line);
  // Fatal on failure, because the checks below dereference the result.
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->argv, command.argv);
  EXPECT_EQ(parsed->input, "/tmp/in");
  EXPECT_EQ(parsed->output, "/tmp/out");
  // In order: an empty line, an unquoted program, an unquoted argument, an unclosed quote, '<'
  // with no file, '<' followed directly by '>', and a word after a redirection.
  for (const char* bad : {"", "prog", R"("prog" x)", R"("prog)", R"("prog" <)",
                          R"("prog" < > "f")", R"("prog" >"f" "after")"})
    EXPECT_FALSE(win32::ParseHelperCommand(bad)) << bad;
}

// Polls every 10 ms for about ten seconds, not counting the time the condition itself takes. The
// condition runs once more after the loop, so even an immediate success evaluates it twice; it
// must be repeatable.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000 && !condition(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

class TevrinTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    folder_ = *win32::HelperFolder("Default");
    // The helper gets this process's environment plus two variables. KEPT is never sent in a
    // request, so a started program can only see it by inheriting it from the helper.
    win32::EnvironmentBlock environment = win32::EnvironmentBlock::FromProcess();
    environment.Set("VONDREL_HELPER_DIR", folder_);
    environment.Set("KEPT", "from the helper");
    const std::string block = environment.ToWin32Block();
    const std::string program = testsupport::BinaryDir() + "/tevrin";
    const char* argv[] = {program.c_str(), nullptr};
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcess(nullptr, argv, nullptr, nullptr, FALSE, 0, block.c_str(), nullptr,
                              &startup, &helper_));
    // The mailslot's file is the sign of readiness; a message written before it exists would have
    // no slot to land in. If the wait fails, the test body is skipped but TearDown still ends the
    // process.
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(folder_ + "/helper"); }));
  }
  void TearDown() override {
    // The handle is null when CreateProcess never succeeded. After a STOP the process has already
    // ended, but its handles still need closing.
    if (helper_.hProcess != nullptr) {
      TerminateProcess(helper_.hProcess, 1);
      CloseHandle(helper_.hProcess);
      CloseHandle(helper_.hThread);
    }
    SandboxedTest::TearDown();
  }

  // One exchange as the server makes it: the answer in processId0.
  std::string Exchange(const std::string& line, const std::string& shell, const std::string& env) {
    // Copies the text without a terminator or a length check, so callers must keep it shorter than
    // the block's size.
    auto make = [&](const char* name, std::size_t size, const std::string& text) {
      std::optional<win32::NamedSharedMemory> block =
          win32::NamedSharedMemory::Create(folder_, name, size);
      EXPECT_TRUE(block);
      std::memcpy(block->data(), text.data(), text.size());
      return std::move(*block);
    };
    // The blocks are all filled before the mailslot message goes out, since that message sets the
    // helper to reading them. As locals they last until the exchange is over.
    win32::NamedSharedMemory cmdline = make("cmdline0", 1024, line);
    win32::NamedSharedMemory tmpdir = make("tmpdir0", 1024, Path("work"));
    win32::NamedSharedMemory processId = make("processId0", 1024, "3");
    // Variables are written NAME$value, one to a line; the newline added here ends the last one.
    win32::NamedSharedMemory env0 = make("env0", 0x40000, env + "\n");
    win32::NamedSharedMemory cmdname = make("cmdname0", 1024, shell);
    EXPECT_TRUE(win32::WriteMailslot(folder_, "helper", "NT"));
    // The flag is cleared twice: first when the answer is ready, then after "OK" acknowledges it.
    // The answer is copied to a string in between, before the helper is let go on.
    EXPECT_TRUE(Eventually([&] { return cmdline.Flag() == '\0'; }));
    const std::string answer(processId.data());
    std::memcpy(cmdline.data(), "OK", 2);
    EXPECT_TRUE(Eventually([&] { return cmdline.Flag() == '\0'; }));
    return answer;
  }

  std::string folder_;
  // Zeroed so that TearDown can tell whether a process was started.
  PROCESS_INFORMATION helper_{};
};

TEST_F(TevrinTest, ServesStartsThroughTheBlocksAndEndsOnStop) {
  std::filesystem::create_directory(Path("work"));
  testsupport::WriteFile(Path("work/in"), "from stdin");
  const std::string out = Path("work/out");
  testsupport::WriteFile(out, "");
  // The script copies its input, then prints $1, FOO, KEPT and the working directory. The word
  // "sh" becomes $0, which makes "<a>" $1 and shows that it was not taken as a redirection.
  const std::string line = win32::FormatHelperCommand(
      {{"/bin/sh", "-c", "cat; printf ' %s|%s|%s|' \"$1\" \"$FOO\" \"$KEPT\"; pwd", "sh", "<a>"},
       Path("work/in"),
       out});
  const std::string pid = Exchange(line, "", "FOO$bar\nQUERY_STRING$");
  EXPECT_GT(std::atoi(pid.c_str()), 0) << pid;
  EXPECT_TRUE(Eventually([&] { return !testsupport::ReadFile(out).empty(); }));
  // The answer comes back while the program may still be writing, so non-empty output can be just
  // the part from cat; this waits for the whole text.
  EXPECT_TRUE(Eventually([&] {
    return testsupport::ReadFile(out) == "from stdin <a>|bar|from the helper|" + Path("work") + "\n";
  })) << testsupport::ReadFile(out);

  // A well-formed line naming a missing program and a line that breaks the quoting rules get the
  // same answer, and the helper must go on serving after both.
  EXPECT_EQ(Exchange(win32::FormatHelperCommand({{Path("no-such-program")}, "", ""}), "", ""),
            "-1");
  EXPECT_EQ(Exchange("prog unquoted", "", ""), "-1");

  // A page's #exec cmd: the shell reads the line.
  const std::string shellOut = Path("work/shell");
  // With a shell named, the line goes over raw: the shell itself expands $FOO to x and opens the
  // output file.
  EXPECT_GT(std::atoi(Exchange("echo $FOO > " + shellOut, "/bin/sh", "FOO$x").c_str()), 0);
  EXPECT_TRUE(Eventually([&] { return testsupport::ReadFile(shellOut) == "x\n"; }));

  EXPECT_TRUE(win32::WriteMailslot(folder_, "helper", "STOP"));
  EXPECT_EQ(WaitForSingleObject(helper_.hProcess, 10000), WAIT_OBJECT_0);
  // Starts at 1 so that a failed query cannot pass for a clean exit.
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(helper_.hProcess, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/helper")) << "its mailslot went with it";
}

}  // namespace
