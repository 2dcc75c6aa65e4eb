// The SOFTWARE\Classes view synthesised from /etc/mime.types, reread when the file's identity
// (device, inode, size, modification time) changes. Uses stat, open and read from the sys table.
#include "platform/registry/mime_view.h"

#include <fcntl.h>

#include <cerrno>
#include <mutex>

#include "platform/registry/names.h"
#include "platform/registry/registry.h"
#include "platform/registry/sys.h"

namespace registry {
namespace {

// Serves a table of file extensions and their MIME types, read from a text file and cached for the
// whole process. Each request stats the file under the cache's mutex and parses it again only when
// its identity differs from the one last read. Callers receive a shared pointer to a constant
// table, so one they still hold stays valid after a newer table replaces it.
constexpr char kDefaultPath[] = "/etc/mime.types";

// mu guards every other field. loaded means that identity describes the file table was parsed
// from; table itself is never null, only empty.
struct Cache {
  std::mutex mu;
  std::string path = kDefaultPath;
  bool loaded = false;
  struct stat identity {};
  std::shared_ptr<const MimeTable> table = std::make_shared<MimeTable>();
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: threads may look up during exit
  return *cache;
}

// A file replaced by renaming usually shows in the inode, one edited in place in its size or
// modification time.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool ReadWhole(const std::string& path, std::string& out, struct stat& identity) {
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  // Taken from the open descriptor before reading, so it belongs to the file that is read even if
  // the path is replaced after the caller's stat.
  bool ok = Sys().fstat(fd, &identity) == 0;
  char buf[16384];
  while (ok) {
    const ssize_t n = Sys().read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came; trying again loses nothing.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  Sys().close(fd);
  return ok;
}

}  // namespace

// The line "text/html html htm" yields the entries .html and .htm, both with text/html. Lines
// without an extension, or whose first word has no '/', are skipped.
MimeTable ParseMimeTypes(std::string_view text) {
  MimeTable table;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      const size_t w = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (i > w) words.push_back(line.substr(w, i - w));
    }
    if (words.size() < 2 || words[0].find('/') == std::string_view::npos) continue;
    for (size_t k = 1; k < words.size(); ++k) {
      // Registry key names cannot contain a backslash, so such a word cannot become a key.
      if (words[k].find('\\') != std::string_view::npos) continue;
      std::string key = "." + std::string(words[k]);
      // The index is the place the entry is about to take. When two lines claim an extension, in
      // whatever case, emplace fails for the second and the first type stays.
      if (table.byName.emplace(FoldName(key), table.entries.size()).second) {
        table.entries.push_back(MimeEntry{std::move(key), std::string(words[0])});
      }
    }
  }
  return table;
}

std::shared_ptr<const MimeTable> CurrentMimeTable() {
  Cache& c = TheCache();
  std::lock_guard lock(c.mu);
  struct stat now {};
  if (Sys().stat(c.path.c_str(), &now) != 0) {
    // Forces a fresh read once the file is back, even if its identity is the same as before.
    c.loaded = false;
    c.table = std::make_shared<MimeTable>();
    return c.table;
  }
  if (c.loaded && SameFile(now, c.identity)) return c.table;
  std::string text;
  struct stat identity {};
  // A failed read keeps the previous table and identity, so the next request tries again.
  if (!ReadWhole(c.path, text, identity)) return c.table;
  c.table = std::make_shared<MimeTable>(ParseMimeTypes(text));
  c.identity = identity;
  c.loaded = true;
  return c.table;
}

// keyName includes the leading dot. The result points into table, so the caller must hold on to
// the table while using it.
const MimeEntry* FindMimeEntry(const MimeTable& table, std::string_view keyName) {
  const auto it = table.byName.find(FoldName(keyName));
  return it == table.byName.end() ? nullptr : &table.entries[it->second];
}

void SetMimeTypesPathForTest(const std::string& path) {
  Cache& c = TheCache();
  std::lock_guard lock(c.mu);
  c.path = path.empty() ? kDefaultPath : path;
  c.loaded = false;
  c.table = std::make_shared<MimeTable>();
}

}  // namespace registry
