// The helper's channel: its folder, mailslots and named shared memory.
#include "platform/win32/helper_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/win32/runtime_dir.h"
#include "platform/win32/sys.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

// Connects two programs through files in one folder: a datagram socket for each mailslot and a
// mapped file for each memory block. HelperFolder makes and checks the folder; the mailslot and
// memory calls take its path as given and don't check it again. The side that calls Create owns
// the file name and removes it in its destructor, while WriteMailslot and Open just use a name
// that is already there. Where a descriptor is closed on a failure path, errno is copied first,
// since the close may change it.
constexpr DWORD kInvalidData = 13;  // ERROR_INVALID_DATA
constexpr DWORD kTimedOut = 121;    // ERROR_SEM_TIMEOUT

// The socket address of a path; false when the path does not fit.
bool AddressOf(const std::string& path, sockaddr_un* address) {
  // The zero fill also ends the path: the longest one accepted is a byte shorter than sun_path, so
  // its last byte stays zero.
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // An empty path is refused too, because on Linux a sun_path that begins with a zero byte is an
  // abstract name, not a file.
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

const void* Generic(const sockaddr_un* address) { return address; }

int DatagramSocket() { return sys::calls.socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

// A datagram socket connects only to a path some socket is still bound at.
bool IsBoundAndRead(const sockaddr_un* address) {
  const int probe = DatagramSocket();
  // Connecting a datagram socket sends nothing, so the probe leaves no message for the reader. A
  // socket file that nobody is bound to refuses the connection.
  const bool live = probe >= 0 && sys::calls.connect(probe, Generic(address), sizeof *address) == 0;
  if (probe >= 0) sys::RobustClose(probe);
  return live;
}

}  // namespace

std::optional<std::string> HelperFolder(std::string_view profile) {
  const std::string name = "helper." + std::string(profile);
  if (!IsValidObjectName(name.c_str())) return Fail(ERROR_INVALID_NAME, std::nullopt);
  const std::optional<std::string> run = RuntimeDirectory();
  if (!run) return std::nullopt;
  const std::string path = *run + "/" + name;
  // A folder left from an earlier run is fine here; the checks below decide whether it can be
  // used.
  if (sys::calls.mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return Fail(ErrorFromErrnoForPath(errno, path), std::nullopt);
  struct stat st;
  // lstat looks at the name itself, so a symbolic link fails the folder test even when it points
  // to a folder.
  if (sys::calls.lstat(path.c_str(), &st) != 0)
    return Fail(ErrorFromErrnoForPath(errno, path), std::nullopt);
  // The mask 077 picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != sys::calls.geteuid() || (st.st_mode & 077) != 0)
    return Fail(ERROR_ACCESS_DENIED, std::nullopt);
  return path;
}

std::optional<Mailslot> Mailslot::Create(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  sockaddr_un address;
  if (!AddressOf(path, &address)) return Fail(ERROR_FILENAME_EXCED_RANGE, std::nullopt);
  const int fd = DatagramSocket();
  if (fd < 0) return Fail(ErrorFromErrno(errno), std::nullopt);
  if (sys::calls.bind(fd, Generic(&address), sizeof address) != 0) {
    if (errno != EADDRINUSE) {
      const int err = errno;
      sys::RobustClose(fd);
      return Fail(ErrorFromErrnoForPath(err, path), std::nullopt);
    }
    // A file stands there: it is stale unless someone still reads it.
    struct stat st;
    // The order matters: the probe comes first so that a live reader keeps its file, and nothing
    // but a socket is unlinked. The failed bind left fd unbound, so the same descriptor can be
    // bound again.
    if (IsBoundAndRead(&address) || sys::calls.lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        sys::calls.unlink(path.c_str()) != 0 ||
        sys::calls.bind(fd, Generic(&address), sizeof address) != 0) {
      sys::RobustClose(fd);
      return Fail(ERROR_ALREADY_EXISTS, std::nullopt);
    }
  }
  return Mailslot(fd, path);
}

Mailslot::Mailslot(Mailslot&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  // Marks the source as empty. Without this, the temporary that Create returns from would unlink
  // and close the socket just bound.
  other.fd_ = -1;
}

Mailslot::~Mailslot() {
  if (fd_ < 0) return;
  // Unlinked while still bound: after a close, another Create could find the file stale and bind
  // its own there, and this unlink would then remove the new one.
  sys::calls.unlink(path_.c_str());
  sys::RobustClose(fd_);
}

std::optional<std::string> Mailslot::Read(int timeoutMs) {
  pollfd wait{fd_, POLLIN, 0};
  int ready;
  do {
    ready = sys::calls.poll(&wait, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return Fail(ready == 0 ? kTimedOut : ErrorFromErrno(errno), std::nullopt);
  // One recv takes one datagram, and the kernel drops what doesn't fit, so a message has to stay
  // within 4096 bytes.
  char message[4096];
  const ssize_t got = sys::calls.recv(fd_, message, sizeof message, 0);
  if (got < 0) return Fail(ErrorFromErrno(errno), std::nullopt);
  // An empty datagram gives an empty string, which callers must tell apart from null.
  return std::string(message, static_cast<std::size_t>(got));
}

bool IsMailslotRead(const std::string& folder, const std::string& name) {
  sockaddr_un address;
  return AddressOf(folder + "/" + name, &address) && IsBoundAndRead(&address);
}

BOOL WriteMailslot(const std::string& folder, const std::string& name, std::string_view message) {
  sockaddr_un address;
  if (!AddressOf(folder + "/" + name, &address)) return Fail(ERROR_FILENAME_EXCED_RANGE, FALSE);
  const int fd = DatagramSocket();
  if (fd < 0) return Fail(ErrorFromErrno(errno), FALSE);
  const bool sent = sys::calls.connect(fd, Generic(&address), sizeof address) == 0 &&
                    sys::calls.send(fd, message.data(), message.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(message.size());
  const int err = errno;
  sys::RobustClose(fd);
  if (sent) return TRUE;
  // No file (ENOENT) and a file without a reader (ECONNREFUSED) mean the same to the sender.
  return Fail(err == ECONNREFUSED || err == ENOENT ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND)
                                                   : ErrorFromErrno(err),
              FALSE);
}

std::optional<NamedSharedMemory> NamedSharedMemory::Create(const std::string& folder,
                                                           const std::string& name,
                                                           std::size_t size) {
  const std::string path = folder + "/" + name;
  // O_EXCL keeps a second maker from resizing a block that is in use.
  const int fd = sys::RobustOpen(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return Fail(errno == EEXIST ? static_cast<DWORD>(ERROR_ALREADY_EXISTS)
                                : ErrorFromErrnoForPath(errno, path),
                std::nullopt);
  }
  if (sys::calls.ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const int err = errno;
    sys::RobustClose(fd);
    // The name is ours from here on; left behind, it would make the next Create fail with
    // ERROR_ALREADY_EXISTS.
    sys::calls.unlink(path.c_str());
    return Fail(ErrorFromErrno(err), std::nullopt);
  }
  void* data = sys::calls.mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int err = errno;
  // The mapping stays valid without the descriptor.
  sys::RobustClose(fd);
  if (data == sys::kMapFailed) {
    sys::calls.unlink(path.c_str());
    return Fail(ErrorFromErrno(err), std::nullopt);
  }
  return NamedSharedMemory(static_cast<char*>(data), size, path);
}

std::optional<NamedSharedMemory> NamedSharedMemory::Open(const std::string& folder,
                                                         const std::string& name,
                                                         std::size_t size) {
  const std::string path = folder + "/" + name;
  const int fd = sys::RobustOpen(path.c_str(), O_RDWR | O_NOFOLLOW, 0);
  if (fd < 0) return Fail(ErrorFromErrnoForPath(errno, path), std::nullopt);
  struct stat st;
  // Touching mapped pages past the file's end raises SIGBUS, so a shorter file is refused; a
  // longer one is accepted.
  if (sys::calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) < size) {
    sys::RobustClose(fd);
    return Fail(kInvalidData, std::nullopt);
  }
  void* data = sys::calls.mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int err = errno;
  sys::RobustClose(fd);
  if (data == sys::kMapFailed) return Fail(ErrorFromErrno(err), std::nullopt);
  return NamedSharedMemory(static_cast<char*>(data), size, "");
}

NamedSharedMemory::NamedSharedMemory(NamedSharedMemory&& other) noexcept
    : data_(other.data_), size_(other.size_), removeOnClose_(std::move(other.removeOnClose_)) {
  other.data_ = nullptr;
  // A moved-from string may keep its text, so it is cleared to stop the source from unlinking the
  // file.
  other.removeOnClose_.clear();
}

NamedSharedMemory::~NamedSharedMemory() {
  if (data_ != nullptr) sys::calls.munmap(data_, size_);
  // Processes that still map the file keep their memory; just the name goes.
  if (!removeOnClose_.empty()) sys::calls.unlink(removeOnClose_.c_str());
}

char NamedSharedMemory::Flag() const {
  // Needs a block of at least one byte that has not been moved from.
  return std::atomic_ref<char>(*data_).load(std::memory_order_seq_cst);
}

void NamedSharedMemory::SetFlag(char value) {
  // Write the block's other bytes first: a side that reads this value then sees them too.
  std::atomic_ref<char>(*data_).store(value, std::memory_order_seq_cst);
}

}  // namespace win32
