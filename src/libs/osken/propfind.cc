// PROPFIND: the properties a body asks for (allprop, propname, or a prop list; no body is
// allprop), of a file or folder (Depth 0) and of a folder's entries (Depth 1). An unlimited depth
// is refused as RFC 4918 allows (403 propfind-finite-depth). A folder whose listing the web side
// refuses shows only itself, unless the request may write.
#include <algorithm>
#include <string>
#include <vector>

#include "libs/osken/dav_methods.h"
#include "libs/osken/dav_paths.h"
#include "libs/osken/dead_props.h"
#include "libs/osken/live_props.h"
#include "platform/win32/os_files.h"

namespace osken {
namespace {

namespace os = win32::os;

// Reads which properties a request wants, then builds one multistatus text in memory and sends it
// whole. ReadQuery turns the body into a Query, and AppendResponse applies it to the resource
// itself and, at depth 1, to each entry that passes the checks.
enum class Ask { kAll, kNames, kListed };

struct Query {
  Ask ask = Ask::kAll;
  std::vector<std::pair<std::string, std::string>> names;  // for kListed
};

// The query of the body; false when the body is no propfind.
bool ReadQuery(const std::optional<XmlElement>& body, Query* query) {
  // Without a body the Query keeps its default, kAll. The same holds for allprop, which is tested
  // first and so wins over a propname or prop beside it.
  if (!body) return true;
  if (!body->Is("DAV:", "propfind")) return false;
  if (body->Child("DAV:", "allprop") != nullptr) return true;
  if (body->Child("DAV:", "propname") != nullptr) {
    query->ask = Ask::kNames;
    return true;
  }
  const XmlElement* prop = body->Child("DAV:", "prop");
  if (prop == nullptr) return false;
  query->ask = Ask::kListed;
  // Names are kept as namespace and local name, so the client's prefixes do not matter. An empty
  // prop gives kListed with no names.
  for (const XmlElement* name : prop->Children()) query->names.emplace_back(name->ns, name->name);
  return true;
}

std::string EmptyElement(const std::string& ns, const std::string& name) {
  XmlElement element;
  element.ns = ns;
  element.name = name;
  return WriteXml(element);
}

std::string Propstat(const std::string& props, const char* status) {
  return "<D:propstat><D:prop>" + props + "</D:prop><D:status>HTTP/1.1 " + status +
         "</D:status></D:propstat>";
}

// Adds one response element to xml. The "D:" names in it rely on the prefix that Propfind declares
// on the multistatus element.
void AppendResponse(Exchange& x, const Query& query, const std::string& href, const std::string& path,
                    const os::FileStatus& st, std::string& xml) {
  const LiveProperties live = LivePropertiesOf(x, href, path, st);
  const DeadProperties dead = LoadDeadProperties(path);
  std::string found, missing;
  switch (query.ask) {
    case Ask::kAll:
      for (const auto& [name, value] : live) found += value;
      for (const auto& [name, value] : dead) found += value;
      break;
    case Ask::kNames:
      for (const auto& [name, value] : live) found += "<D:" + name + "/>";
      // A dead property can be in any namespace, so its name is written as an element of its own
      // rather than with the D prefix.
      for (const auto& [name, value] : dead) found += EmptyElement(name.first, name.second);
      break;
    case Ask::kListed:
      for (const auto& [ns, name] : query.names) {
        // Live properties are looked up only for names in "DAV:", and one found there hides a dead
        // property of the same name.
        auto liveOne = ns == "DAV:" ? std::find_if(live.begin(), live.end(),
                                                   [&](const auto& p) { return p.first == name; })
                                    : live.end();
        auto deadOne = dead.find({ns, name});
        if (liveOne != live.end()) {
          found += liveOne->second;
        } else if (deadOne != dead.end()) {
          found += deadOne->second;
        } else {
          missing += EmptyElement(ns, name);
        }
      }
      break;
  }
  xml += "<D:response><D:href>" + EscapeXml(EscapeHref(href)) + "</D:href>";
  // When nothing was found and nothing is missing, as for an empty prop, an empty 200 group is
  // still written, so that the response has a propstat.
  if (!found.empty() || missing.empty()) xml += Propstat(found, "200 OK");
  if (!missing.empty()) xml += Propstat(missing, "404 Not Found");
  xml += "</D:response>\n";
}

}  // namespace

int Propfind(Exchange& x) {
  const char* depthText = x.Header("depth");
  const std::string depth = depthText != nullptr ? depthText : "infinity";
  std::optional<XmlElement> body;
  if (const int refused = x.ReadXmlBody(&body)) return refused;
  Query query;
  if (!ReadQuery(body, &query)) return 400;
  // A missing Depth header counts as "infinity" and gets the 403 below; other values, such as "2",
  // get 400.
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
  // The entries' addresses are made by appending names to href, so a folder needs the slash:
  // "/docs" becomes "/docs/", and its entries "/docs/a.txt" and "/docs/sub/".
  if (folder && (href.empty() || href.back() != '/')) href += '/';
  std::string xml = kXmlStart;
  xml += "<D:multistatus xmlns:D=\"DAV:\">\n";
  const std::string path = WithoutTrailingSlash(req.filePath);
  AppendResponse(x, query, href, path, st, xml);
  if (folder && depth == "1" && x.Listable(href)) {
    std::vector<std::string> names;
    os::FolderNames(path, &names);
    // Sorted so that the answer does not depend on the order in which the system returns the
    // names.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // The store of dead properties lies among the folder's entries but is not a resource for
      // clients.
      if (IsPropertyStoreName(name)) continue;
      os::FileStatus child;
      // Only what the server would serve: files and folders (links followed, as a GET does).
      if (os::Status(path + "/" + name, &child) != 0) continue;
      if (!child.folder && !child.regular) continue;
      AppendResponse(x, query, href + name + (child.folder ? "/" : ""), path + "/" + name, child, xml);
    }
  }
  xml += "</D:multistatus>\n";
  return x.Answer(207, {}, kXmlType, xml);
}

}  // namespace osken
