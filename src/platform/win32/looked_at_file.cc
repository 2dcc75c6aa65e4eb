// A name opened to be looked at, and the handle made from it.
#include "platform/win32/looked_at_file.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <utility>

#include "platform/win32/file_object.h"
#include "platform/win32/files.h"
#include "platform/win32/sys.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

FileFacts FactsOf(const struct statx& sx) {
  FileFacts facts;
  facts.id = {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
              static_cast<std::uint64_t>(sx.stx_ino)};
  facts.kind = S_ISREG(sx.stx_mode)   ? FileKind::kFile
               : S_ISDIR(sx.stx_mode) ? FileKind::kFolder
                                      : FileKind::kOther;
  facts.links = sx.stx_nlink;
  facts.size = static_cast<std::int64_t>(sx.stx_size);
  return facts;
}

}  // namespace

LookedAtFile::~LookedAtFile() { Close(); }

std::optional<FileFacts> LookedAtFile::facts() const {
  if (seen_ != Seen::kOpened && seen_ != Seen::kSeen) return std::nullopt;
  return FactsOf(sx_);
}

LookedAtFile::LookedAtFile(LookedAtFile&& other) noexcept
    : seen_(other.seen_), fd_(std::exchange(other.fd_, -1)), sx_(other.sx_) {}

LookedAtFile& LookedAtFile::operator=(LookedAtFile&& other) noexcept {
  if (this != &other) {
    Close();
    seen_ = other.seen_;
    fd_ = std::exchange(other.fd_, -1);
    sx_ = other.sx_;
  }
  return *this;
}

void LookedAtFile::Close() {
  if (fd_ >= 0) sys::RobustClose(fd_);
  fd_ = -1;
}

LookedAtFile LookedAtFile::Open(const std::string& osPath) {
  LookedAtFile file;
  if (osPath.empty()) return file;
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer (it is then only looked at).
  const int fd = sys::RobustOpen(osPath.c_str(),
                                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    // What lstat also finds missing; anything else (a link, a file that may not be read, a
    // name too long) is left to a look at the name.
    if (errno == ENOENT || errno == ENOTDIR) file.seen_ = Seen::kNothing;
    return file;
  }
  if (sys::calls.statx(fd, "", AT_EMPTY_PATH, kOpenFileFacts, &file.sx_) != 0) {
    sys::RobustClose(fd);
    return file;
  }
  if (!S_ISREG(file.sx_.stx_mode)) {
    sys::RobustClose(fd);
    file.seen_ = Seen::kSeen;
    return file;
  }
  file.fd_ = fd;
  file.seen_ = Seen::kOpened;
  return file;
}

HANDLE LookedAtFile::TakeHandle(DWORD desiredAccess, DWORD shareMode) {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
  // A look opens for reading only: a handle that would write needs an open of its own.
  const DWORD rights = RightsOf(desiredAccess);
  if ((rights & kShareWrite) != 0) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  std::shared_ptr<FileObject> object =
      ShareOpenFile(std::exchange(fd_, -1), sx_, rights, shareMode, false);
  if (!object) return INVALID_HANDLE_VALUE;
  HANDLE handle = RegisterHandle(std::move(object));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace win32
