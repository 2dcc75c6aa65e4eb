// The check that a write's target, links resolved, stays inside the folder its URL maps to.
#include "server/write_confinement.h"

#include <optional>

#include "platform/win32/file_identity.h"
#include "platform/win32/os_path.h"
#include "server/client_connection.h"
#include "server/request.h"
#include "server/url_mapping.h"

namespace server {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsSameOrUnder(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                            path[folder.size()] == '/');
}

// The real name a write to `name` reaches: a name that exists resolved with every link, a new
// one in its parent's real folder. Empty when neither resolves.
std::string RealTarget(const std::string& name) {
  if (win32::LookAtName(name)) return win32::ResolvedName(name).value_or("");
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {};
  const std::optional<std::string> parent = win32::ResolvedName(slash == 0 ? "/" : name.substr(0, slash));
  if (!parent) return {};
  return (*parent == "/" ? "" : *parent) + name.substr(slash);
}

}  // namespace

bool WriteStaysInTree(const Request& r, std::string_view url, const std::string& path) {
  std::string mapped;
  const std::size_t rest = MapUrlToPath(url, mapped, nullptr, r.settings, r.conn.request.VHostIndex);
  if (rest == std::string::npos || path.empty()) return false;
  const std::optional<std::string> osRoot = win32::OsPathFromAnsi(mapped.substr(0, rest).c_str());
  const std::optional<std::string> osPath = win32::OsPathFromAnsi(path.c_str());
  if (!osRoot || !osPath) return false;
  const std::string root = win32::ResolvedName(WithoutTrailingSlashes(*osRoot)).value_or("");
  if (root.empty()) return false;
  const std::string real = RealTarget(WithoutTrailingSlashes(*osPath));
  return !real.empty() && IsSameOrUnder(real, root);
}

}  // namespace server
