// Files: share-mode conflicts (ERROR_SHARING_VIOLATION between handles and between processes),
// MoveFile's refusals, MoveFileEx's replacing rename, CopyFile's copies (never over the source,
// never a part of a copy in place of the old file), dispositions, positions, and writes that must
// not lose data when the system call fails part way.
#include "platform/win32/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "holder_process.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/os_files.h"
#include "platform/win32/os_info.h"
#include "platform/win32/sys.h"
#include "platform/win32/time_zone.h"
#include "sandbox.h"

namespace {

constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

class FilesTest : public testsupport::SandboxedTest {
 protected:
  // Gives back INVALID_HANDLE_VALUE on failure and leaves the code in GetLastError, which the
  // tests read straight afterwards.
  HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFile(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  }
  // Reads from the start whatever the position was, at most 256 bytes, and leaves the position
  // after the last byte read. Some tests go on from there.
  std::string Read(HANDLE h) {
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    char buffer[256];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    return std::string(buffer, got);
  }
  // A copy in progress is told by ".copy-" in its name. Finding one in the sandbox means that
  // CopyFile left its unfinished or temporary file behind.
  void ExpectNoCopyLeft() {
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos) << entry.path();
    }
  }
  // True only when the call succeeds and reports the full length, so a short count fails the test
  // as well.
  bool Write(HANDLE h, const std::string& text) {
    DWORD written = 0;
    return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
  }
};

TEST_F(FilesTest, ShareModesDecideWhetherASecondOpenIsRefused) {
  // Sharing is checked both ways: the second open's access must be allowed by the first's share
  // mode, and the first's access by the second's. A writer sharing read lets a reader in, but a
  // reader that shares only read is refused, because it does not allow the writer already there.
  struct Row {
    const char* what;
    DWORD access1, share1, access2, share2;
    bool granted;
  };
  const Row rows[] = {
      {"two log writers (no sharing)", kRW, 0, kRW, 0, false},
      {"writer, then rotation (read sharing)", kRW, 0, kRW, FILE_SHARE_READ, false},
      {"rotation, then writer", kRW, FILE_SHARE_READ, kRW, 0, false},
      {"two readers sharing all", GENERIC_READ, kShareRW, GENERIC_READ, kShareRW, true},
      {"reader sharing read, then writer", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE,
       kShareRW, false},
      {"writer sharing read, then reader sharing all", GENERIC_WRITE, FILE_SHARE_READ,
       GENERIC_READ, kShareRW, true},
      {"writer sharing read, then reader sharing read only", GENERIC_WRITE, FILE_SHARE_READ,
       GENERIC_READ, FILE_SHARE_READ, false},
      // An open that asks for no rights (attributes only) takes no part in sharing.
      {"an open without rights beside an exclusive writer", kRW, 0, 0, 0, true},
      {"an exclusive writer beside an open without rights", 0, 0, kRW, 0, true},
  };
  for (const Row& row : rows) {
    std::string path = Path("shared.log");
    // The first row creates the file and the later ones open it again, so a row starts with no
    // handle left from the row before.
    HANDLE first = Open(path, row.access1, row.share1, OPEN_ALWAYS);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << row.what;
    // Cleared so that the code checked below comes from the second open.
    SetLastError(0);
    HANDLE second = Open(path, row.access2, row.share2, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, row.granted) << row.what;
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << row.what;
    } else {
      CloseHandle(second);
    }
    CloseHandle(first);
    // Once the first handle is closed, the second open is always granted.
    HANDLE again = Open(path, row.access2, row.share2, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << row.what;
    CloseHandle(again);
  }
}

// With several handles of one file, each one's rights and sharing count until it is closed.
TEST_F(FilesTest, EveryHandleOfAFileCountsUntilItIsClosed) {
  const std::string path = Path("doc.txt");
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // All three handles read and differ only in what they share: this one everything, the next no
  // writing, the last no deleting. Each refusal below can therefore be traced to one handle.
  HANDLE sharing = Open(path, GENERIC_READ, all, OPEN_ALWAYS);
  HANDLE noWrite = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  HANDLE noDelete = Open(path, GENERIC_READ, kShareRW, OPEN_EXISTING);
  ASSERT_NE(noWrite, INVALID_HANDLE_VALUE);
  ASSERT_NE(noDelete, INVALID_HANDLE_VALUE);
  // Refused by noWrite alone; the other two handles share writing.
  EXPECT_EQ(Open(path, GENERIC_WRITE, all, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFile(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(noWrite);
  HANDLE writer = Open(path, GENERIC_WRITE, all, OPEN_EXISTING);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "the handle refusing writers is gone";
  CloseHandle(writer);
  EXPECT_FALSE(DeleteFile(path.c_str())) << "one handle still refuses a delete";
  CloseHandle(noDelete);
  // The remaining handle shares everything, but this open shares nothing and so collides with its
  // read access.
  EXPECT_EQ(Open(path, kRW, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE) << "one handle is left";
  // The delete succeeds with a handle still open, because that handle shares it. The name is gone,
  // so the OPEN_ALWAYS below has to create a new file.
  EXPECT_TRUE(DeleteFile(path.c_str())) << "the last handle shares the delete";
  CloseHandle(sharing);
  HANDLE alone = Open(path, kRW, 0, OPEN_ALWAYS);
  EXPECT_NE(alone, INVALID_HANDLE_VALUE);
  CloseHandle(alone);
}

// A file of a folder of our own: a missing folder reads as a missing file, our own handle that
// refuses the delete still refuses it, another process's hold does not.
TEST_F(FilesTest, DeleteFileOfOursAsksOnlyOurOwnHandles) {
  const std::string path = Path("gone.txt");
  struct Case {
    std::string name;
    DWORD plain;
  } cases[] = {{path, ERROR_FILE_NOT_FOUND}, {Path("no/such/file.txt"), ERROR_PATH_NOT_FOUND}};
  // Neither file exists. DeleteFile tells a missing file from a missing folder, while
  // DeleteFileOfOurs gives the same code for both.
  for (const Case& c : cases) {
    EXPECT_FALSE(DeleteFile(c.name.c_str()));
    EXPECT_EQ(GetLastError(), c.plain) << c.name;
    EXPECT_FALSE(win32::DeleteFileOfOurs(c.name.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.name;
  }
  // OPEN_ALWAYS creates the file, and kShareRW leaves out FILE_SHARE_DELETE, which is what refuses
  // the delete.
  HANDLE held = Open(path, GENERIC_READ, kShareRW, OPEN_ALWAYS);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(win32::DeleteFileOfOurs(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(held);

  HolderProcess holder("file", path);
  ASSERT_EQ(holder.result(), "held");
  EXPECT_FALSE(DeleteFile(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // The other process still holds the file here: DeleteFile was refused just above, and this call
  // goes through all the same.
  EXPECT_TRUE(win32::DeleteFileOfOurs(path.c_str()));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Threads opening and closing shared readers while another keeps trying an exclusive open: the
// exclusive open is granted only while no reader holds the file, and once all are closed.
TEST_F(FilesTest, AnExclusiveOpenNeverMeetsAReaderOfAnotherThread) {
  const std::string path = Path("busy.log");
  // Creates the file and lets it go at once, since every later open uses OPEN_EXISTING.
  CloseHandle(Open(path, kRW, 0, OPEN_ALWAYS));
  std::atomic<int> readers{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1500; ++i) {
        HANDLE h = Open(path, GENERIC_READ, kShareRW, OPEN_EXISTING);
        // A refusal is expected whenever the exclusive handle is open. It uses up a round, so the
        // loop ends however often the two sides meet.
        if (h == INVALID_HANDLE_VALUE) continue;
        // Counted after the open and uncounted before the close, so the count is above zero only
        // while a handle really is open. Lowering it after CloseHandle would let a rightful
        // exclusive open see a reader that is already gone.
        ++readers;
        char byte;
        DWORD got = 0;
        ReadFile(h, &byte, 1, &got, nullptr);
        --readers;
        CloseHandle(h);
      }
    });
  }
  // Plain ints, because only the exclusive thread writes them and they are read after it is
  // joined.
  int granted = 0;
  int metReader = 0;
  std::thread exclusive([&] {
    // Runs until the readers are joined, so the exclusive opens compete with them to the end. How
    // many are granted depends on timing, so the number is only reported.
    while (!done) {
      HANDLE h = Open(path, kRW, 0, OPEN_EXISTING);
      if (h == INVALID_HANDLE_VALUE) continue;
      ++granted;
      if (readers != 0) ++metReader;
      CloseHandle(h);
    }
  });
  for (std::thread& thread : threads) thread.join();
  done = true;
  exclusive.join();
  EXPECT_EQ(metReader, 0) << "of " << granted << " exclusive opens";
  HANDLE last = Open(path, kRW, 0, OPEN_EXISTING);
  EXPECT_NE(last, INVALID_HANDLE_VALUE);
  CloseHandle(last);
}

// Threads that each create a file of their own exclusively, reopen it, delete it and close it:
// the inode a close frees may be the next file's at once, and no open meets the handle before.
TEST_F(FilesTest, AFileCreatedWhereAnotherWasJustClosedIsNeverRefused) {
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      // The names differ by thread, copy.0.gz to copy.5.gz, so no two threads want the same file.
      // A refusal can only come from state kept for another file, or from an earlier round.
      const std::string path = Path("copy." + std::to_string(t) + ".gz");
      for (int i = 0; i < 1500; ++i) {
        HANDLE out = Open(path, GENERIC_WRITE, 0, CREATE_NEW);
        if (out == INVALID_HANDLE_VALUE) {
          ++refused;
          // Clears the name, so that one refusal does not make CREATE_NEW fail in the following
          // rounds too.
          DeleteFile(path.c_str());
          continue;
        }
        DWORD written = 0;
        WriteFile(out, "data", 4, &written, nullptr);
        CloseHandle(out);
        // Sharing the delete lets the next line remove the name while this handle is open. The
        // file then lives until the close, which is the moment its inode becomes free for another
        // thread's new file.
        HANDLE in = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
        DeleteFile(path.c_str());
        if (in == INVALID_HANDLE_VALUE) ++refused;
        CloseHandle(in);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused, 0);
}

TEST_F(FilesTest, RefusedCreateAlwaysDoesNotEmptyTheFile) {
  std::string path = Path("marlid.log");
  HANDLE writer = Open(path, kRW, 0, CREATE_ALWAYS);
  ASSERT_TRUE(Write(writer, "entry\r\n"));
  // The share check has to come before the truncation. An open that emptied the file first would
  // be refused just the same, but the log entry would be lost.
  EXPECT_EQ(Open(path, kRW, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Read(writer), "entry\r\n");
  CloseHandle(writer);
}

TEST_F(FilesTest, AnAppendOnlyHandleWritesAtTheEndWhateverItsPosition) {
  std::string path = Path("append.log");
  HANDLE first = Open(path, kRW, kShareRW, CREATE_ALWAYS);
  ASSERT_TRUE(Write(first, "one\r\n"));
  // FILE_APPEND_DATA without GENERIC_WRITE is what makes the handle append-only. The file holds 5
  // bytes at this point.
  HANDLE appender = Open(path, FILE_APPEND_DATA, kShareRW, OPEN_ALWAYS);
  ASSERT_NE(appender, INVALID_HANDLE_VALUE);
  // The file grows through another handle after the open; the appender still lands after it.
  ASSERT_TRUE(Write(first, "two\r\n"));
  ASSERT_TRUE(Write(appender, "three\r\n"));
  // Moving to the start must not matter: the file is 17 bytes long by now, and "four" goes to
  // offset 17, not over "one".
  SetFilePointer(appender, 0, nullptr, FILE_BEGIN);
  ASSERT_TRUE(Write(appender, "four\r\n"));
  EXPECT_EQ(Read(first), "one\r\ntwo\r\nthree\r\nfour\r\n");
  CloseHandle(appender);
  CloseHandle(first);
}

TEST_F(FilesTest, MoveFileRefusesAnExistingTargetAndAnOpenSource) {
  std::string log = Path("marlid.log");
  std::string rotated = Path("marlid.20261217.log");
  testsupport::WriteFile(log, "new");
  testsupport::WriteFile(rotated, "old");

  EXPECT_FALSE(MoveFile(log.c_str(), rotated.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(testsupport::ReadFile(rotated), "old") << "the target is never replaced";
  EXPECT_EQ(testsupport::ReadFile(log), "new");

  std::string target = Path("marlid.20261217.01.log");
  // The handle shares reading and writing but not deleting. A rename needs the same consent as a
  // delete, so both are refused.
  HANDLE reader = Open(log, GENERIC_READ, kShareRW, OPEN_EXISTING);
  EXPECT_FALSE(MoveFile(log.c_str(), target.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFile(log.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);

  // With FILE_SHARE_DELETE added, the file moves although the handle is open.
  HANDLE deleteSharing = Open(log, GENERIC_READ, kShareRW | FILE_SHARE_DELETE, OPEN_EXISTING);
  EXPECT_TRUE(MoveFile(log.c_str(), target.c_str()));
  CloseHandle(deleteSharing);
  EXPECT_EQ(testsupport::ReadFile(target), "new");

  // The log was moved away just above, so now the source is what is missing.
  EXPECT_FALSE(MoveFile(log.c_str(), Path("x").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, MoveFileWithoutNoReplaceSupportStillNeverReplaces) {
  // A file system that does not know RENAME_NOREPLACE answers EINVAL.
  win32::sys::ScopedSysFault<&win32::sys::Table::renameat2> noSupport(1, EINVAL, true);
  testsupport::WriteFile(Path("a"), "a");
  testsupport::WriteFile(Path("b"), "b");
  // With renameat2 refused, the fallback has to notice the existing target by itself, as a plain
  // rename would replace it.
  EXPECT_FALSE(MoveFile(Path("a").c_str(), Path("b").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(testsupport::ReadFile(Path("b")), "b");
  // The missing support must not turn into an error when the target name is free.
  EXPECT_TRUE(MoveFile(Path("a").c_str(), Path("c").c_str()));
  EXPECT_EQ(testsupport::ReadFile(Path("c")), "a");
}

TEST_F(FilesTest, AnotherProcessHoldingTheFileExclusivelyGivesSharingViolation) {
  std::string log = Path("errors.log");
  HolderProcess holder("file", log);
  ASSERT_EQ(holder.result(), "held");
  EXPECT_EQ(Open(log, kRW, 0, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Sharing everything does not help this reader, because the holder shares nothing.
  EXPECT_EQ(Open(log, GENERIC_READ, kShareRW, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFile(log.c_str(), Path("errors.1.log").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  // The kernel drops a process's flock when the process dies, so a killed holder blocks nobody and
  // no stale lock needs clearing.
  holder.Kill();
  HANDLE h = Open(log, kRW, 0, OPEN_ALWAYS);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// The process holds one flock per file for all its handles: whichever of two shared handles
// closes first, the other still keeps another process from opening the file exclusively, and
// once both are closed that process gets it.
TEST_F(FilesTest, TwoHandlesKeepTheFileFromAnotherProcessUntilTheLastCloses) {
  const std::string path = Path("shared.log");
  CloseHandle(Open(path, kRW, 0, OPEN_ALWAYS));
  // Both orders are tried, since a lock tied to only one of the handles would pass in one order
  // and be lost in the other.
  for (const bool firstClosesFirst : {true, false}) {
    HANDLE first = Open(path, GENERIC_READ, kShareRW, OPEN_EXISTING);
    HANDLE second = Open(path, GENERIC_READ | GENERIC_WRITE, kShareRW, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(firstClosesFirst ? first : second);
    // The other process asks for the file exclusively, so "failed" shows that the remaining handle
    // still keeps the lock.
    EXPECT_EQ(HolderProcess("file", path).result(), "failed")
        << (firstClosesFirst ? "the first" : "the second") << " handle closed";
    CloseHandle(firstClosesFirst ? second : first);
    HolderProcess holder("file", path);
    EXPECT_EQ(holder.result(), "held") << "both handles closed";
    holder.Kill();
  }
}

TEST_F(FilesTest, DispositionsAndTheirCodes) {
  std::string path = Path("f.txt");
  HANDLE h = Open(path, kRW, 0, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS and CREATE_ALWAYS set the last error on success too: ERROR_SUCCESS for a new file,
  // ERROR_ALREADY_EXISTS for one that was there. Callers use it to tell the two apart.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(Write(h, "0123456789"));
  CloseHandle(h);

  h = Open(path, kRW, 0, OPEN_ALWAYS);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read(h), "0123456789") << "OPEN_ALWAYS keeps the content";
  CloseHandle(h);

  h = Open(path, kRW, 0, CREATE_ALWAYS);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(h, nullptr), 0u) << "CREATE_ALWAYS empties it";
  CloseHandle(h);

  struct Refusal {
    std::string path;
    DWORD access, disposition, error;
  };
  std::filesystem::create_directory(Path("folder"));
  // A missing file and a missing folder have different codes, and a folder cannot be opened as a
  // file. CREATE_ALWAYS with read access only is refused as a bad parameter, because emptying a
  // file needs the right to write.
  const Refusal refusals[] = {
      {path, kRW, CREATE_NEW, ERROR_FILE_EXISTS},
      {Path("missing.txt"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {Path("no/such/folder.txt"), kRW, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
      {Path("folder"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {path, GENERIC_READ, CREATE_ALWAYS, ERROR_INVALID_PARAMETER},
      {"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(Open(r.path, r.access, kShareRW, r.disposition), INVALID_HANDLE_VALUE) << r.path;
    EXPECT_EQ(GetLastError(), r.error) << r.path;
  }
}

TEST_F(FilesTest, PositionsSizesAndRights) {
  // Compared at the end, so the refused calls and the second close must neither leak a handle nor
  // count one twice.
  std::size_t handlesBefore = win32::OpenHandleCount();
  HANDLE h = Open(Path("p.txt"), kRW, 0, CREATE_NEW);
  ASSERT_TRUE(Write(h, "abc"));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 3u);
  ASSERT_TRUE(Write(h, "def"));
  EXPECT_EQ(Read(h), "abcdef");
  // Starts at a value the call cannot give, so the 0 must have been stored by ReadFile. The end of
  // the file is a success with no bytes, not an error.
  DWORD got = 99;
  char c;
  EXPECT_TRUE(ReadFile(h, &c, 1, &got, nullptr));
  EXPECT_EQ(got, 0u) << "end of file";

  // The position is 6 after reading "abcdef", so 10 back would be -4. The move is refused.
  EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // The high half counts units of 4 GiB, so the position is 1 * 4294967296 + 5 = 4294967301.
  // SetEndOfFile makes that the size, and GetFileSize returns it in the same two halves.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 1);
  EXPECT_TRUE(SetEndOfFile(h));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 5u);
  EXPECT_EQ(sizeHigh, 1u) << "a 4 GiB + 5 byte sparse file";
  CloseHandle(h);

  HANDLE reader = Open(Path("p.txt"), GENERIC_READ, kShareRW, OPEN_EXISTING);
  EXPECT_FALSE(Write(reader, "x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(reader);
  // A closed handle is reported as invalid, not closed a second time.
  EXPECT_FALSE(CloseHandle(reader));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(win32::OpenHandleCount(), handlesBefore);
}

// A pwrite that takes only part of what it is given, as Linux may.
ssize_t ShortPwrite(int fd, const void* buf, size_t count, off_t offset) {
  // Passes on at most 2 bytes. It calls the libc table directly, since the replaced entry would
  // lead back to this function.
  return win32::sys::kLibc.pwrite(fd, buf, count > 2 ? 2 : count, offset);
}

TEST_F(FilesTest, WriteFileFinishesShortWritesAndReportsAFullDisk) {
  HANDLE h = Open(Path("w.log"), kRW, 0, CREATE_ALWAYS);
  {
    win32::sys::ScopedSysCall<&win32::sys::Table::pwrite> shortWrites(&ShortPwrite);
    // The 15 bytes take eight calls, seven of 2 bytes and one of 1. WriteFile has to move both the
    // buffer and the file offset on after each.
    EXPECT_TRUE(Write(h, "a whole entry\r\n"));
  }
  {
    win32::sys::ScopedSysFault<&win32::sys::Table::pwrite> interrupted(1, EINTR);
    // EINTR on the first call means nothing was written, so the write is tried again and the
    // caller sees no failure.
    EXPECT_TRUE(Write(h, "second\r\n"));
  }
  EXPECT_EQ(Read(h), "a whole entry\r\nsecond\r\n");
  {
    win32::sys::ScopedSysCall<&win32::sys::Table::pwrite> shortWrites(&ShortPwrite);
    // The fault sits on top of the short writes: two calls write 2 bytes each and the third finds
    // the disk full. The caller gets the failure together with the count of what did go out.
    win32::sys::ScopedSysFault<&win32::sys::Table::pwrite> full(3, ENOSPC, true);
    SetFilePointer(h, 0, nullptr, FILE_END);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(h, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(written, 4u) << "two short writes went out before the disk was full";
  }
  // The position follows the bytes really written: 15 + 8 from the whole entries and 4 from the
  // failed one make 27.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 27u);
  CloseHandle(h);
}

TEST_F(FilesTest, AttributesAndCreationTime) {
  std::filesystem::create_directory(Path("dir"));
  testsupport::WriteFile(Path("file"), "x");
  // A folder and a plain file each give exactly one attribute. As with opening, a missing file and
  // a missing folder have codes of their own.
  EXPECT_EQ(GetFileAttributes(Path("dir").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(Path("file").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributes(Path("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributes(Path("none/x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  HANDLE h = Open(Path("file"), GENERIC_READ, kShareRW, OPEN_EXISTING);
  FILETIME created, written;
  ASSERT_TRUE(GetFileTime(h, &created, nullptr, &written));
  // The one-look form agrees with GetFileTime and GetFileSize.
  BY_HANDLE_FILE_INFORMATION information;
  ASSERT_TRUE(GetFileInformationByHandle(h, &information));
  EXPECT_EQ(win32::UnixFromFileTime(information.ftLastWriteTime), win32::UnixFromFileTime(written));
  EXPECT_EQ(information.nFileSizeLow, GetFileSize(h, nullptr));
  EXPECT_EQ(information.nFileSizeHigh, 0u);
  EXPECT_EQ(information.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  CloseHandle(h);
  std::int64_t now = std::time(nullptr);
  std::int64_t born = win32::UnixFromFileTime(created);
  // The file was made a moment ago, so its creation may not come after its last write. The bounds
  // below are loose, an hour back and a second ahead, and catch a wrong epoch or unit.
  EXPECT_LE(born, win32::UnixFromFileTime(written));
  EXPECT_GT(born, now - 3600);
  EXPECT_LE(born, now + 1);
}

// A reading handle's first query takes what its open read; a later one reads the file again, so
// a change made meanwhile through another handle shows.
TEST_F(FilesTest, AReadersLaterInformationSeesTheFileAsItIsNow) {
  testsupport::WriteFile(Path("file"), "x");
  HANDLE reader = Open(Path("file"), GENERIC_READ, kShareRW, OPEN_EXISTING);
  BY_HANDLE_FILE_INFORMATION information;
  // This first query is needed: it uses up what the open read, so the one after the write has to
  // look at the file again.
  ASSERT_TRUE(GetFileInformationByHandle(reader, &information));
  EXPECT_EQ(information.nFileSizeLow, 1u);
  HANDLE writer = Open(Path("file"), GENERIC_WRITE, kShareRW, OPEN_EXISTING);
  DWORD written = 0;
  // The writer starts at position 0, so "abcd" replaces the "x" and the size becomes 4, not 5.
  ASSERT_TRUE(WriteFile(writer, "abcd", 4, &written, nullptr));
  ASSERT_TRUE(GetFileInformationByHandle(writer, &information));
  EXPECT_EQ(information.nFileSizeLow, 4u);
  ASSERT_TRUE(GetFileInformationByHandle(reader, &information));
  EXPECT_EQ(information.nFileSizeLow, 4u);
  CloseHandle(writer);
  CloseHandle(reader);
}

TEST_F(FilesTest, SetFileTimeSetsTheLastWriteTime) {
  testsupport::WriteFile(Path("file"), "x");
  HANDLE h = Open(Path("file"), GENERIC_WRITE, kShareRW, OPEN_EXISTING);
  // FILETIME counts units of 100 ns, so 250'000'000 ns is exactly 2'500'000 units and comes back
  // without rounding.
  const FILETIME then = win32::FileTimeFromUnix(1'600'000'000, 250'000'000);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &then));
  FILETIME written;
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
  EXPECT_EQ(win32::UnixFromFileTime(written), 1'600'000'000);
  CloseHandle(h);
  // Asks Linux directly, because a wrong conversion in both SetFileTime and GetFileTime could
  // cancel out. It also checks the fraction, which UnixFromFileTime leaves out.
  struct stat st;
  ASSERT_EQ(stat(Path("file").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 250'000'000);
  EXPECT_FALSE(SetFileTime(INVALID_HANDLE_VALUE, nullptr, nullptr, &then));
}

TEST_F(FilesTest, AppendToFileCreatesOnlyWhenAskedAndFollowsNoLink) {
  namespace os = win32::os;
  // These functions return an errno value, 0 for success, and not a Win32 last error. The fourth
  // argument allows creating the file, the fifth is the mode of a new one.
  EXPECT_EQ(os::AppendToFile(Path("log"), "a\n", 2, false, 0600), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(Path("log")));
  EXPECT_EQ(os::AppendToFile(Path("log"), "a\n", 2, true, 0600), 0);
  EXPECT_EQ(os::AppendToFile(Path("log"), "b\n", 2, false, 0600), 0);
  EXPECT_EQ(testsupport::ReadFile(Path("log")), "a\nb\n");
  struct stat st;
  ASSERT_EQ(stat(Path("log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::create_symlink(Path("log"), Path("link"));
  // The link leads to a log that exists and could be written, so ELOOP comes from the refusal to
  // follow it.
  EXPECT_EQ(os::AppendToFile(Path("link"), "c\n", 2, false, 0600), ELOOP);
  std::filesystem::create_directory(Path("dir"));
  EXPECT_NE(os::AppendToFile(Path("dir"), "c\n", 2, false, 0600), 0);
  // Opening a FIFO for writing normally blocks until someone reads it. A test that hangs here
  // means that the open waits.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_NE(os::AppendToFile(Path("fifo"), "c\n", 2, false, 0600), 0) << "no wait for a reader";
  // None of the refused appends, the one through the link included, reached the log.
  EXPECT_EQ(testsupport::ReadFile(Path("log")), "a\nb\n");
}

TEST_F(FilesTest, ReadAtReadsWhatIsThereAndZeroAtTheEnd) {
  namespace os = win32::os;
  int file = -1;
  EXPECT_EQ(os::OpenToRead(Path("none"), &file), ENOENT);
  testsupport::WriteFile(Path("copy"), "0123456789");
  ASSERT_EQ(os::OpenToRead(Path("copy"), &file), 0);
  char buffer[8];
  std::size_t got = 99;
  // Only 4 of the 10 bytes lie at or after offset 6, so the 8-byte buffer is filled in part and
  // the call still succeeds.
  ASSERT_EQ(os::ReadAt(file, buffer, sizeof buffer, 6, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "6789");
  // Offset 10 is just past the last byte: success with a count of 0, which is how a reader knows
  // it is done.
  ASSERT_EQ(os::ReadAt(file, buffer, sizeof buffer, 10, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(os::CloseFile(file), 0);
}

TEST_F(FilesTest, JapaneseNamesReachLinuxInUtf8) {
  win32::SetJapaneseSystemForTest(true);
  // 表.log in CP932; the trail byte 0x5C of 表 is no folder separator.
  std::string ansi = Path("\x95\x5C.log");
  HANDLE h = Open(ansi, kRW, 0, CREATE_NEW);
  DWORD attributes = GetFileAttributes(ansi.c_str());
  HANDLE invalid = Open(Path("\x81.log"), kRW, 0, CREATE_NEW);  // a lead byte with no trail
  // Taken at once, before later calls can change the last error.
  DWORD invalidError = GetLastError();
  // The results are collected first and the code page is put back before any ASSERT. A failed
  // ASSERT returns from the test and would leave the Japanese setting on for the tests that
  // follow.
  win32::SetJapaneseSystemForTest(std::nullopt);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_NORMAL);
  // The same character in UTF-8 takes three bytes. Looking for them shows that the name was
  // converted and not passed on in CP932.
  EXPECT_TRUE(std::filesystem::exists(Path("\xE8\xA1\xA8.log")));
  EXPECT_EQ(invalid, INVALID_HANDLE_VALUE);
  EXPECT_EQ(invalidError, static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(FilesTest, MoveFileExReplacesAFileButNotAFolderOrAnOpenTarget) {
  const std::string temp = Path("page.html.tmp");
  const std::string page = Path("page.html");
  testsupport::WriteFile(temp, "new");
  testsupport::WriteFile(page, "old");
  EXPECT_FALSE(MoveFileEx(temp.c_str(), page.c_str(), 0)) << "without the flag, as MoveFile";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  // This handle is on the target, not on the source. Replacing a file removes the old one, so a
  // handle that does not share the delete refuses it.
  HANDLE reader = Open(page, GENERIC_READ, kShareRW, OPEN_EXISTING);
  EXPECT_FALSE(MoveFileEx(temp.c_str(), page.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
  EXPECT_EQ(testsupport::ReadFile(page), "old");

  EXPECT_TRUE(MoveFileEx(temp.c_str(), page.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(testsupport::ReadFile(page), "new");
  EXPECT_FALSE(std::filesystem::exists(temp));

  std::filesystem::create_directory(Path("dir"));
  // The flag covers files only: a folder of that name stays, and the code is ERROR_ACCESS_DENIED
  // instead of ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(MoveFileEx(page.c_str(), Path("dir").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(MoveFileEx(page.c_str(), Path("dir/page.html").c_str(), MOVEFILE_REPLACE_EXISTING))
      << "a name that does not exist yet";
}

TEST_F(FilesTest, CopyFileKeepsContentsModeAndLastWriteTime) {
  const std::string source = Path("source.txt");
  // 200003 bytes with a different tail, so a copy that stops early or repeats a block shows up in
  // the comparison.
  testsupport::WriteFile(source, std::string(200000, 'a') + "end");
  std::filesystem::permissions(source, std::filesystem::perms(0640));
  // Two days back, so a target that merely got the time of the copying could not match the source.
  std::filesystem::last_write_time(source, std::filesystem::file_time_type::clock::now() - std::chrono::hours(50));
  const std::string target = Path("target.txt");
  testsupport::WriteFile(target, "old");

  // TRUE asks the copy to fail when the target exists; the old contents must still be there.
  EXPECT_FALSE(CopyFile(source.c_str(), target.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(testsupport::ReadFile(target), "old");

  ASSERT_TRUE(CopyFile(source.c_str(), target.c_str(), FALSE));
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(source));
  struct stat from, to;
  ASSERT_EQ(stat(source.c_str(), &from), 0);
  ASSERT_EQ(stat(target.c_str(), &to), 0);
  EXPECT_EQ(to.st_mtim.tv_sec, from.st_mtim.tv_sec);
  EXPECT_EQ(to.st_mtim.tv_nsec, from.st_mtim.tv_nsec);
  EXPECT_EQ(to.st_mode & 0777, 0640u);
  ExpectNoCopyLeft();
}

TEST_F(FilesTest, CopyFileRefusesItsOwnSourceFoldersAndKeepsTheOldFileOnFailure) {
  const std::string source = Path("a.txt");
  testsupport::WriteFile(source, "contents");
  // A hard link is another name of the same inode. Comparing paths would miss it, and writing the
  // copy would destroy the source.
  ASSERT_EQ(link(source.c_str(), Path("link.txt").c_str()), 0);
  std::filesystem::create_directory(Path("dir"));
  struct Row {
    std::string from, to;
    DWORD error;
  };
  // The first three targets are all the source itself: by the same name, by the hard link and by
  // another spelling of the path. They are refused with a sharing violation before anything is
  // written.
  const Row rows[] = {
      {source, source, ERROR_SHARING_VIOLATION},
      {source, Path("link.txt"), ERROR_SHARING_VIOLATION},
      {source, Path("./a.txt"), ERROR_SHARING_VIOLATION},
      {source, Path("dir"), ERROR_ACCESS_DENIED},
      {Path("dir"), Path("b.txt"), ERROR_ACCESS_DENIED},
      {Path("none"), Path("b.txt"), ERROR_FILE_NOT_FOUND},
      {source, Path("none/b.txt"), ERROR_PATH_NOT_FOUND},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(CopyFile(row.from.c_str(), row.to.c_str(), FALSE)) << row.to;
    EXPECT_EQ(GetLastError(), row.error) << row.from << " -> " << row.to;
  }
  EXPECT_EQ(testsupport::ReadFile(source), "contents");

  const std::string target = Path("b.txt");
  testsupport::WriteFile(target, "old");
  {
    // The very first write of the copy fails. The old target must survive it, so the new contents
    // cannot be written straight into that file, and the unfinished copy has to be removed.
    win32::sys::ScopedSysFault<&win32::sys::Table::pwrite> full(1, ENOSPC, true);
    EXPECT_FALSE(CopyFile(source.c_str(), target.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  }
  EXPECT_EQ(testsupport::ReadFile(target), "old");
  ExpectNoCopyLeft();
}

}  // namespace
