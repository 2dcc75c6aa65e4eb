// File calls by Linux names, over the system-call table, for the libraries the program loads.
#include "platform/win32/os_files.h"

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/sys.h"
#include "platform/win32/thread.h"

namespace win32::os {
namespace {

// Shared by Status and LinkStatus. The mask keeps the rwx bits only: a mode of 0100644 becomes
// 0644, and the file type goes into the two flags.
void Fill(const struct stat& st, FileStatus* status) {
  status->folder = S_ISDIR(st.st_mode);
  status->regular = S_ISREG(st.st_mode);
  status->permissions = st.st_mode & 0777;
  status->size = static_cast<long long>(st.st_size);
  status->lastWrite = st.st_mtim.tv_sec;
  status->device = st.st_dev;
  status->inode = st.st_ino;
}

// Called by nftw for each entry. A result other than 0 ends the walk and becomes nftw's own
// result, which is how the errno reaches RemoveTree. FTW_DP marks a folder whose contents were
// visited already, so rmdir finds it empty.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  return (type == FTW_DP ? sys::calls.rmdir(path) : sys::calls.unlink(path)) == 0 ? 0 : errno;
}

// Writes all `count` bytes at `offset`; 0 or the errno (ENOSPC when nothing more goes).
int WriteAll(int fd, const char* data, std::size_t count, off_t offset) {
  for (std::size_t done = 0; done < count;) {
    const ssize_t n = sys::calls.pwrite(fd, data + done, count - done, offset + done);
    // A signal before any byte was written: the same piece is tried again. A short write instead
    // moves `done` on, and the loop writes the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

// On failure *status is left as it was.
int Status(const std::string& path, FileStatus* status) {
  struct stat st;
  if (sys::calls.stat(path.c_str(), &st) != 0) return errno;
  Fill(st, status);
  return 0;
}

int LinkStatus(const std::string& path, FileStatus* status) {
  struct stat st;
  if (sys::calls.lstat(path.c_str(), &st) != 0) return errno;
  Fill(st, status);
  return 0;
}

int FolderNames(const std::string& folder, std::vector<std::string>* names) {
  const int fd = sys::RobustOpen(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return errno;
  DIR* dir = sys::calls.fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    sys::RobustClose(fd);
    return error;
  }
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call so that an older value is not taken for an error.
    errno = 0;
    const struct dirent* entry = sys::calls.readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      // Names are added to what the vector holds already; it is not cleared here.
      names->emplace_back(entry->d_name);
    }
  }
  // The stream took over the descriptor in fdopendir, so closedir closes both. Only when fdopendir
  // fails must the descriptor be closed by itself.
  sys::calls.closedir(dir);
  return error;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return sys::calls.realpath(path.c_str(), resolved) != nullptr ? std::string(resolved)
                                                                 : std::string();
}

int MakeFolder(const std::string& path, unsigned permissions) {
  return sys::calls.mkdir(path.c_str(), permissions & 0777) == 0 ? 0 : errno;
}

int Rename(const std::string& from, const std::string& to) {
  return sys::calls.rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) {
  return sys::calls.unlink(path.c_str()) == 0 ? 0 : errno;
}

int RemoveTree(const std::string& path) {
  // FTW_DEPTH visits a folder after its contents, without which rmdir would meet full folders.
  // FTW_PHYS reports links themselves, so nothing outside the tree is reached. At most 16 folders
  // are held open at once.
  const int result = sys::calls.nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  // A positive result is the errno from RemoveEntry; -1 is a failure of nftw itself, with the
  // reason in errno.
  return result == 0 ? 0 : (result > 0 ? result : errno);
}

int CopyFileBytes(const std::string& from, const std::string& to, unsigned permissions) {
  const int in = sys::RobustOpen(from.c_str(), O_RDONLY | O_NOCTTY, 0);
  if (in < 0) return errno;
  // O_EXCL makes an existing `to` fail here, before the clean-up below, so that a file which was
  // there before is never removed.
  const int out = sys::RobustOpen(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, permissions & 0777);
  if (out < 0) {
    const int error = errno;
    sys::RobustClose(in);
    return error;
  }
  int error = 0;
  char buffer[64 * 1024];
  // Reads and writes use the same explicit offset. A file of 100000 bytes goes as 65536, then
  // 34464, then a read of 0 ends the loop.
  for (off_t offset = 0;;) {
    const ssize_t n = sys::calls.pread(in, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    error = WriteAll(out, buffer, static_cast<std::size_t>(n), offset);
    if (error != 0) break;
    offset += n;
  }
  sys::RobustClose(in);
  // The result of this close counts, since a write error may show only now. An earlier error is
  // kept, being the first cause.
  if (sys::calls.close(out) != 0 && error == 0) error = errno;
  if (error != 0) sys::calls.unlink(to.c_str());
  return error;
}

int CreateNewFile(const std::string& path, unsigned permissions, int* file) {
  const int fd = sys::RobustOpen(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, permissions & 0777);
  if (fd < 0) return errno;
  *file = fd;
  return 0;
}

int AppendToFile(const std::string& path, const char* data, std::size_t count, bool create,
                 unsigned permissions) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no reader, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type is checked on the open descriptor, so the
  // file checked is the file written.
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0);
  const int fd = sys::RobustOpen(path.c_str(), flags, permissions & 0777);
  if (fd < 0) return errno;
  struct stat st;
  int error = sys::calls.fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  // With O_APPEND, Linux's pwrite writes at the end whatever the offset.
  if (error == 0) error = WriteAll(fd, data, count, 0);
  if (sys::calls.close(fd) != 0 && error == 0) error = errno;
  return error;
}

int WriteAt(int file, const char* data, std::size_t count, long long offset) {
  return WriteAll(file, data, count, static_cast<off_t>(offset));
}

int CloseFile(int file) { return sys::calls.close(file) == 0 ? 0 : errno; }

int OpenToRead(const std::string& path, int* file) {
  const int fd = sys::RobustOpen(path.c_str(), O_RDONLY | O_NOCTTY, 0);
  if (fd < 0) return errno;
  *file = fd;
  return 0;
}

// One read only: *got may be less than `count` before the end of the file, so a caller that needs
// all bytes calls again at offset + *got. On an error *got is not touched.
int ReadAt(int file, char* data, std::size_t count, long long offset, std::size_t* got) {
  for (;;) {
    const ssize_t n = sys::calls.pread(file, data, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    *got = static_cast<std::size_t>(n);
    return 0;
  }
}

int ReadWholeFile(const std::string& path, std::string* bytes) {
  const int fd = sys::RobustOpen(path.c_str(), O_RDONLY | O_NOCTTY, 0);
  if (fd < 0) return errno;
  int error = 0;
  char buffer[64 * 1024];
  // Cleared only once the file is open, so a failed open leaves the caller's string alone. A read
  // that fails later leaves the bytes read up to there.
  bytes->clear();
  for (off_t offset = 0;;) {
    const ssize_t n = sys::calls.pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes->append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  sys::RobustClose(fd);
  return error;
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace win32::os
