// The lines of a page with includes, and of an #exec's finished output, as read from their file:
// at most `most` bytes a line, cut after the first line feed (the next line starts right after
// it, the file position moved back there), and after a Ctrl-Z. A longer line comes in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/files.h"

namespace dynamic {

class FileLines {
 public:
  FileLines(HANDLE file, DWORD most) : file_(file), buffer_(most) {}

  bool Next(std::string* line) {
    LONG high = static_cast<LONG>(static_cast<std::uint64_t>(offset_) >> 32);
    if (SetFilePointer(file_, static_cast<LONG>(offset_ & 0xFFFFFFFF), &high, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != ERROR_SUCCESS) {
      return false;
    }
    DWORD read = 0;
    if (!ReadFile(file_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &read, nullptr) ||
        read == 0) {
      return false;
    }
    std::string_view text(buffer_.data(), read);
    const std::size_t feed = text.find('\n');
    if (feed != std::string_view::npos) text = text.substr(0, feed + 1);
    offset_ += static_cast<std::int64_t>(text.size());
    const std::size_t end = text.find(kCtrlZ);
    if (end != std::string_view::npos) text = text.substr(0, end + 1);
    line->assign(text);
    return true;
  }

 private:
  static constexpr char kCtrlZ = 26;
  HANDLE file_;
  std::vector<char> buffer_;
  std::int64_t offset_ = 0;
};

}  // namespace dynamic
