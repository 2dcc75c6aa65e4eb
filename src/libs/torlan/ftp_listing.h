// A folder's listing page: the lines of an FTP LIST (the Unix "ls -l" form most servers send)
// read into entries and shown as an HTML page in English or Japanese (Shift_JIS), each name
// HTML-escaped and %-encoded in its link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torlan {

struct FtpListEntry {
  std::string name;
  bool folder = false;
  std::string size;  // as the server wrote it; "" for a folder
  std::string date;  // as the server wrote it ("Dec 18 22:00")
  std::string raw;   // a line that is not in the Unix form is shown as it came
};

std::vector<FtpListEntry> ParseFtpList(std::string_view text);

// The page for `shownUrl` (the folder's URL without a password, ending with '/').
std::string FtpListingPage(std::string_view shownUrl, const std::vector<FtpListEntry>& entries,
                           bool english);

}  // namespace torlan
