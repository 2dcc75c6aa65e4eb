// The kernel object behind a file handle, shared by the file calls (internal to this library).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/win32/kernel_object.h"
#include "platform/win32/share_modes.h"

namespace win32 {

class FileObject : public KernelObject {
 public:
  FileObject(int fd, FileKey key, std::uint64_t shareId, DWORD access)
      : fd(fd), key(key), shareId(shareId), access(access) {}
  ~FileObject() override;

  const int fd;
  const FileKey key;
  const std::uint64_t shareId;  // this handle's entry in the share table
  const DWORD access;           // kShare* bits of the rights it was opened with
  std::mutex mutex;             // guards position
  std::uint64_t position = 0;
};

std::shared_ptr<FileObject> LookupFile(HANDLE handle);

// Whether another process holds `osPath` open in a way that forbids renaming or deleting it
// (a flock of ours); a file we cannot open for the test counts as free.
bool OtherProcessHolds(const std::string& osPath);

}  // namespace win32
