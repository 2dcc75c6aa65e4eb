// The channel between the server and its CGI helper program: a mailslot that wakes the helper
// and named shared-memory blocks that carry one program start, all of them files of a folder of
// the profile's own inside the runtime folder, so two profiles, and two users, never meet.
// Linux: the folder "<runtime folder>/helper.<profile>" (mode 0700, ours); a mailslot is a Unix
// datagram socket bound at "<folder>/<name>" (datagrams keep a message's bounds; a path has room
// for 107 bytes; never the abstract namespace, which has no file mode); a named block is a file
// "<folder>/<name>" made 0600 with O_EXCL, sized and mapped shared.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

namespace win32 {

// The profile's helper folder, made when missing; null with the last error set when it cannot be
// made, or what stands there is not a private folder of ours (ERROR_ACCESS_DENIED), or the
// profile is no valid object name (ERROR_INVALID_NAME).
std::optional<std::string> HelperFolder(std::string_view profile);

// The reading end of a mailslot.
class Mailslot {
 public:
  // Binds the mailslot. A socket file left by a reader that is gone is replaced; one whose reader
  // still reads gives ERROR_ALREADY_EXISTS. ERROR_FILENAME_EXCED_RANGE for a path too long.
  static std::optional<Mailslot> Create(const std::string& folder, const std::string& name);
  Mailslot(Mailslot&& other) noexcept;
  Mailslot& operator=(Mailslot&&) = delete;
  ~Mailslot();  // closes and removes the socket file

  // The next message, waiting up to `timeoutMs` (-1: for ever); null on time-out or error.
  std::optional<std::string> Read(int timeoutMs);

 private:
  Mailslot(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// Whether a reader has the mailslot: a socket file left by a killed reader is not one.
bool IsMailslotRead(const std::string& folder, const std::string& name);

// Sends one message. FALSE with ERROR_FILE_NOT_FOUND when no mailslot of that name is read.
BOOL WriteMailslot(const std::string& folder, const std::string& name, std::string_view message);

// A named block of shared memory, zero-filled when made.
class NamedSharedMemory {
 public:
  // Makes a new block (ERROR_ALREADY_EXISTS when the name is taken); it is removed again when
  // this object goes.
  static std::optional<NamedSharedMemory> Create(const std::string& folder,
                                                 const std::string& name, std::size_t size);
  // Opens the block another made; ERROR_FILE_NOT_FOUND when there is none, ERROR_INVALID_DATA
  // when it is smaller than `size`.
  static std::optional<NamedSharedMemory> Open(const std::string& folder, const std::string& name,
                                               std::size_t size);
  NamedSharedMemory(NamedSharedMemory&& other) noexcept;
  NamedSharedMemory& operator=(NamedSharedMemory&&) = delete;
  ~NamedSharedMemory();

  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The first byte, read and written as the handshake of the two programs (sequentially
  // consistent, so what was written before it is seen by the other side).
  char Flag() const;
  void SetFlag(char value);

 private:
  NamedSharedMemory(char* data, std::size_t size, std::string removeOnClose)
      : data_(data), size_(size), removeOnClose_(std::move(removeOnClose)) {}
  char* data_;
  std::size_t size_;
  std::string removeOnClose_;
};

}  // namespace win32
