// DELETE of a file, a link (never what it names) or a folder with everything in it but the
// server's own files. Members that cannot be removed stay, each named in a 207 answer; the
// folders that hold them stay too.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libs/osken/dav_methods.h"
#include "libs/osken/dav_paths.h"
#include "libs/osken/dead_props.h"
#include "libs/osken/locks.h"
#include "platform/win32/os_files.h"

namespace osken {
namespace {

namespace os = win32::os;

struct Failure {
  std::string url;
  int status;
};

// Removes the folder's entries and then the folder; false when something stayed (named in
// `failures`, except the folders that stay because of it).
bool RemoveFolder(Exchange& x, const std::string& path, const std::string& url, std::vector<Failure>& failures) {
  std::vector<std::string> names;
  if (const int error = os::FolderNames(path, &names)) {
    failures.push_back({url + "/", StatusOfErrno(error)});
    return false;
  }
  bool whole = true;
  for (const std::string& name : names) {
    const std::string member = path + "/" + name;
    const std::string memberUrl = url + "/" + name;
    os::FileStatus st;
    if (os::LinkStatus(member, &st) != 0) continue;
    if (st.folder) {
      whole = RemoveFolder(x, member, memberUrl, failures) && whole;
    } else if (x.IsOwnFile(member)) {
      // The server's own files stay.
      failures.push_back({memberUrl, 403});
      whole = false;
    } else if (const int error = os::RemoveFile(member)) {
      if (!IsPropertyStoreName(name)) failures.push_back({memberUrl, StatusOfErrno(error)});
      whole = false;
    }
  }
  if (!whole) return false;
  if (const int error = os::RemoveTree(path)) {
    failures.push_back({url + "/", StatusOfErrno(error)});
    return false;
  }
  return true;
}

}  // namespace

int Delete(Exchange& x) {
  if (!x.DropBody()) return 400;
  if (!x.WriteAllowed()) return 403;
  const std::string url = WithoutTrailingSlash(x.request().url);
  const std::string path = WithoutTrailingSlash(x.request().filePath);
  os::FileStatus st;
  if (os::LinkStatus(path, &st) != 0) return 404;
  if (url == "/" || url.empty() || (st.folder && IsMappedRoot(x, url, path))) return 403;
  Preconditions preconditions;
  if (const int refused = preconditions.CheckWrite(x, url, true, true)) return refused;
  if (!WriteStaysInside(x, url, ParentOf(path) + "/")) return 403;

  std::vector<Failure> failures;
  if (st.folder) {
    RemoveFolder(x, path, url, failures);
  } else if (const int error = os::RemoveFile(path)) {
    x.LogError("Warning: WebDAV DELETE " + path + " failed: " + std::strerror(error));
    return StatusOfErrno(error) == 409 ? 404 : StatusOfErrno(error);
  }
  if (failures.empty()) {
    RemoveDeadProperties(path);
    RemoveLocksWithin(url);
    return x.Answer(204);
  }
  std::string xml = std::string(kXmlStart) + "<D:multistatus xmlns:D=\"DAV:\">\n";
  for (const Failure& f : failures) {
    char status[16];
    std::snprintf(status, sizeof status, "%d", f.status);
    xml += "<D:response><D:href>" + EscapeXml(EscapeHref(f.url)) + "</D:href><D:status>HTTP/1.1 " +
           status + " " + ReasonPhrase(f.status) + "</D:status></D:response>\n";
  }
  xml += "</D:multistatus>\n";
  return x.Answer(207, {}, kXmlType, xml);
}

}  // namespace osken
