// A folder's listing page: LIST lines read into entries, and the entries written as HTML.
#include "libs/torlan/ftp_listing.h"

#include <cstring>

#include "libs/torlan/ftp_japanese_texts.h"
#include "libs/torlan/ftp_url.h"

namespace torlan {
namespace {

// The blank-separated field at `at`, moving `at` past it and the blanks after it.
std::string_view Field(std::string_view line, std::size_t* at) {
  // `at` only moves forward. With "4096  Dec" and `at` on the 4, this returns "4096" and leaves
  // `at` on the D. After the last field `at` equals the line's size, which the caller tests before
  // it asks for another.
  const std::size_t start = *at;
  std::size_t end = line.find_first_of(" \t", start);
  if (end == std::string_view::npos) end = line.size();
  std::size_t next = end;
  while (next < line.size() && (line[next] == ' ' || line[next] == '\t')) ++next;
  *at = next;
  return line.substr(start, end - start);
}

bool ParseUnixLine(std::string_view line, FtpListEntry* entry) {
  // "drwxr-xr-x 2 owner group 4096 Dec 18 22:00 name"
  if (line.size() < 10 || std::strchr("-dlcbps", line[0]) == nullptr) return false;
  std::size_t at = 0;
  // Eight fields come before the name: in the header's example fields[4] is "4096" and fields[5]
  // to fields[7] are "Dec", "18" and "22:00".
  std::string_view fields[8];
  for (auto& field : fields) {
    if (at >= line.size()) return false;
    field = Field(line, &at);
  }
  if (at >= line.size()) return false;
  // The name is the rest of the line, not a ninth field, so "my file.txt" keeps its blank.
  std::string_view name = line.substr(at);
  if (line[0] == 'l') {
    // A symbolic link's "latest -> v2" is cut to "latest", the name the server knows it by.
    const std::size_t arrow = name.find(" -> ");
    if (arrow != std::string_view::npos) name = name.substr(0, arrow);
  }
  if (name == "." || name == ".." || name.empty()) return false;
  // `entry` is written only once the line has passed every test, so a refused line leaves it
  // untouched for the caller to fill `raw`.
  entry->name = std::string(name);
  entry->folder = line[0] == 'd';
  entry->size = entry->folder ? "" : std::string(fields[4]);
  entry->date = std::string(fields[5]) + " " + std::string(fields[6]) + " " + std::string(fields[7]);
  return true;
}

}  // namespace

std::vector<FtpListEntry> ParseFtpList(std::string_view text) {
  std::vector<FtpListEntry> entries;
  while (!text.empty()) {
    const std::size_t lf = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, lf);
    // A last line without a line feed has lf equal to the text's size; removing lf + 1 characters
    // would then run past the end.
    text.remove_prefix(std::min(lf + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.substr(0, 6) == "total ") continue;
    FtpListEntry entry;
    if (!ParseUnixLine(line, &entry)) {
      if (line.size() > 2 && (line[0] == '.' && (line[1] == ' ' || line[1] == '.'))) continue;
      // A non-empty `raw` is what tells FtpListingPage to print the line without a link.
      entry.raw = std::string(line);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string FtpListingPage(std::string_view shownUrl, const std::vector<FtpListEntry>& entries,
                           bool english) {
  const std::string url = HtmlEscape(shownUrl);
  // Built from the escaped URL, so it goes into the markup below as it is; escaping it again would
  // turn "&amp;" into "&amp;amp;".
  const std::string title = english ? "Index of " + url : url + " " + ja::kIndexOf;
  std::string page = "<HTML><HEAD>";
  if (!english) page += "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">";
  page += "<TITLE>" + title + "</TITLE></HEAD>\n<BODY>\n<H1>" + title + "</H1>\n<PRE>\n";
  // The login folder has no parent to offer.
  const std::size_t hostEnd = shownUrl.find('/', 6);
  if (hostEnd != std::string_view::npos && hostEnd + 1 < shownUrl.size())
    page += "<A HREF=\"../\">" + (english ? std::string("Parent Directory") : std::string(ja::kParentFolder)) +
            "</A>\n";
  for (const FtpListEntry& e : entries) {
    if (!e.raw.empty()) {
      page += HtmlEscape(e.raw) + "\n";
      continue;
    }
    // The link is relative to the folder's URL. The slash is added after encoding, since
    // PercentEncode would make it %2F: folder "a b" gives "a%20b/".
    const std::string link = PercentEncode(e.name) + (e.folder ? "/" : "");
    const std::string shown = HtmlEscape(e.name) + (e.folder ? "/" : "");
    page += "<A HREF=\"" + link + "\">" + shown + "</A>";
    // The columns after the name line up for names of up to 40 characters.
    const std::size_t width = e.name.size() + (e.folder ? 1 : 0);
    // The width is that of the unescaped name: "a&b" counts 3 and gets 37 blanks, though its
    // markup is longer. From 40 on, one blank still parts name and date.
    page += std::string(width < 40 ? 40 - width : 1, ' ');
    page += HtmlEscape(e.date);
    if (!e.size.empty()) page += "  " + HtmlEscape(e.size);
    page += "\n";
  }
  page += "</PRE>\n</BODY></HTML>\n";
  return page;
}

}  // namespace torlan
