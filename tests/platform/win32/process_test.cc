// Child processes: arguments, environment and folder passed exactly, standard handles from
// files, exit codes, time-outs, TerminateProcess and console events on the whole group, what a
// child inherits (signals, descriptors), start failures as Win32 codes, the account switch, and
// no zombie left behind.
#include "platform/win32/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/account_token.h"
#include "platform/win32/environment_block.h"
#include "platform/win32/files.h"
#include "platform/win32/os_info.h"
#include "platform/win32/sys.h"
#include "platform/win32/thread.h"  // CREATE_SUSPENDED
#include "sandbox.h"
#include "sched_slice.h"

namespace {

// Starts real children, mostly the probe program, and judges them by their exit codes and by what
// they wrote to sandbox files. A typical test calls Start, which sends the child's standard output
// to the file `out`, then Finish, which waits and closes both handles, and then reads Output,
// which is complete only once the child has ended. The fixture compares the count of open handles
// and looks for remaining children after each test, so a test has to close what it opens. The
// orphan scenario changes its process for good and therefore runs in another one.
std::string Probe() { return testsupport::BinaryDir() + "/win32_test_probe"; }

// Waits up to 10 s for a condition (a bound against hanging, not a timing assertion).
bool Eventually(const std::function<bool()>& condition) {
  // 1000 tries with 10 ms between them; the call after the loop looks once more after the last
  // sleep.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The state letter of a process from /proc ('Z' zombie), or 0 when it is gone.
char ProcessState(int pid) {
  std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one to count from. In "12 (a) b) S 1" the state S is two characters after it.
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Processes whose parent is this test, zombies included.
std::vector<int> OurChildren() {
  std::vector<int> children;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
    int pid = std::atoi(entry->d_name);
    // Names that are not numbers, such as "self", give 0 here and are skipped.
    if (pid <= 0) continue;
    std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    // A process can end between the listing of its folder and the reading of its file, which then
    // gives no usable text.
    if (close == std::string::npos) continue;
    // After ')' come a space, the state letter, a space and the parent's id, so the id starts at
    // close + 4: in ") S 1234" that is the 1.
    if (std::atoi(stat.c_str() + close + 4) == getpid()) children.push_back(pid);
  }
  if (proc != nullptr) closedir(proc);
  return children;
}

// Takes each zero as the end of a part, as the probe writes them. Empty parts are kept and text
// after the last zero is dropped: "a", zero, zero, "b" gives "a" and "".
std::vector<std::string> SplitAtZeros(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t zero; (zero = text.find('\0', start)) != std::string::npos; start = zero + 1) {
    parts.push_back(text.substr(start, zero - start));
  }
  return parts;
}

class ProcessTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    win32::SetJapaneseSystemForTest(false);
    // The baseline for TearDown, taken before the test opens a handle of its own.
    handlesBefore_ = win32::OpenHandleCount();
  }
  void TearDown() override {
    win32::SetJapaneseSystemForTest(std::nullopt);
    // EXPECT and not ASSERT, so that a leak does not keep the sandbox's own TearDown from running.
    // Children are polled for, since one whose handles were closed without a wait may still be on
    // its way out.
    EXPECT_EQ(win32::OpenHandleCount(), handlesBefore_) << "a handle leaked";
    EXPECT_TRUE(Eventually([] { return OurChildren().empty(); })) << "a child was left behind";
    SandboxedTest::TearDown();
  }

  // The default disposition empties a file that exists; a test that needs the content passes
  // OPEN_EXISTING.
  HANDLE OpenFile(const std::string& name, DWORD disposition = CREATE_ALWAYS) {
    HANDLE file = CreateFile(Path(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << name;
    return file;
  }

  // Starts the probe with its standard output in the sandbox file `out` (standard input and
  // error as given, else /dev/null).
  BOOL Start(const std::vector<std::string>& args, PROCESS_INFORMATION* info,
             const void* environment = nullptr, const char* folder = nullptr, HANDLE in = nullptr,
             HANDLE err = nullptr, const char* program = nullptr) {
    // The first element is the child's argv[0]. It can be any word, because the program to run is
    // passed separately below.
    win32::CStringArray argv(args);
    HANDLE out = OpenFile("out");
    STARTUPINFO startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    BOOL started =
        CreateProcess(program != nullptr ? program : Probe().c_str(), argv.data(), nullptr, nullptr,
                      FALSE, CREATE_NEW_PROCESS_GROUP, environment, folder, &startup, info);
    // Closing the file may change the last error, so the one from CreateProcess is kept across it;
    // callers read it after a failed Start.
    DWORD error = GetLastError();
    CloseHandle(out);  // the child holds its own descriptor
    SetLastError(error);
    return started;
  }

  // Waits for the end, closes the handles and gives the exit code.
  static DWORD Finish(const PROCESS_INFORMATION& info) {
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    // A wait of 0 is enough: the thread handle has to be signalled as soon as the process has
    // ended.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    // A value that no probe run here exits with, so a call that succeeds without writing the code
    // is noticed.
    DWORD code = 0xDEAD;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    return code;
  }

  std::string Output() { return testsupport::ReadFile(Path("out")); }

 private:
  std::size_t handlesBefore_ = 0;
};

TEST_F(ProcessTest, ArgumentsEnvironmentAndFolderPassExactly) {
  const std::vector<std::string> args = {
      "probe-name", "report",    "two words",   "\"quoted\"", "back\\slash\\\"",
      "",           "tab\there", "caf\xc3\xa9", "*",          "$HOME",
      ";",          "|"};
  // The length is given because the text holds zeros. The entries with their zeros take 4 + 7 + 12
  // + 11 = 34 bytes, and the 35th is the extra zero that ends the block.
  const std::string block("A=1\0EMPTY=\0WITH_EQ=a=b\0SPACED= x \0\0", 35);
  PROCESS_INFORMATION info;
  ASSERT_TRUE(Start(args, &info, block.data(), dir().c_str())) << GetLastError();
  EXPECT_EQ(Finish(info), 0u);

  // The child reports its folder through getcwd, which gives a path without symbolic links, so the
  // expected path is resolved too.
  std::vector<std::string> expected = {"cwd=" + std::filesystem::canonical(dir()).string()};
  for (const std::string& arg : args) expected.push_back("arg=" + arg);
  for (const char* entry : {"A=1", "EMPTY=", "WITH_EQ=a=b", "SPACED= x "}) {
    expected.push_back(std::string("env=") + entry);
  }
  // The whole lists are compared, so an added variable, a lost empty argument or a changed order
  // fails the test.
  EXPECT_EQ(SplitAtZeros(Output()), expected);
}

// Starts on several threads at once, each child on a stack of its own while it starts: every one
// runs its own arguments and ends with its own code.
TEST_F(ProcessTest, StartsOnManyThreadsAtOnceKeepTheirOwnChildren) {
  constexpr int kThreads = 4;
  constexpr int kEach = 8;
  std::vector<std::thread> threads;
  // The threads only count their failures; the count is checked once, after all of them have
  // joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < kEach; ++i) {
        // Each start gets a code of its own from 0 to 31: thread 2 in round 3 uses 2 * 8 + 3 = 19.
        // A child mixed up with another thread's therefore shows as a wrong code.
        const int code = t * kEach + i;
        win32::CStringArray argv({"probe", "cat", std::to_string(code)});
        STARTUPINFO startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info;
        if (!CreateProcess(Probe().c_str(), argv.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &info)) {
          ++wrong;
          continue;
        }
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD exit = 0xDEAD;
        if (!GetExitCodeProcess(info.hProcess, &exit) || exit != static_cast<DWORD>(code)) ++wrong;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ProcessTest, NullEnvironmentIsOursAsTheWin32CallsSeeIt) {
  ASSERT_TRUE(SetEnvironmentVariable("VONDREL_PROBE_CHANGE", "seen by the child"));
  PROCESS_INFORMATION info;
  BOOL started = Start({"probe", "report"}, &info);
  // Removed before the start is checked, as a failed ASSERT leaves the test at once and the
  // variable would stay for later tests. The running child has its own copy.
  SetEnvironmentVariable("VONDREL_PROBE_CHANGE", nullptr);
  ASSERT_TRUE(started);
  EXPECT_EQ(Finish(info), 0u);
  std::vector<std::string> lines = SplitAtZeros(Output());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "env=VONDREL_PROBE_CHANGE=seen by the child"),
            lines.end());
}

TEST_F(ProcessTest, StandardHandlesAreFilesTakenFromTheirPosition) {
  // Again the length is explicit: 9 + 7 + 1 + 7 bytes make 24, and the 25th is the literal's
  // closing zero. Zero bytes in the middle and at the end both have to come through.
  const std::string input("line one\nbinary\0\xff bytes\n", 25);
  testsupport::WriteFile(Path("in"), input);
  // OPEN_EXISTING, since the default would empty the input that was just written.
  HANDLE in = OpenFile("in", OPEN_EXISTING);
  HANDLE err = OpenFile("err");
  PROCESS_INFORMATION info;
  {
    // The output file already holds a head; the child writes after it.
    HANDLE out = OpenFile("out");
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(out, "HEAD:", 5, &written, nullptr));
    CloseHandle(out);
  }
  win32::CStringArray argv({"probe", "cat", "7"});
  HANDLE out = OpenFile("out", OPEN_EXISTING);
  // A newly opened handle stands at 0, where the child's output would overwrite the head. The
  // child has to go on from this position, 5 bytes in.
  SetFilePointer(out, 0, nullptr, FILE_END);
  STARTUPINFO startup = {};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  ASSERT_TRUE(CreateProcess(Probe().c_str(), argv.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            nullptr, &startup, &info));
  // The child is still using these files through its own descriptors, so our handles can go before
  // it ends.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  EXPECT_EQ(Finish(info), 7u);
  EXPECT_EQ(Output(), "HEAD:" + input);
  EXPECT_EQ(testsupport::ReadFile(Path("err")), "to stderr\n");
}

TEST_F(ProcessTest, ChildStartsCleanWhateverThisProcessHolds) {
  // What the server holds: SIGPIPE ignored, the console signals blocked, a descriptor that
  // some library opened without close-on-exec.
  struct sigaction ignore = {}, savedPipe = {};
  // An ignored signal and a blocked signal mask both survive exec, so the start has to reset them
  // for the child.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &savedPipe);
  sigset_t console, savedMask;
  sigemptyset(&console);
  sigaddset(&console, SIGINT);
  sigaddset(&console, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &console, &savedMask);
  int stray = open("/dev/null", O_RDONLY);
  // If it had taken one of the numbers 0 to 2, the list "0 1 2" expected below could not show that
  // it leaked.
  ASSERT_GT(stray, 2);

  PROCESS_INFORMATION info;
  BOOL started = Start({"probe", "inherited"}, &info);
  // All three changes are undone before the ASSERT, which could otherwise leave the test with
  // signals still ignored and blocked.
  close(stray);
  pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  ASSERT_TRUE(started);
  EXPECT_EQ(Finish(info), 0u);
  EXPECT_EQ(Output(), "sigpipe=default\nblocked=0\nfds=0 1 2\nleader=yes\n");
}

// A start shortens the calling thread's slice for the moment of the clone only: afterwards the
// thread and the program run as the thread did before.
TEST_F(ProcessTest, ChildAndCallerKeepTheCallersSchedulingSlice) {
  // Read before the start and used for both comparisons, so the test works with whatever slice the
  // thread has.
  const std::uint64_t own = testsupport::SchedSlice();
  PROCESS_INFORMATION info;
  ASSERT_TRUE(Start({"probe", "slice"}, &info));
  EXPECT_EQ(Finish(info), 0u);
  EXPECT_EQ(Output(), "slice=" + std::to_string(own) + "\n");
  EXPECT_EQ(testsupport::SchedSlice(), own);
}

TEST_F(ProcessTest, TimeOutThenTerminateEndsTheWholeGroup) {
  PROCESS_INFORMATION info;
  ASSERT_TRUE(Start({"probe", "family"}, &info));
  // The probe prints the grandchild's id and a newline in one go. Waiting for the newline keeps
  // stoi from meeting an empty file or half a number.
  ASSERT_TRUE(Eventually([&] { return Output().find('\n') != std::string::npos; }));
  const int grandchild = std::stoi(Output());

  // The probe sleeps for 60 s, so a wait of 20 ms has to time out.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);

  // The grandchild is no child of ours: OpenProcess reaches it through its id.
  HANDLE other = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(grandchild));
  ASSERT_NE(other, nullptr) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(GetExitCodeProcess(other, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // A second handle of our child shares its state.
  HANDLE again = OpenProcess(PROCESS_ALL_ACCESS, FALSE, info.dwProcessId);
  ASSERT_NE(again, nullptr);

  EXPECT_TRUE(TerminateProcess(info.hProcess, 42));
  // The end and the code 42 are read through the second handle, although the first one did the
  // terminating.
  EXPECT_EQ(WaitForSingleObject(again, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(again, &code));
  EXPECT_EQ(code, 42u);
  // 10 s is well below the grandchild's own sleep of 60 s, so it cannot pass this wait by simply
  // finishing.
  EXPECT_EQ(WaitForSingleObject(other, 10000), WAIT_OBJECT_0) << "the grandchild went too";
  // Only a parent can collect an exit status, so for a process that is no child of ours the code
  // stays unknown after its end.
  EXPECT_FALSE(GetExitCodeProcess(other, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // Reaping the grandchild is up to its new parent, not to this test, so a zombie counts as ended
  // here.
  EXPECT_TRUE(
      Eventually([&] { return ProcessState(grandchild) == 0 || ProcessState(grandchild) == 'Z'; }));

  EXPECT_FALSE(TerminateProcess(again, 1)) << "it has ended";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(TerminateProcess(other, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, info.dwProcessId), nullptr)
      << "an ended child is gone, though handles of it are open";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(other);
  CloseHandle(again);
  // The refused attempt to terminate it again with code 1 has not replaced the 42.
  EXPECT_EQ(Finish(info), 42u);
}

TEST_F(ProcessTest, ConsoleEventsAreSignalsToTheChildsGroup) {
  // The probe handles neither signal, so it dies of it and the code is 128 plus the signal's
  // number: 143 for SIGTERM (15) and 130 for SIGINT (2).
  struct Case {
    DWORD event;
    DWORD exitCode;
  } cases[] = {{CTRL_BREAK_EVENT, 128 + SIGTERM}, {CTRL_C_EVENT, 128 + SIGINT}};
  for (const Case& c : cases) {
    PROCESS_INFORMATION info;
    ASSERT_TRUE(Start({"probe", "sleep"}, &info));
    EXPECT_TRUE(GenerateConsoleCtrlEvent(c.event, info.dwProcessId));
    EXPECT_EQ(Finish(info), c.exitCode) << c.event;
  }
  // Group 0 and our own group would bring the signal back to this test program, so both must be
  // refused; 7 is not a known event.
  struct Refused {
    DWORD event;
    DWORD group;
  } refused[] = {{CTRL_BREAK_EVENT, 0},
                 {CTRL_C_EVENT, static_cast<DWORD>(getpgrp())},
                 {7, static_cast<DWORD>(getpgrp())}};
  for (const Refused& r : refused) {
    EXPECT_FALSE(GenerateConsoleCtrlEvent(r.event, r.group)) << r.group;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(ProcessTest, ChildrenAreReapedWithOrWithoutTheirHandles) {
  std::vector<PROCESS_INFORMATION> started(6);
  // All six write to the same `out` file, which is why only their exit codes are compared.
  for (std::size_t i = 0; i < started.size(); ++i) {
    ASSERT_TRUE(Start({"probe", "cat", std::to_string(i)}, &started[i]));
  }
  for (std::size_t i = 0; i < started.size(); ++i) {
    // Children 0, 2 and 4 are waited for and give their index as code; 1, 3 and 5 lose both
    // handles without a wait and must still be reaped.
    if (i % 2 == 0) {
      EXPECT_EQ(Finish(started[i]), i);
    } else {
      CloseHandle(started[i].hThread);  // never waited for
      CloseHandle(started[i].hProcess);
    }
  }
  EXPECT_TRUE(Eventually([] { return OurChildren().empty(); })) << "a zombie is left";

  // A child that nobody could reap is not started at all.
  win32::sys::ScopedSysFault<&win32::sys::Table::pthread_create> noThread(1, EAGAIN);
  PROCESS_INFORMATION info;
  // pthread_create is made to fail with EAGAIN here. Were the child started all the same, its
  // sleep of 60 s would outlast the 10 s that TearDown allows.
  EXPECT_FALSE(Start({"probe", "sleep"}, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(ProcessTest, FailedStartsGiveWin32Codes) {
  // Three files that exist but cannot run: the first gets no execute permission, the second is
  // executable but in no known format, and the third names an interpreter that is missing, which
  // is reported as a file not found.
  testsupport::WriteFile(Path("plain.txt"), "#!/bin/sh\necho\n");
  testsupport::WriteFile(Path("garbage"), "\x01\x02\x03 no program\n");
  ASSERT_EQ(chmod(Path("garbage").c_str(), 0755), 0);
  testsupport::WriteFile(Path("badshebang"), "#!/nonexistent/interpreter\n");
  ASSERT_EQ(chmod(Path("badshebang").c_str(), 0755), 0);
  // These strings have names because the cases below keep only pointers into them.
  const std::string missingFolder = Path("no/such/folder/prog");
  const std::string missingFile = Path("missing");
  const std::string plain = Path("plain.txt");
  const std::string garbage = Path("garbage");
  const std::string badShebang = Path("badshebang");
  const std::string probe = Probe();
  struct Case {
    const char* program;
    const char* folder;
    DWORD error;
  } cases[] = {
      {missingFolder.c_str(), nullptr, ERROR_PATH_NOT_FOUND},
      {missingFile.c_str(), nullptr, ERROR_FILE_NOT_FOUND},
      {dir().c_str(), nullptr, ERROR_ACCESS_DENIED},
      {plain.c_str(), nullptr, ERROR_ACCESS_DENIED},
      {garbage.c_str(), nullptr, ERROR_BAD_EXE_FORMAT},
      {badShebang.c_str(), nullptr, ERROR_FILE_NOT_FOUND},
      {"win32_test_probe", nullptr, ERROR_FILE_NOT_FOUND},  // the current folder is not searched
      {probe.c_str(), missingFolder.c_str(), ERROR_DIRECTORY},
  };
  char saved[4096] = {};
  GetEnvironmentVariable("PATH", saved, sizeof saved);
  const std::filesystem::path folderBefore = std::filesystem::current_path();
  // The entries are ".", an empty one, which on Unix also means the current folder, and the
  // relative "bin". The current folder becomes the one that holds the probe, so a search that
  // followed them would find it.
  ASSERT_TRUE(SetEnvironmentVariable("PATH", ".::bin"));
  std::filesystem::current_path(testsupport::BinaryDir());
  for (const Case& c : cases) {
    PROCESS_INFORMATION info;
    // Cleared so that the code of the previous case cannot pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(Start({"probe", "report"}, &info, nullptr, c.folder, nullptr, nullptr, c.program))
        << c.program;
    EXPECT_EQ(GetLastError(), c.error) << c.program;
  }
  // A bare name is found in an absolute PATH folder.
  ASSERT_TRUE(SetEnvironmentVariable("PATH", (".:" + testsupport::BinaryDir()).c_str()));
  PROCESS_INFORMATION info;
  EXPECT_TRUE(
      Start({"probe", "cat", "3"}, &info, nullptr, nullptr, nullptr, nullptr, "win32_test_probe"));
  EXPECT_EQ(Finish(info), 3u);
  // The child's own block does not change where its program is looked for: our PATH does.
  const char block[] = "PATH=/nowhere\0";
  EXPECT_TRUE(
      Start({"probe", "cat", "4"}, &info, block, nullptr, nullptr, nullptr, "win32_test_probe"));
  EXPECT_EQ(Finish(info), 4u);
  // PATH and the current folder belong to the whole process, so later tests would see the changes.
  SetEnvironmentVariable("PATH", saved);
  std::filesystem::current_path(folderBefore);

  // The calls below pass no program name, so argv[0] has to be the probe's full path.
  win32::CStringArray argv({Probe(), "report"});
  STARTUPINFO startup = {};
  startup.dwFlags = STARTF_USESTDHANDLES;
  // A number that no call here returned as a handle; the start has to refuse it and not go on
  // without an output.
  startup.hStdOutput = reinterpret_cast<HANDLE>(0x12345);
  EXPECT_FALSE(CreateProcess(nullptr, argv.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CreateProcess(nullptr, argv.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                             nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessTest, AnAccountTokenSwitchesTheChildsUser) {
  EXPECT_EQ(win32::LogonAccount("no-such-account-here"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOGON_FAILURE));
  HANDLE token = win32::LogonAccount("nobody");
  if (token == nullptr) GTEST_SKIP() << "no account 'nobody' on this machine";
  std::shared_ptr<const win32::Account> account = win32::LookupAccountToken(token);
  ASSERT_TRUE(account);

  win32::CStringArray argv({Probe(), "ids"});
  PROCESS_INFORMATION info;
  {
    // Within these braces geteuid answers 1000, so the refusal is tested even when the tests run
    // as root. The real call is back before the switch below.
    win32::sys::ScopedSysCall<&win32::sys::Table::geteuid> notRoot([]() -> uid_t { return 1000; });
    EXPECT_FALSE(CreateProcessAsUser(token, nullptr, argv.data(), nullptr, nullptr, FALSE, 0,
                                     nullptr, nullptr, nullptr, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // Only root can really change the user; for other users the test ends with the refusal above.
  if (geteuid() == 0) {
    HANDLE out = OpenFile("out");
    STARTUPINFO startup = {};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    ASSERT_TRUE(CreateProcessAsUser(token, nullptr, argv.data(), nullptr, nullptr, FALSE, 0,
                                    nullptr, nullptr, &startup, &info))
        << GetLastError();
    CloseHandle(out);
    EXPECT_EQ(Finish(info), 0u);
    std::string groups;
    for (std::uint32_t g : account->groups)
      groups += (groups.empty() ? "" : ",") + std::to_string(g);
    // The whole line is compared, so a supplementary group left over from root would show up in
    // the list.
    EXPECT_EQ(Output(), "uid=" + std::to_string(account->uid) +
                            " gid=" + std::to_string(account->gid) + " groups=" + groups + "\n");
  }
  EXPECT_TRUE(CloseHandle(token));
}

TEST_F(ProcessTest, AFileGoesToTheTokensAccount) {
  HANDLE token = win32::LogonAccount("nobody");
  if (token == nullptr) GTEST_SKIP() << "no account 'nobody' on this machine";
  std::shared_ptr<const win32::Account> account = win32::LookupAccountToken(token);
  HANDLE file = OpenFile("given");
  // Each argument is tried with a handle of the wrong kind: first a file as the token, then a
  // token as the file.
  EXPECT_FALSE(win32::GiveFileToAccount(file, file)) << "not a token";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(win32::GiveFileToAccount(token, token)) << "not a file";
  // Giving a file away needs root, so other users check for the refusal instead.
  if (geteuid() == 0) {
    EXPECT_TRUE(win32::GiveFileToAccount(file, token)) << GetLastError();
    struct stat st;
    ASSERT_EQ(::stat(Path("given").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, account->uid);
    EXPECT_EQ(st.st_gid, account->gid);
  } else {
    EXPECT_FALSE(win32::GiveFileToAccount(file, token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  CloseHandle(file);
  CloseHandle(token);
}

// What a child leaves in its group after it ended: taken in and reaped once this process reaps
// orphans, and ended by the group's termination although it takes no console event. Runs in a
// process of its own, since reaping orphans stays on for the rest of a process. That process
// ends here without the fixture's TearDown, so it removes its own sandbox when it passes.
void OrphanScenario(const std::string& probe, const std::string& sandbox) {
  const std::string out = sandbox + "/out";
  // Ends the process at once with code 1, without destructors or TearDown; the test that waits for
  // code 0 then fails.
  auto fail = [](const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::_Exit(1);
  };
  // Asked for twice, as a repeated request has to succeed too.
  if (!win32::ReapOrphans() || !win32::ReapOrphans()) fail("ReapOrphans refused");
  HANDLE file = CreateFile(out.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  win32::CStringArray argv({probe, "orphan"});
  STARTUPINFO startup = {};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  PROCESS_INFORMATION info;
  if (!CreateProcess(nullptr, argv.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info))
    fail("no start");
  CloseHandle(file);
  // The probe flushes the grandchild's id before it ends, so after this wait the file holds the
  // whole number.
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  const int orphan = std::atoi(testsupport::ReadFile(out).c_str());
  if (orphan <= 0 || ProcessState(orphan) == 0) fail("no orphan left behind");
  const std::vector<int> children = OurChildren();
  // The orphan's parent must now be this process, or nobody here could reap it.
  if (std::find(children.begin(), children.end(), orphan) == children.end())
    fail("the orphan did not come to this process");
  // The group keeps the id of its leader although that one has ended. The orphan ignores SIGTERM
  // and SIGINT, so it takes a signal that cannot be ignored.
  if (!win32::TerminateProcessGroup(info.dwProcessId)) fail("the group was not terminated");
  // A zombie does not count as ended here, unlike in the time-out test, because this process is
  // now the parent that has to reap it.
  if (!Eventually([&] { return ProcessState(orphan) == 0; })) fail("the orphan is not reaped");
  if (win32::TerminateProcessGroup(info.dwProcessId)) fail("an empty group was terminated");
  if (GetLastError() != static_cast<DWORD>(ERROR_INVALID_PARAMETER)) fail("wrong error");
  // Had this not been refused, it would have ended the scenario itself.
  if (win32::TerminateProcessGroup(static_cast<DWORD>(getpgrp()))) fail("our own group");
  // Children of ours, now reaped by the orphan reaper too, keep their exit codes, and a
  // terminated one the code it was terminated with.
  win32::CStringArray sleeper({probe, "sleep"});
  if (!CreateProcess(nullptr, sleeper.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                     &info))
    fail("no start");
  DWORD ended = 0;
  // The system hands out an exit status once. If the orphan reaper takes it first, the code still
  // has to reach the handle.
  if (!TerminateProcess(info.hProcess, 42) ||
      WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(info.hProcess, &ended) || ended != 42)
    fail("a terminated child's code was lost to the orphan reaper");
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  win32::CStringArray cat({probe, "cat", "7"});
  // Which reaper comes first is a matter of timing, so one start could pass by luck; 20 short ones
  // give a mix-up more chances to show.
  for (int i = 0; i < 20; ++i) {
    if (!CreateProcess(nullptr, cat.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                       &info))
      fail("no start");
    DWORD code = 0;
    WaitForSingleObject(info.hProcess, INFINITE);
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (code != 7) fail("a child's exit code was lost to the orphan reaper");
  }
  // With an error code the removal does not throw, so a folder that cannot be removed does not
  // spoil a run that passed.
  std::error_code ignored;
  std::filesystem::remove_all(sandbox, ignored);
  std::_Exit(0);
}

TEST_F(ProcessTest, OrphansAreReapedAndAGroupEndsAfterItsLeader) {
  // The scenario starts threads: its process is a new run of this program, not a fork of one
  // that has threads of earlier tests still waiting for work.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In this style the new process runs the test from its beginning, SetUp included, so dir() there
  // is a sandbox of its own.
  EXPECT_EXIT(OrphanScenario(Probe(), dir()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
