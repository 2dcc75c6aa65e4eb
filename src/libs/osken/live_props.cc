// The live properties of a file or folder, computed from its status and the locks that cover it.
#include "libs/osken/live_props.h"

#include <cstdio>
#include <ctime>

#include "libs/osken/dav_paths.h"
#include "libs/osken/locks.h"

namespace osken {
namespace {

// Builds the properties that are worked out afresh for each request, as pairs of a name and a
// finished XML element. The names here let IsLiveProperty tell them from dead ones, so this list
// and LivePropertiesOf must change together. Folders get no length, type or entity tag, though
// those names still count as live for them.
constexpr const char* kLiveNames[] = {"creationdate",     "displayname",    "getcontentlength",
                                      "getcontenttype",   "getetag",        "getlastmodified",
                                      "resourcetype",     "supportedlock",  "lockdiscovery"};

std::string Iso8601(std::time_t time) {
  std::tm t{};
  gmtime_r(&time, &t);
  char text[80];
  // tm_year counts from 1900 and tm_mon from 0, so 94 and 10 print as 1994-11.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// The value goes in unescaped, so callers escape text first; the D prefix must be bound by the
// surrounding answer.
std::string Element(const std::string& name, const std::string& value) {
  return "<D:" + name + ">" + value + "</D:" + name + ">";
}

}  // namespace

LiveProperties LivePropertiesOf(Exchange& x, const std::string& href, const std::string& path,
                                const win32::os::FileStatus& st) {
  LiveProperties p;
  const std::time_t modified = static_cast<std::time_t>(st.lastWrite);
  // Linux keeps no creation time every file system reports: the last change stands for it.
  p.emplace_back("creationdate", Element("creationdate", Iso8601(modified)));
  // The name comes from the URL, not the file path, and is empty for "/".
  p.emplace_back("displayname", Element("displayname", EscapeXml(LastSegment(href))));
  if (st.folder) {
    p.emplace_back("resourcetype", "<D:resourcetype><D:collection/></D:resourcetype>");
  } else {
    p.emplace_back("resourcetype", "<D:resourcetype/>");
    p.emplace_back("getcontentlength", Element("getcontentlength", std::to_string(st.size)));
    const std::string type = x.ContentType(href);
    // With no known type the property is left out instead of being sent empty.
    if (!type.empty()) p.emplace_back("getcontenttype", Element("getcontenttype", EscapeXml(type)));
    // The quotes of an entity tag become &quot; here.
    p.emplace_back("getetag", Element("getetag", EscapeXml(EntityTagOf(path))));
  }
  p.emplace_back("getlastmodified", Element("getlastmodified", HttpDate(modified)));
  p.emplace_back("supportedlock",
                 "<D:supportedlock><D:lockentry><D:lockscope><D:exclusive/></D:lockscope>"
                 "<D:locktype><D:write/></D:locktype></D:lockentry><D:lockentry><D:lockscope>"
                 "<D:shared/></D:lockscope><D:locktype><D:write/></D:locktype></D:lockentry>"
                 "</D:supportedlock>");
  // Locks are looked up without the trailing slash, the same form in which Delete passes its URL
  // to RemoveLocksWithin.
  p.emplace_back("lockdiscovery", LockDiscovery(LocksCovering(WithoutTrailingSlash(href))));
  return p;
}

bool IsLiveProperty(const std::string& ns, const std::string& name) {
  // The same local name in another namespace is not a live property.
  if (ns != "DAV:") return false;
  for (const char* live : kLiveNames) {
    if (name == live) return true;
  }
  return false;
}

}  // namespace osken
