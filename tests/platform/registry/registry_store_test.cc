// The store file under concurrent writers, a writer killed mid-write, failing system calls and
// a file that does not parse: no change is lost and the file is never torn or overwritten.
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "fault_injector.h"
#include "platform/registry/hive_text.h"
#include "platform/registry/registry.h"
#include "platform/registry/sys.h"
#include "registry_test_util.h"
#include "sandbox.h"

namespace registry {
namespace {

using registrytest::CreateKey;
using registrytest::FaultInjector;
using registrytest::GetValue;
using registrytest::Handle;
using registrytest::SetSz;
using registrytest::Stored;

// Drives the store through the public registry calls and then compares what they reported with the
// file on disk, which ParseFile reads and parses separately. Two processes, several threads and a
// killed writer check that changes are neither lost nor torn, and FaultInjector and ShortWrites
// disturb the system calls below them. The remaining tests cover file modes and stores that cannot
// be parsed or read. Tests that need a store elsewhere point VONDREL_HKLM at it before their next
// registry call.
TEST(StorePathTest, ChosenFromEnvironmentAndUser) {
  struct Case {
    const char* hklm;
    bool root;
    const char* xdg;
    const char* home;
    const char* path;
  } cases[] = {
      {"/t/h.reg", true, "/x", "/home/u", "/t/h.reg"},
      {"", true, "/x", "/root", "/var/lib/vondrel/hklm.reg"},
      {nullptr, false, "/x/cfg", "/home/u", "/x/cfg/vondrel/hklm.reg"},
      {nullptr, false, "relative", "/home/u", "/home/u/.config/vondrel/hklm.reg"},
      {nullptr, false, nullptr, "/home/u", "/home/u/.config/vondrel/hklm.reg"},
      {nullptr, false, nullptr, "", "/var/lib/vondrel/hklm.reg"},
  };
  // An explicit path wins even for root, root gets the /var/lib path although an XDG folder is
  // given, and a relative XDG folder is passed over in favour of .config below the home folder.
  for (const Case& c : cases) {
    EXPECT_EQ(StorePathFor(c.hklm, c.root, c.xdg, c.home), c.path) << (c.xdg ? c.xdg : "-");
  }
}

class StoreTest : public testsupport::SandboxedTest {
 protected:
  // Goes to the file rather than through the registry calls, so a stale cache cannot hide what was
  // really written.
  ParseResult ParseFile() { return ParseHive(testsupport::ReadFile(HklmPath())); }
};

TEST_F(StoreTest, FolderIsCreatedOnFirstWrite) {
  // Two folder levels are missing here, so the first write has to create both.
  setenv("VONDREL_HKLM", Path("deep/er/hklm.reg").c_str(), 1);
  EXPECT_EQ(StorePath(), Path("deep/er/hklm.reg"));
  Handle k = CreateKey("SOFTWARE\\Vondrel\\p");
  ASSERT_EQ(SetSz(k, "A", "1"), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(Path("deep/er/hklm.reg")));
}

TEST_F(StoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  // Made before the fork because the children only open the key, which fails if it does not exist.
  CreateKey("SOFTWARE\\Vondrel\\Shared");
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // Each child must drop its own copy of the write end, or its read below would never see end
      // of file and would block for good.
      close(gate[1]);
      char byte;
      (void)!read(gate[0], &byte, 1);  // both start when the gate closes
      HKEY key = nullptr;
      if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\Shared", 0, 0x2001F, &key) != 0) {
        _exit(2);
      }
      for (int i = 0; i < 500; ++i) {
        // The names are A0 to A499 and B0 to B499, so the writers never replace each other's
        // values and a lost update shows up as a missing name.
        const std::string name = std::string(1, static_cast<char>('A' + c)) + std::to_string(i);
        if (SetSz(key, name, name) != ERROR_SUCCESS) _exit(1);
      }
      // Leaves without returning into the test framework, which would otherwise go on running in
      // the child as well.
      _exit(0);
    }
  }
  close(gate[0]);
  // Closing the last write end lets both blocked reads return at once.
  close(gate[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Exit status 1 means a write failed, 2 that the key could not be opened.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Handle key = CreateKey("SOFTWARE\\Vondrel\\Shared", KEY_READ);
  const std::vector<std::string> names = registrytest::ValueNames(key);
  ASSERT_EQ(names.size(), 1000u);
  // Each writer's values are all there, in the order it wrote them.
  int next[2] = {0, 0};
  for (const std::string& name : names) {
    // The first letter picks the writer and next[c] is the number expected from it, so the two may
    // interleave in any way as long as each one's own order holds.
    const int c = name[0] - 'A';
    ASSERT_EQ(name.substr(1), std::to_string(next[c]++));
  }
}

TEST_F(StoreTest, ThreadsOfOneProcessShareTheStore) {
  CreateKey("SOFTWARE\\Vondrel\\Threads");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      Handle k = CreateKey("SOFTWARE\\Vondrel\\Threads");
      for (int i = 0; i < 50; ++i) {
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        // The value is read back right after it is set, while the other threads are writing
        // theirs; the names differ by thread, so no other thread can have replaced it.
        if (SetSz(k, name, name) != 0 || GetValue(k, name) != Stored{REG_SZ, name}) ++failures;
        // The list itself is not checked; the call makes enumeration run against concurrent
        // changes.
        registrytest::ValueNames(k);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  Handle k = CreateKey("SOFTWARE\\Vondrel\\Threads", KEY_READ);
  // 4 threads times 50 names each.
  EXPECT_EQ(registrytest::ValueNames(k).size(), 200u);
}

TEST_F(StoreTest, WriterKilledMidWriteLeavesAWholeFile) {
  // Sizes run from 20000 to 20000 + 6 * 3001 = 38006 bytes, so successive files differ in length
  // and a cut value is unlikely to match one of them.
  constexpr size_t kBase = 20000, kStep = 3001;
  for (int round = 0; round < 6; ++round) {
    int ticks[2];
    ASSERT_EQ(pipe(ticks), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // With its read end closed, the child is ended by SIGPIPE at its next tick if the parent
      // goes away.
      close(ticks[0]);
      Handle k = CreateKey("SOFTWARE\\Vondrel\\Killed");
      for (int i = 0;; ++i) {
        // A large value, so that writing the file takes a while; its letter tells i % 26.
        const std::string data(kBase + (i % 7) * kStep, static_cast<char>('a' + i % 26));
        if (SetSz(k, "Big", data) != 0 || SetSz(k, "Counter", std::to_string(i)) != 0) _exit(1);
        (void)!write(ticks[1], "x", 1);
      }
    }
    // A failed ASSERT returns from the test early; this keeps the endless writer from outliving
    // it.
    struct Reaper {
      pid_t pid;
      ~Reaper() {
        if (pid <= 0) return;  // never kill(0) or kill(-1)
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    } reaper{pid};
    // Without this the read below would block forever if the writer exited, instead of returning
    // 0.
    close(ticks[1]);
    char buf[64];
    size_t seen = 0;
    // Waits for 1, 6, 11 up to 26 ticks, so the kill lands at a different stage each round. A tick
    // follows both writes, so even the first round is sure to find Big and Counter in the file.
    while (seen < static_cast<size_t>(round * 5 + 1)) {
      const ssize_t n = read(ticks[0], buf, sizeof buf);
      ASSERT_GT(n, 0) << "the writer stopped";
      seen += static_cast<size_t>(n);
    }
    kill(pid, SIGKILL);
    close(ticks[0]);
    // The writer must be gone before the file is read, or it could still be changing it.
    waitpid(pid, nullptr, 0);
    // The child is already reaped and its pid may be reused, so the Reaper must not signal it.
    reaper.pid = 0;
    const ParseResult r = ParseFile();
    ASSERT_TRUE(r.ok) << "round " << round << ", line " << r.errorLine << ": " << r.error;
    const Key* k = r.hive.Find({"SOFTWARE", "Vondrel", "Killed"});
    ASSERT_NE(k, nullptr);
    const Value* big = k->FindValue("Big");
    const Value* counter = k->FindValue("Counter");
    ASSERT_TRUE(big != nullptr && counter != nullptr);
    // A single letter throughout shows that no two writes were mixed.
    EXPECT_EQ(big->data, std::string(big->data.size(), big->data[0]));
    EXPECT_EQ((big->data.size() - kBase) % kStep, 0u);
    // Killed between the two values or after both: Big is from round i or i + 1.
    const int i = std::stoi(counter->data);
    // With Counter 25, Big is all 'z', or all 'a' if round 26 had already stored its Big.
    EXPECT_TRUE(big->data[0] == 'a' + i % 26 || big->data[0] == 'a' + (i + 1) % 26);
  }
}

// Every system call of a change fails in turn, once or from then on: the change is reported
// as made exactly when the file holds it, and the file always parses and holds one or the other.
TEST_F(StoreTest, FailingSystemCallsLeaveTheOldOrTheNewFile) {
  Handle k = CreateKey("SOFTWARE\\Vondrel\\p");
  ASSERT_EQ(SetSz(k, "A", "old"), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(k, "B", "kept"), ERROR_SUCCESS);
  CreateKey("SOFTWARE\\Vondrel\\p\\Leaf");
  // Every pass must end with exactly this text. The undo steps can restore it because A is
  // replaced in its place and Leaf is the only subkey, so making it again does not change the
  // order.
  const std::string before = testsupport::ReadFile(HklmPath());

  // make performs the change and returns its error code, made looks for the change in the parsed
  // file, and undo takes it back with the real system calls.
  struct Change {
    const char* what;
    std::function<LONG()> make;
    std::function<bool(const Hive&)> made;
    std::function<void()> undo;
  } changes[] = {
      {"set", [&] { return SetSz(k, "A", "new"); },
       [](const Hive& h) {
         return h.Find({"SOFTWARE", "Vondrel", "p"})->FindValue("A")->data == "new";
       },
       [&] { SetSz(k, "A", "old"); }},
      {"create",
       [&] {
         HKEY raw = nullptr;
         const LONG err = RegCreateKeyEx(k, "New", 0, "", 0, KEY_READ, nullptr, &raw, nullptr);
         if (err == ERROR_SUCCESS) RegCloseKey(raw);
         return err;
       },
       [](const Hive& h) { return h.Find({"SOFTWARE", "Vondrel", "p", "New"}) != nullptr; },
       [&] { RegDeleteKey(k, "New"); }},
      {"delete", [&] { return RegDeleteKey(k, "Leaf"); },
       [](const Hive& h) { return h.Find({"SOFTWARE", "Vondrel", "p", "Leaf"}) == nullptr; },
       [&] { CreateKey("SOFTWARE\\Vondrel\\p\\Leaf"); }},
  };
  for (const Change& change : changes) {
    for (const auto mode : {FaultInjector::Mode::kOnce, FaultInjector::Mode::kFromThenOn}) {
      // Moves the failure one call further each time and stops when the injector did not fire. If
      // a change makes 9 calls, n runs from 1 to 10, and the pass with 10 goes through
      // undisturbed.
      for (int n = 1;; ++n) {
        LONG err = 0;
        bool fired = false;
        {
          // The injector covers the change alone; the checks and the undo after this block need
          // the real table.
          FaultInjector faults(n, mode);
          err = change.make();
          fired = faults.fired();
        }
        const ParseResult r = ParseFile();
        ASSERT_TRUE(r.ok) << change.what << " call " << n << ": line " << r.errorLine;
        const Key* p = r.hive.Find({"SOFTWARE", "Vondrel", "p"});
        ASSERT_TRUE(p != nullptr && p->FindValue("B") != nullptr) << change.what << " " << n;
        // Checked both ways: success without the change in the file is an error, and so is a
        // failure reported for a change that was made.
        EXPECT_EQ(err == ERROR_SUCCESS, change.made(r.hive)) << change.what << " call " << n;
        // The cache agrees with the file afterwards.
        EXPECT_EQ(GetValue(k, "B"), (Stored{REG_SZ, "kept"})) << change.what << " call " << n;
        // In the other mode later calls fail too, unlink among them, so a leftover temporary file
        // is accepted there.
        if (mode == FaultInjector::Mode::kOnce) {
          EXPECT_FALSE(std::filesystem::exists(HklmPath() + ".tmp")) << change.what << " " << n;
        }
        if (err == ERROR_SUCCESS) change.undo();
        ASSERT_EQ(testsupport::ReadFile(HklmPath()), before) << change.what << " call " << n;
        if (!fired) break;
      }
    }
  }
}

TEST_F(StoreTest, ShortWritesStillWriteTheWholeFile) {
  registrytest::ShortWrites shortWrites;
  Handle k = CreateKey("SOFTWARE\\Vondrel\\p");
  // At 7 bytes a call the value alone takes at least 715 writes, so the store has to continue from
  // where each one stopped.
  ASSERT_EQ(SetSz(k, "A", std::string(5000, 'q')), ERROR_SUCCESS);
  const ParseResult r = ParseFile();
  ASSERT_TRUE(r.ok);
  const Key* p = r.hive.Find({"SOFTWARE", "Vondrel", "p"});
  ASSERT_TRUE(p != nullptr && p->FindValue("A") != nullptr);
  EXPECT_EQ(p->FindValue("A")->data, std::string(5000, 'q'));
}

TEST_F(StoreTest, FileThatDoesNotParseIsReportedAndLeftAlone) {
  const std::string broken =
      "[SOFTWARE\\Vondrel\\p]\n"
      "\"A\"=sz:\"ok\"\n"
      "\"B\"=number:5\n";
  testsupport::WriteFile(HklmPath(), broken);
  // Capturing starts before the first access, because the problem is printed only once.
  testing::internal::CaptureStderr();
  HKEY raw = nullptr;
  // The key stands on an intact line, but one bad line makes the whole store unusable rather than
  // partly loaded.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\p", 0, KEY_READ, &raw),
            ERROR_BADDB);
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\q", 0, "", 0, 0x2001F, nullptr,
                           &raw, nullptr),
            ERROR_BADDB);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, 0x2001F, &raw), ERROR_BADDB);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string where = HklmPath() + ":3:";
  ASSERT_NE(said.find(where), std::string::npos) << said;
  // The first and last match being the same means one report for three failed calls.
  EXPECT_EQ(said.find(where), said.rfind(where)) << "reported once: " << said;
  EXPECT_NE(StoreProblem().find(where), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(HklmPath()), broken);

  // Mended by hand: in use again.
  testsupport::WriteFile(HklmPath(), "[SOFTWARE\\Vondrel\\p]\n\"A\"=sz:\"ok\"\n");
  // Nothing is reset in between; the next open has to notice the changed file by itself.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\p", 0, KEY_READ, &raw),
            ERROR_SUCCESS);
  Handle p(raw);
  EXPECT_EQ(GetValue(p, "A"), (Stored{REG_SZ, "ok"}));
  EXPECT_EQ(StoreProblem(), "");
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // A missing file gives 0, which matches none of the expected modes, so the comparison fails for
  // it too.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The store holds password hashes. What the layer creates is its owner's alone, whatever the
// umask; a store that exists keeps its mode (an administrator may have opened it to a group),
// with one warning when every user may read it.
TEST_F(StoreTest, NewStoreIsTheOwnersAloneAndAnOldOneKeepsItsMode) {
  // With no umask the modes checked below can only come from the store layer itself.
  const mode_t umaskBefore = umask(0);
  setenv("VONDREL_HKLM", Path("new/vondrel/hklm.reg").c_str(), 1);
  {
    Handle k = CreateKey("SOFTWARE\\Vondrel\\p");
    ASSERT_EQ(SetSz(k, "A", "1"), ERROR_SUCCESS);
  }
  EXPECT_EQ(ModeOf(Path("new")), 0700u);
  EXPECT_EQ(ModeOf(Path("new/vondrel")), 0700u);
  EXPECT_EQ(ModeOf(Path("new/vondrel/hklm.reg")), 0600u);
  EXPECT_EQ(ModeOf(Path("new/vondrel/hklm.reg.lock")), 0600u);
  EXPECT_FALSE(std::filesystem::exists(Path("new/vondrel/hklm.reg.tmp")));

  // Its lock file, made at its first change, is as open as the store (less the umask).
  struct Row {
    mode_t mode;
    bool warned;
  } rows[] = {{0660, false}, {0644, true}, {0604, true}};
  umask(022);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    // The mode is printed in decimal, so 0660 gives old432.reg; each row gets a store of its own
    // and with it a fresh chance to warn.
    const std::string path = Path("old" + std::to_string(row.mode) + ".reg");
    testsupport::WriteFile(path, "[SOFTWARE\\Vondrel\\p]\n\"A\"=sz:\"1\"\n");
    ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
    setenv("VONDREL_HKLM", path.c_str(), 1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
      Handle k = CreateKey("SOFTWARE\\Vondrel\\p");
      ASSERT_EQ(SetSz(k, "B", std::to_string(i)), ERROR_SUCCESS);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ModeOf(path), row.mode);
    // 0660 becomes 0640 for the lock file, while 0644 and 0604 have no bits that the umask would
    // clear.
    EXPECT_EQ(ModeOf(path + ".lock"), row.mode & ~022u);
    const std::string warning = path + ": the store is readable by every user";
    if (row.warned) {
      EXPECT_NE(said.find(warning), std::string::npos) << said;
      EXPECT_EQ(said.find(warning), said.rfind(warning)) << "warned once: " << said;
    } else {
      EXPECT_EQ(said, "");
    }
  }
  umask(umaskBefore);
}

// The program asks before it runs: a store not there yet and an empty file are an empty store;
// one that cannot be read is reported once, with the line the program shows, and left alone.
TEST_F(StoreTest, CheckTellsAnEmptyStoreFromOneThatCannotBeRead) {
  std::string report;
  EXPECT_EQ(CheckStore(&report), ERROR_SUCCESS);
  testsupport::WriteFile(HklmPath(), "");
  EXPECT_EQ(CheckStore(&report), ERROR_SUCCESS);
  EXPECT_EQ(report, "");
  HKEY raw = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel", 0, KEY_READ, &raw),
            ERROR_FILE_NOT_FOUND);

  std::filesystem::remove(HklmPath());
  // A directory in the file's place makes reading fail even for root, whom permission bits would
  // not stop.
  std::filesystem::create_directory(HklmPath());
  testing::internal::CaptureStderr();
  EXPECT_EQ(CheckStore(&report), kErrorRegistryIoFailed);
  EXPECT_EQ(CheckStore(nullptr), kErrorRegistryIoFailed);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &raw),
            kErrorRegistryIoFailed);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(report, HklmPath() +
                        ": Is a directory: the store cannot be read; it is not used and is left "
                        "as it is");
  // Comparing the entire output shows that three failed calls printed a single line.
  EXPECT_EQ(said, "vondrel registry: " + report + "\n");
  EXPECT_EQ(StoreProblem(), HklmPath() + ": Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(HklmPath()));

  std::filesystem::remove(HklmPath());
  // Once the obstacle is gone the check succeeds again and clears the remembered problem.
  EXPECT_EQ(CheckStore(&report), ERROR_SUCCESS);
  EXPECT_EQ(StoreProblem(), "");
}

}  // namespace
}  // namespace registry
