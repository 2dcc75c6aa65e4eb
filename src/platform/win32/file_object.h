// The kernel object behind a file handle, shared by the file calls (internal to this library).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/win32/kernel_object.h"
#include "platform/win32/share_modes.h"

namespace win32 {

class FileObject : public KernelObject {
 public:
  FileObject(int fd, FileKey key, DWORD access, DWORD share, bool append = false)
      : fd(fd), key(key), access(access), share(share), append(append) {}
  ~FileObject() override;

  const int fd;
  const FileKey key;
  const DWORD access;  // kShare* bits of the rights it was opened with (0: not in the share table)
  const DWORD share;   // kShare* bits of what it lets others do
  // Opened for appending only (FILE_APPEND_DATA without the right to write elsewhere): every
  // write goes to the end of the file, wherever the position stands.
  const bool append;
  std::mutex mutex;             // guards position and openFacts
  std::uint64_t position = 0;
  // What the open's statx read, kept for the first GetFileInformationByHandle of a handle
  // without write rights: nothing of ours changes the file between the two, and the read at
  // open time is as current as one a moment later. Taken once; later queries read the file.
  std::optional<struct statx> openFacts;
};

std::shared_ptr<FileObject> LookupFile(HANDLE handle);

// What GetFileInformationByHandle reports: what the statx of an open file reads.
inline constexpr unsigned kOpenFileFacts = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO |
                                           STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;

// CreateFile's steps after the open, for the descriptor `fd` of a file that `sx` (read with
// kOpenFileFacts) describes: only a regular file, its place in the share table with `rights`
// (kShare* bits, 0 for none) and the FILE_SHARE_* bits of `shareMode`, and its flock. The file
// object, or null with the last error set (ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ...)
// once `fd` is closed.
std::shared_ptr<FileObject> ShareOpenFile(int fd, const struct statx& sx, DWORD rights,
                                          DWORD shareMode, bool append);
// The kShare* rights that a CreateFile's desired access asks for.
DWORD RightsOf(DWORD desiredAccess);

// Whether another process holds `osPath` open in a way that forbids renaming or deleting it
// (a flock of ours); a file we cannot open for the test counts as free.
bool OtherProcessHolds(const std::string& osPath);

}  // namespace win32
