// The dead properties of a resource: their store file beside it, read, set, removed, copied
// and moved with the resource.
#include "libs/osken/dead_props.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "libs/osken/dav_paths.h"
#include "libs/osken/osken_api.h"
#include "libs/osken/xml_tree.h"
#include "platform/win32/os_files.h"

namespace osken {
namespace {

namespace os = win32::os;

// Keeps the properties of a resource in one small XML file, found from the resource's path alone.
// Loading parses that file into a map, and saving writes the whole map back, so a change means
// load, edit, save. Copying and moving are built from those same steps.
constexpr char kStoreStart[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<properties>";
constexpr char kStoreEnd[] = "</properties>\n";

std::string StoreFolderOf(const std::string& path) { return ParentOf(path) + "/" + kPropertyStoreName; }
std::string StoreFileOf(const std::string& path) { return StoreFolderOf(path) + "/" + LastSegment(path); }

}  // namespace

bool IsPropertyStoreName(const std::string& name) { return name == kPropertyStoreName; }

DeadProperties LoadDeadProperties(const std::string& path) {
  DeadProperties properties;
  std::string text;
  // A store that can't be read gives the same empty map as one that doesn't exist.
  if (os::ReadWholeFile(StoreFileOf(path), &text) != 0) return properties;
  const std::optional<XmlElement> store = ParseXml(text);
  if (!store) return properties;
  for (const XmlElement* property : store->Children()) {
    properties[{property->ns, property->name}] = WriteXml(*property);
  }
  return properties;
}

int SaveDeadProperties(const std::string& path, const DeadProperties& properties) {
  const std::string file = StoreFileOf(path);
  if (properties.empty()) {
    const int error = os::RemoveFile(file);
    // A store file that is already gone is the wanted result, not an error.
    return error == ENOENT ? 0 : error;
  }
  std::string text = kStoreStart;
  // The values go in as they are, so each must already be a complete element with its namespaces
  // declared.
  for (const auto& [name, xml] : properties) text += "\n" + xml;
  text += kStoreEnd;
  const int made = os::MakeFolder(StoreFolderOf(path), 0755);
  if (made != 0 && made != EEXIST) return made;
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  // The process id and the counter together keep simultaneous saves from sharing a temporary file.
  std::snprintf(suffix, sizeof suffix, ".%d-%u.tmp", os::ProcessId(), ++counter);
  // In the same folder as the store file, so that the rename stays within one file system.
  const std::string temp = StoreFolderOf(path) + "/" + suffix;
  int fd = -1;
  int error = os::CreateNewFile(temp, 0644, &fd);
  if (error != 0) return error;
  error = os::WriteAt(fd, text.data(), text.size(), 0);
  const int closed = os::CloseFile(fd);
  // An earlier write error wins over the result of closing, and either one prevents the rename.
  if (error == 0) error = closed;
  if (error == 0) error = os::Rename(temp, file);
  if (error != 0) os::RemoveFile(temp);
  return error;
}

void CopyDeadProperties(const std::string& from, const std::string& to) {
  const DeadProperties properties = LoadDeadProperties(from);
  // Saving an empty set removes the store of `to`, so a replaced resource doesn't pass its old
  // properties on.
  SaveDeadProperties(to, properties);
}

void MoveDeadProperties(const std::string& from, const std::string& to) {
  CopyDeadProperties(from, to);
  RemoveDeadProperties(from);
}

void RemoveDeadProperties(const std::string& path) { os::RemoveFile(StoreFileOf(path)); }

}  // namespace osken
