// Export and import of the registry store as text; both go through Store, so they see and make
// changes exactly as the Reg* calls do.
#include "platform/registry/registry_transfer.h"

#include "platform/registry/hive_text.h"
#include "platform/registry/names.h"
#include "platform/registry/registry_store.h"

namespace registry {
namespace {

const KeyPath kClassesPath = {"SOFTWARE", "Classes"};

}  // namespace

LONG ExportStore(const char* keyPath, std::string* text) {
  const auto path = SplitKeyPath(keyPath);
  if (!path) return ERROR_FILE_NOT_FOUND;
  return Store::Current()->Read([&](const Hive& stored) {
    Hive hive = stored;
    Key* classes = hive.Find(kClassesPath);
    classes->values.clear();
    classes->subkeys.clear();
    // The path as stored (the first spelling), not as asked.
    KeyPath spelled;
    const Key* key = &hive.root();
    for (const std::string& name : *path) {
      key = key->FindSubkey(name);
      if (key == nullptr) return ERROR_FILE_NOT_FOUND;
      spelled.push_back(key->name);
    }
    *text = kHiveHeader;
    *text += '\n';
    *text += SerializeKeys(*key, spelled);
    return ERROR_SUCCESS;
  });
}

LONG ImportStore(std::string_view text, std::string* problem) {
  ParseResult parsed = ParseHive(text);
  if (!parsed.ok) {
    *problem = "line " + std::to_string(parsed.errorLine) + ": " + parsed.error;
    return ERROR_BADDB;
  }
  const Key* classes = parsed.hive.Find(kClassesPath);
  if (!classes->values.empty() || !classes->subkeys.empty()) {
    *problem = "SOFTWARE\\Classes is read-only: it is made from the mime.types file";
    return ERROR_ACCESS_DENIED;
  }
  const std::shared_ptr<Store> store = Store::Current();
  LONG err = store->CheckWritable();
  if (err == ERROR_SUCCESS) {
    err = store->Modify([&](Hive& hive, bool* changed) {
      *changed = hive.Merge(parsed.hive);
      return ERROR_SUCCESS;
    });
  }
  if (err == ERROR_ACCESS_DENIED) *problem = "the store " + store->path() + " may not be written";
  if (err == ERROR_BADDB) *problem = store->Problem();
  return err;
}

}  // namespace registry
