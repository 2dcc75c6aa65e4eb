// A name opened to be looked at, which can then become a CreateFile handle without a second
// open: a document is looked at before it is known that it may be served (the server's own
// files never are), so the look takes no share rights and no lock and stops nobody; a file that
// is served is then read through the same descriptor.
// Linux: open (O_RDONLY, O_NONBLOCK, O_NOFOLLOW), statx; the handle as CreateFile makes it.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/win32/file_identity.h"
#include "platform/win32/win_types.h"

namespace win32 {

class LookedAtFile {
 public:
  enum class Seen {
    kOpened,   // a regular file, kept open: facts() and TakeHandle()
    kSeen,     // a folder or another kind of file, not kept: facts() only
    kNothing,  // no such name (as LookAtName finds none)
    kUntold,   // the look could not tell (a link, a file it may not read, ...): ask the name
  };

  LookedAtFile() = default;
  ~LookedAtFile();
  LookedAtFile(LookedAtFile&& other) noexcept;
  LookedAtFile& operator=(LookedAtFile&& other) noexcept;
  LookedAtFile(const LookedAtFile&) = delete;
  LookedAtFile& operator=(const LookedAtFile&) = delete;

  // Opens `osPath` without following a link in its last part. The facts are the ones
  // LookAtName gives for the same name.
  static LookedAtFile Open(const std::string& osPath);

  Seen seen() const { return seen_; }
  // What the look saw, for kOpened and kSeen.
  std::optional<FileFacts> facts() const;
  // The handle that CreateFile(name, desiredAccess, shareMode, OPEN_EXISTING) would give for the
  // file as it was opened, share rules and lock included; INVALID_HANDLE_VALUE with the last
  // error as CreateFile sets it. Once only: the descriptor goes to the handle, or is closed.
  HANDLE TakeHandle(DWORD desiredAccess, DWORD shareMode);

 private:
  void Close();

  Seen seen_ = Seen::kUntold;
  int fd_ = -1;
  struct statx sx_ {};
};

}  // namespace win32
