// PROPPATCH: the sets and removals of a propertyupdate body, in their order, all or none: a live
// property cannot be changed (403), and then every other one fails with it (424). The result
// goes to the dead-property store beside the resource.
#include <string>
#include <vector>

#include "libs/osken/dav_methods.h"
#include "libs/osken/dav_paths.h"
#include "libs/osken/dead_props.h"
#include "libs/osken/live_props.h"
#include "libs/osken/locks.h"
#include "platform/win32/os_files.h"

namespace osken {
namespace {

// Collects the body's steps as a flat list of changes, checks them all, and only then edits and
// saves the dead properties, so one refused change leaves the store untouched. Each Change points
// into the parsed body, which must therefore outlive the list.
struct Change {
  const XmlElement* property;
  bool set;
};

std::string NameOnly(const XmlElement& property) {
  XmlElement name;
  name.ns = property.ns;
  name.name = property.name;
  return WriteXml(name);
}

}  // namespace

int Proppatch(Exchange& x) {
  std::optional<XmlElement> body;
  if (const int refused = x.ReadXmlBody(&body)) return refused;
  if (!x.WriteAllowed()) return 403;
  if (!body || !body->Is("DAV:", "propertyupdate")) return 400;
  std::vector<Change> changes;
  for (const XmlElement* step : body->Children()) {
    const bool set = step->Is("DAV:", "set");
    // Other elements are skipped, but a set or remove without a prop makes the whole body
    // malformed.
    if (!set && !step->Is("DAV:", "remove")) continue;
    const XmlElement* prop = step->Child("DAV:", "prop");
    if (prop == nullptr) return 400;
    for (const XmlElement* property : prop->Children()) changes.push_back({property, set});
  }
  if (changes.empty()) return 400;

  // Keeps a trailing slash, as the answer's href repeats the URL as requested; the lock check
  // strips it itself.
  const std::string url = x.request().url;
  const std::string path = WithoutTrailingSlash(x.request().filePath);
  win32::os::FileStatus st;
  if (win32::os::Status(path, &st) != 0) return 404;
  Preconditions preconditions;
  // No entry of the parent folder is added or removed, so neither membership nor the locks below
  // matter.
  if (const int refused = preconditions.CheckWrite(x, url, false, false)) return refused;
  if (!WriteStaysInside(x, url, path) || IsMappedRoot(x, url, path)) return 403;

  bool refusedOne = false;
  for (const Change& c : changes) refusedOne = refusedOne || IsLiveProperty(c.property->ns, c.property->name);
  std::string ok, refused, failed;
  if (!refusedOne) {
    DeadProperties properties = LoadDeadProperties(path);
    for (const Change& c : changes) {
      if (c.set) {
        // The whole element is stored, ready for PROPFIND to send. Later steps win: a set followed
        // by a remove of the same name leaves nothing.
        properties[{c.property->ns, c.property->name}] = WriteXml(*c.property);
      } else {
        properties.erase({c.property->ns, c.property->name});
      }
    }
    if (const int error = SaveDeadProperties(path, properties)) return StatusOfErrno(error);
    for (const Change& c : changes) ok += NameOnly(*c.property);
  } else {
    // If getetag and a client's own "color" are both set, getetag is listed under 403 and "color"
    // under 424.
    for (const Change& c : changes) {
      (IsLiveProperty(c.property->ns, c.property->name) ? refused : failed) += NameOnly(*c.property);
    }
  }
  std::string xml = std::string(kXmlStart) + "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" +
                    EscapeXml(EscapeHref(url)) + "</D:href>";
  auto propstat = [&xml](const std::string& props, const char* status) {
    // A group without properties is left out, so a successful request shows only the 200 group.
    if (props.empty()) return;
    xml += "<D:propstat><D:prop>" + props + "</D:prop><D:status>HTTP/1.1 " + status + "</D:status></D:propstat>";
  };
  propstat(ok, "200 OK");
  propstat(refused, "403 Forbidden");
  propstat(failed, "424 Failed Dependency");
  xml += "</D:response></D:multistatus>\n";
  return x.Answer(207, {}, kXmlType, xml);
}

}  // namespace osken
