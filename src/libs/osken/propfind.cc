// PROPFIND: every resource answers with the same live properties (displayname, resourcetype,
// getcontentlength for files, getlastmodified), whatever the request body asks for. Depth 0 and
// 1 only; an unlimited depth is refused as RFC 4918 allows (403 propfind-finite-depth).
#include <algorithm>
#include <string>
#include <vector>

#include "libs/osken/dav_methods.h"
#include "platform/win32/os_files.h"

namespace osken {
namespace {

namespace os = win32::os;

constexpr char kXmlType[] = "text/xml; charset=\"utf-8\"";
constexpr char kXmlStart[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

void AppendResponse(std::string& xml, const std::string& href, std::string_view name,
                    const os::FileStatus& st) {
  const bool folder = st.folder;
  xml += "<D:response>\n<D:href>";
  xml += EscapeXml(EscapeHref(href));
  xml += "</D:href>\n<D:propstat>\n<D:prop>\n<D:displayname>";
  xml += EscapeXml(name);
  xml += "</D:displayname>\n";
  if (folder) {
    xml += "<D:resourcetype><D:collection/></D:resourcetype>\n";
  } else {
    xml += "<D:resourcetype/>\n<D:getcontentlength>";
    xml += std::to_string(st.size);
    xml += "</D:getcontentlength>\n";
  }
  xml += "<D:getlastmodified>";
  xml += HttpDate(st.lastWrite);
  xml += "</D:getlastmodified>\n</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n";
  xml += "</D:propstat>\n</D:response>\n";
}

// The names in a folder, sorted, without "." and ".."; those read before a failure.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  os::FolderNames(folder, &names);
  std::sort(names.begin(), names.end());
  return names;
}

std::string LastSegment(std::string_view url) {
  while (url.size() > 1 && url.back() == '/') url.remove_suffix(1);
  const std::size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace

int Propfind(Exchange& x) {
  const char* depthText = x.Header("depth");
  const std::string depth = depthText != nullptr ? depthText : "infinity";
  if (!x.DropBody()) return 400;
  if (depth != "0" && depth != "1") {
    if (depth != "infinity") return 400;
    return x.Answer(403, {}, kXmlType,
                    std::string(kXmlStart) +
                        "<D:error xmlns:D=\"DAV:\"><D:propfind-finite-depth/></D:error>\n");
  }
  const DavRequest& req = x.request();
  os::FileStatus st;
  if (os::Status(req.filePath, &st) != 0 || !(st.folder || st.regular)) return 404;

  std::string href = req.url;
  const bool folder = st.folder;
  if (folder && (href.empty() || href.back() != '/')) href += '/';
  std::string xml = kXmlStart;
  xml += "<D:multistatus xmlns:D=\"DAV:\">\n";
  AppendResponse(xml, href, LastSegment(req.url), st);
  if (folder && depth == "1") {
    std::string base = req.filePath;
    if (base.empty() || base.back() != '/') base += '/';
    for (const std::string& name : FolderEntries(req.filePath)) {
      os::FileStatus child;
      // Only what the server would serve: files and folders (links followed, as a GET does).
      if (os::Status(base + name, &child) != 0) continue;
      if (!child.folder && !child.regular) continue;
      AppendResponse(xml, href + name + (child.folder ? "/" : ""), name, child);
    }
  }
  xml += "</D:multistatus>\n";
  return x.Answer(207, {}, kXmlType, xml);
}

}  // namespace osken
