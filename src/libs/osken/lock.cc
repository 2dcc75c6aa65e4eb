// LOCK and UNLOCK. A LOCK with a lockinfo body makes a write lock (exclusive or shared, Depth 0
// or infinity); one without a body refreshes the lock whose token its If header names. A LOCK of
// a name that does not exist makes an empty file there (201). UNLOCK ends the lock of the
// Lock-Token header when it covers the URL (204), else 409.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "libs/osken/dav_methods.h"
#include "libs/osken/dav_paths.h"
#include "libs/osken/locks.h"
#include "platform/win32/os_files.h"

namespace osken {
namespace {

namespace os = win32::os;

constexpr long long kDefaultTimeout = 3600;
constexpr long long kLongestTimeout = 7 * 24 * 3600;

// The first usable value of a Timeout header ("Second-600, Infinite") in seconds. Every lock
// ends within a week, Infinite ones too, so that the table in memory never keeps a lock for good.
long long TimeoutOf(const char* value) {
  std::string_view rest = value != nullptr ? value : "";
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view one = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (one == "Infinite") return kLongestTimeout;
    if (one.starts_with("Second-") && one.size() > 7 && one.size() < 20 &&
        std::all_of(one.begin() + 7, one.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::min(std::strtoll(std::string(one.substr(7)).c_str(), nullptr, 10), kLongestTimeout);
    }
  }
  return kDefaultTimeout;
}

// The lock's lockdiscovery; a new lock's token in the Lock-Token header too.
int AnswerLock(Exchange& x, const ActiveLock& lock, int status, bool made) {
  const std::string xml = std::string(kXmlStart) + "<D:prop xmlns:D=\"DAV:\">" + LockDiscovery({lock}) +
                          "</D:prop>\n";
  return x.Answer(status, made ? "Lock-Token: <" + lock.token + ">\r\n" : std::string(), kXmlType, xml);
}

}  // namespace

int Lock(Exchange& x) {
  std::optional<XmlElement> body;
  if (const int refused = x.ReadXmlBody(&body)) return refused;
  if (!x.WriteAllowed()) return 403;
  const std::string url = WithoutTrailingSlash(x.request().url);
  const std::string path = WithoutTrailingSlash(x.request().filePath);
  const long long timeout = TimeoutOf(x.Header("timeout"));
  Preconditions preconditions;
  if (!preconditions.Read(x)) return 400;

  if (!body) {
    // A refresh: the If header names the lock.
    if (!preconditions.HasIf()) return 400;
    ActiveLock lock;
    for (const std::string& token : preconditions.Tokens()) {
      if (RefreshLock(token, url, timeout, &lock)) return AnswerLock(x, lock, 200, false);
    }
    return 412;
  }
  if (!body->Is("DAV:", "lockinfo")) return 400;
  const XmlElement* scope = body->Child("DAV:", "lockscope");
  const XmlElement* type = body->Child("DAV:", "locktype");
  if (scope == nullptr || type == nullptr || type->Child("DAV:", "write") == nullptr) return 400;
  ActiveLock lock;
  if (scope->Child("DAV:", "exclusive") != nullptr) {
    lock.exclusive = true;
  } else if (scope->Child("DAV:", "shared") != nullptr) {
    lock.exclusive = false;
  } else {
    return 400;
  }
  const char* depth = x.Header("depth");
  const std::string depthValue = depth != nullptr ? depth : "infinity";
  if (depthValue != "0" && depthValue != "infinity") return 400;
  lock.infinite = depthValue == "infinity";
  if (const XmlElement* owner = body->Child("DAV:", "owner")) lock.owner = WriteXml(*owner);
  lock.url = url;
  lock.timeout = timeout;
  if (!preconditions.IfHolds(x)) return 412;

  os::FileStatus st;
  const bool existed = os::Status(path, &st) == 0;
  if (!existed) {
    os::FileStatus parent;
    if (os::Status(ParentOf(path), &parent) != 0 || !parent.folder) return 409;
    if (!preconditions.MayWrite(url, true, false)) return 423;
  }
  if (!WriteStaysInside(x, url, path)) return 403;
  const std::optional<ActiveLock> made = AddLock(lock);
  if (!made) return 423;
  if (!existed) {
    int file = -1;
    int error = os::CreateNewFile(path, 0644, &file);
    if (error == 0) error = os::CloseFile(file);
    if (error != 0) {
      RemoveLock(made->token, url);
      return StatusOfErrno(error);
    }
  }
  return AnswerLock(x, *made, existed ? 200 : 201, true);
}

int Unlock(Exchange& x) {
  if (!x.DropBody()) return 400;
  if (!x.WriteAllowed()) return 403;
  const char* header = x.Header("lock-token");
  std::string_view token = header != nullptr ? header : "";
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  if (token.size() < 3 || token.front() != '<' || token.back() != '>') return 400;
  token = token.substr(1, token.size() - 2);
  if (!RemoveLock(std::string(token), WithoutTrailingSlash(x.request().url))) return 409;
  return x.Answer(204);
}

}  // namespace osken
