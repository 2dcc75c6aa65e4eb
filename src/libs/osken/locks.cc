// The table of write locks in memory: lock, refresh and unlock, the tokens, the timeouts, and
// the If header's conditions checked against it.
#include "libs/osken/locks.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "libs/osken/dav_exchange.h"
#include "libs/osken/dav_paths.h"
#include "platform/win32/os_files.h"
#include "platform/win32/os_threads.h"
#include "text/ascii.h"

namespace osken {
namespace {

// Keeps the WebDAV write locks in a table in memory and answers from it whether a request may
// write. The table functions take this mutex themselves, and drop locks whose time is over before
// they search or add. ParseIf turns an If header into lists, which Preconditions holds for one
// request and tests against the table and the files' entity tags. The mutex is not recursive, so
// code that holds it must not call LocksCovering or another function that takes it.
std::mutex tableLock;
std::vector<ActiveLock> table;  // under tableLock

// Drops the locks whose time is over; under tableLock.
void DropExpired() {
  const std::time_t now = std::time(nullptr);
  // A negative timeout never ends, so its expires of 0 is not compared. A timeout of 0 is over at
  // once, because expires equals now.
  std::erase_if(table, [now](const ActiveLock& l) { return l.timeout >= 0 && l.expires <= now; });
}

// A Depth 0 lock on "/a" covers only "/a"; with depth infinity it covers "/a/b" as well.
bool Covers(const ActiveLock& l, const std::string& url) {
  return l.url == url || (l.infinite && IsSameOrInside(url, l.url));
}

// Two 64-bit random numbers fill the digits of a version 4 UUID: the literal 4 is the version, and
// 0x8000 with 14 random bits makes the fourth group start with 8, 9, a or b. The text has 52
// characters, so it fits the buffer.
std::string NewToken() {
  const std::uint64_t a = win32::os::RandomNumber();
  const std::uint64_t b = win32::os::RandomNumber();
  char text[64];
  std::snprintf(text, sizeof text, "opaquelocktoken:%08x-%04x-4%03x-%04x-%012llx",
                static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xffff),
                static_cast<unsigned>(a & 0xfff), static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return text;
}

void SetExpiry(ActiveLock& l) { l.expires = l.timeout < 0 ? 0 : std::time(nullptr) + l.timeout; }

// The path of a resource tag: "http://host/a%20b/" gives "/a b".
std::string UrlOfTag(std::string_view tag) {
  const std::size_t scheme = tag.find("://");
  if (scheme != std::string_view::npos) {
    const std::size_t slash = tag.find('/', scheme + 3);
    tag = slash == std::string_view::npos ? std::string_view("/") : tag.substr(slash);
  }
  std::string url;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    // An escape needs two hex digits after the '%'; otherwise the '%' stays as it is, so "/a%2" is
    // unchanged.
    if (tag[i] == '%' && i + 2 < tag.size() + 0 && ascii::HexValue(tag[i + 1]) >= 0 && ascii::HexValue(tag[i + 2]) >= 0) {
      url += static_cast<char>(ascii::HexValue(tag[i + 1]) * 16 + ascii::HexValue(tag[i + 2]));
      i += 2;
    } else {
      url += tag[i];
    }
  }
  return WithoutTrailingSlash(url);
}

void SkipBlanks(std::string_view text, std::size_t& i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
}

}  // namespace

std::vector<ActiveLock> LocksCovering(const std::string& url) {
  std::lock_guard hold(tableLock);
  DropExpired();
  std::vector<ActiveLock> found;
  for (const ActiveLock& l : table) {
    if (Covers(l, url)) found.push_back(l);
  }
  return found;
}

// The conflict test and the insertion happen under one hold of the mutex, so two requests cannot
// both get an exclusive lock. The returned copy carries the new token and expiry, which the
// caller's argument lacks.
std::optional<ActiveLock> AddLock(ActiveLock lock) {
  std::lock_guard hold(tableLock);
  DropExpired();
  for (const ActiveLock& l : table) {
    // Overlap is tested both ways: an old lock that covers the new URL, or an old one at or below
    // a new lock of depth infinity. With a shared lock on "/a/b", a new shared one on "/a" is
    // added and an exclusive infinite one is refused.
    const bool overlaps = Covers(l, lock.url) || (lock.infinite && IsSameOrInside(l.url, lock.url));
    if (overlaps && (l.exclusive || lock.exclusive)) return std::nullopt;
  }
  lock.token = NewToken();
  SetExpiry(lock);
  table.push_back(lock);
  return lock;
}

// Expired locks go first, so a lock whose time is over cannot be revived. The new time counts from
// now, not from the old end.
bool RefreshLock(const std::string& token, const std::string& url, long long timeout, ActiveLock* lock) {
  std::lock_guard hold(tableLock);
  DropExpired();
  for (ActiveLock& l : table) {
    if (l.token != token || !Covers(l, url)) continue;
    l.timeout = timeout;
    SetExpiry(l);
    *lock = l;
    return true;
  }
  return false;
}

bool RemoveLock(const std::string& token, const std::string& url) {
  std::lock_guard hold(tableLock);
  DropExpired();
  // The URL may be one that the lock merely covers: the token of an infinite lock on "/a", sent
  // for "/a/b", removes the whole lock.
  return std::erase_if(table, [&](const ActiveLock& l) { return l.token == token && Covers(l, url); }) > 0;
}

void RemoveLocksWithin(const std::string& url) {
  std::lock_guard hold(tableLock);
  // Only locks rooted at or below the URL go. An infinite lock on a folder above stays, since its
  // own resource is still there.
  std::erase_if(table, [&](const ActiveLock& l) { return IsSameOrInside(l.url, url); });
}

// The elements use the prefix D, which the surrounding element must declare.
std::string LockDiscovery(const std::vector<ActiveLock>& locks) {
  if (locks.empty()) return "<D:lockdiscovery/>";
  std::string xml = "<D:lockdiscovery>";
  for (const ActiveLock& l : locks) {
    xml += "<D:activelock><D:locktype><D:write/></D:locktype><D:lockscope>";
    xml += l.exclusive ? "<D:exclusive/>" : "<D:shared/>";
    xml += "</D:lockscope><D:depth>";
    xml += l.infinite ? "infinity" : "0";
    xml += "</D:depth>";
    // The owner is already an XML element, so escaping it would turn its markup into text.
    if (!l.owner.empty()) xml += l.owner;
    xml += "<D:timeout>";
    // Shows the time left, not the time granted: a 3600-second lock reads "Second-3000" after 600
    // seconds. The clock may pass the end after the locks were fetched, hence the floor of 0.
    xml += l.timeout < 0 ? "Infinite" : "Second-" + std::to_string(std::max<long long>(0, l.expires - std::time(nullptr)));
    xml += "</D:timeout><D:locktoken><D:href>" + EscapeXml(l.token) + "</D:href></D:locktoken>";
    xml += "<D:lockroot><D:href>" + EscapeXml(EscapeHref(l.url)) + "</D:href></D:lockroot>";
    xml += "</D:activelock>";
  }
  return xml + "</D:lockdiscovery>";
}

// One pass with the index i over the value; each syntax error rejects the whole header. A tag
// applies to the lists after it until the next tag, so "</a> (<t1>) (<t2>)" gives two lists for
// "/a".
std::optional<std::vector<IfList>> ParseIf(std::string_view value) {
  std::vector<IfList> lists;
  std::string resource;
  std::size_t i = 0;
  bool tagged = false, untagged = false;
  for (;;) {
    SkipBlanks(value, i);
    if (i == value.size()) break;
    if (value[i] == '<') {
      const std::size_t end = value.find('>', i);
      // Tagged and untagged lists do not mix: once a list came without a tag, a later tag is an
      // error.
      if (end == std::string_view::npos || untagged) return std::nullopt;
      resource = UrlOfTag(value.substr(i + 1, end - i - 1));
      tagged = true;
      i = end + 1;
      SkipBlanks(value, i);
      if (i == value.size() || value[i] != '(') return std::nullopt;
      continue;
    }
    if (value[i] != '(') return std::nullopt;
    if (!tagged) untagged = true;
    ++i;
    IfList list;
    list.resource = resource;
    for (;;) {
      SkipBlanks(value, i);
      if (i == value.size()) return std::nullopt;
      if (value[i] == ')') {
        ++i;
        break;
      }
      IfCondition condition;
      if (value.substr(i, 3) == "Not") {
        condition.negated = true;
        i += 3;
        SkipBlanks(value, i);
      }
      // Blanks or a "Not" may have run to the end, so this check must come before value[i] is
      // read.
      if (i == value.size()) return std::nullopt;
      const char open = value[i];
      const char close = open == '<' ? '>' : open == '[' ? ']' : '\0';
      if (close == '\0') return std::nullopt;
      const std::size_t end = value.find(close, i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      condition.token = open == '<';
      condition.value = std::string(value.substr(i + 1, end - i - 1));
      i = end + 1;
      list.conditions.push_back(std::move(condition));
    }
    if (list.conditions.empty()) return std::nullopt;
    lists.push_back(std::move(list));
  }
  if (lists.empty()) return std::nullopt;
  return lists;
}

bool Preconditions::Read(Exchange& x) {
  const char* value = x.Header("if");
  if (value == nullptr) return true;
  lists_ = ParseIf(value);
  if (!lists_) return false;
  for (const IfList& list : *lists_) {
    for (const IfCondition& c : list.conditions) {
      // Tokens count as submitted whichever list they stand in, even one that turns out false. A
      // negated token does not.
      if (c.token && !c.negated) tokens_.push_back(c.value);
    }
  }
  return true;
}

// Lists are alternatives, while the conditions within a list must all be met.
bool Preconditions::IfHolds(Exchange& x) const {
  if (!lists_) return true;
  const std::string requestUrl = WithoutTrailingSlash(x.request().url);
  const std::string requestPath = WithoutTrailingSlash(x.request().filePath);
  for (const IfList& list : *lists_) {
    const std::string url = list.resource.empty() ? requestUrl : list.resource;
    // The file of the URL, found from the request's own (the URL itself, or one above or below).
    std::string path;
    if (IsSameOrInside(url, requestUrl)) {
      // Request "/d/x" at "/srv/d/x" and tag "/d/x/y" give "/srv/d/x/y". The root's "/" counts as
      // length 0, so that the slash before the name is kept.
      path = requestPath + url.substr(requestUrl == "/" ? 0 : requestUrl.size());
    } else if (IsSameOrInside(requestUrl, url)) {
      // For tag "/d" and request "/d/x", below is 4 - 2 = 2, and cutting two characters from
      // "/srv/d/x" leaves "/srv/d".
      const std::size_t below = requestUrl.size() - (url == "/" ? 0 : url.size());
      path = requestPath.substr(0, requestPath.size() >= below ? requestPath.size() - below : 0);
    }
    const std::vector<ActiveLock> locks = LocksCovering(url);
    bool holds = true;
    for (const IfCondition& c : list.conditions) {
      bool met;
      if (c.token) {
        met = std::any_of(locks.begin(), locks.end(), [&](const ActiveLock& l) { return l.token == c.value; });
      } else {
        // A URL neither above nor below the request's has no path here, so its entity tag
        // condition is unmet, and met when negated.
        met = !path.empty() && EntityTagOf(path) == c.value;
      }
      if (met == c.negated) {
        holds = false;
        break;
      }
    }
    if (holds) return true;
  }
  return false;
}

bool Preconditions::MayWrite(const std::string& url, bool membership, bool below) const {
  const std::string target = WithoutTrailingSlash(url);
  auto submitted = [&](const ActiveLock& l) {
    return std::find(tokens_.begin(), tokens_.end(), l.token) != tokens_.end();
  };
  std::vector<ActiveLock> locks = LocksCovering(target);
  if (membership && target != "/") {
    const std::vector<ActiveLock> parent = LocksCovering(ParentOf(target));
    locks.insert(locks.end(), parent.begin(), parent.end());
  }
  if (below) {
    // Taken only now, because the LocksCovering calls above take the same mutex. A lock may get
    // into the list twice, which does not change the result.
    std::lock_guard hold(tableLock);
    for (const ActiveLock& l : table) {
      if (IsSameOrInside(l.url, target)) locks.push_back(l);
    }
  }
  // An exclusive lock needs its own token; of shared locks one token is enough, the holders of
  // the others may write as well.
  bool anyShared = false, sharedSubmitted = false;
  for (const ActiveLock& l : locks) {
    if (l.exclusive && !submitted(l)) return false;
    if (!l.exclusive) {
      anyShared = true;
      sharedSubmitted = sharedSubmitted || submitted(l);
    }
  }
  // With shared locks S1 and S2, the token of S2 alone is enough. An exclusive lock without its
  // token has already returned false.
  return !anyShared || sharedSubmitted;
}

// Later calls check only the locks of another URL, so a caller must stop at the first non-zero
// result: a 400 or 412 is not reported again.
int Preconditions::CheckWrite(Exchange& x, const std::string& url, bool membership, bool below) {
  if (!checked_) {
    checked_ = true;
    if (!Read(x)) return 400;
    if (!IfHolds(x)) return 412;
  }
  return MayWrite(url, membership, below) ? 0 : 423;
}

// Built from the last write time and the size, so a change to either gives a new tag: size 4096
// ends it in "-1000". A path without status gives an empty text.
std::string EntityTagOf(const std::string& path) {
  win32::os::FileStatus st;
  if (win32::os::Status(path, &st) != 0) return {};
  char tag[48];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(st.lastWrite),
                static_cast<unsigned long long>(st.size));
  return tag;
}

}  // namespace osken
