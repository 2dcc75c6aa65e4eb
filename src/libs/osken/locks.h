// Write locks (exclusive and shared, on a resource alone or with everything below it), kept in
// memory: they end with their timeout, with UNLOCK, or when the library is unloaded. Lock URLs
// are the library's request paths without a trailing '/'. And the If header that a request
// names its lock tokens and conditions in.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osken {

class Exchange;

struct ActiveLock {
  std::string token;  // "opaquelocktoken:<uuid>"
  std::string url;
  bool exclusive = true;
  bool infinite = false;   // Depth infinity: everything below the URL too
  std::string owner;       // the owner element as the client sent it, or empty
  long long timeout = 0;   // seconds; -1 infinite
  std::time_t expires = 0;
};

// The locks that cover `url`: on it, or with depth infinity on a folder above it.
std::vector<ActiveLock> LocksCovering(const std::string& url);
// A new lock unless one in force conflicts with it (an exclusive one, or any for a new exclusive
// one, on the URL, above it with depth infinity, or below it when the new one has that depth).
std::optional<ActiveLock> AddLock(ActiveLock lock);
// A lock's new timeout; false when no lock of that token covers the URL.
bool RefreshLock(const std::string& token, const std::string& url, long long timeout, ActiveLock* lock);
// UNLOCK: false when no lock of that token covers the URL.
bool RemoveLock(const std::string& token, const std::string& url);
// Locks on the URL or below it, after the resource was deleted or moved away.
void RemoveLocksWithin(const std::string& url);

// The lockdiscovery element of a URL's locks ("<D:lockdiscovery/>" for none), and one
// activelock, as a LOCK answer shows it.
std::string LockDiscovery(const std::vector<ActiveLock>& locks);

// One list of an If header: the resource it is tagged with (empty: the request's URL) and its
// conditions, each a lock token or an entity tag, possibly negated.
struct IfCondition {
  bool negated = false;
  bool token = false;  // a state token; else an entity tag
  std::string value;   // the token without '<' '>', the tag with its quotes
};
struct IfList {
  std::string resource;
  std::vector<IfCondition> conditions;
};
// The lists of an If header value; empty when it is malformed.
std::optional<std::vector<IfList>> ParseIf(std::string_view value);

// The preconditions of one request: its If header evaluated, and the locks on what it writes.
class Preconditions {
 public:
  // Reads the If header: false when it is malformed (400).
  bool Read(Exchange& x);
  // Whether the If header (when there is one) holds: one of its lists is true.
  bool IfHolds(Exchange& x) const;
  // Whether the request may write `url`: every lock that covers it (with `membership`: the
  // folder that holds it too, whose entries change; with `below`: every lock under it) has
  // its token in the If header.
  bool MayWrite(const std::string& url, bool membership, bool below) const;
  // The lock tokens the If header names (not negated).
  const std::vector<std::string>& Tokens() const { return tokens_; }
  bool HasIf() const { return lists_.has_value(); }

  // The checks most writing methods need: 400, 412, 423 or 0 (the If header is evaluated at the
  // first call only).
  int CheckWrite(Exchange& x, const std::string& url, bool membership, bool below);

 private:
  std::optional<std::vector<IfList>> lists_;
  std::vector<std::string> tokens_;
  bool checked_ = false;
};

// The entity tag of a file or folder, in the server's form: "\"<mtime>-<size>\"" in hexadecimal.
std::string EntityTagOf(const std::string& path);

}  // namespace osken
