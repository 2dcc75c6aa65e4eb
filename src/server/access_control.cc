// The IP rules and their address patterns: the rule chosen for a URL, its allowed and denied
// lists, and the range, dotted and host-name forms of one entry.
#include "server/access_control.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "server/ansi_scan.h"
#include "server/server_logs.h"
#include "text/ascii.h"

namespace server {
namespace {

// Decides whether a client may reach a URL. FindAccessRule picks one path with its allowed and
// denied lists while holding the settings' list lock, and RuleAdmits then judges the client by
// them; AddressAdmitted enters at the same point with lists given by its caller. Each list is
// walked entry by entry, and an entry is tried as a range, then as a dotted pattern, then as a
// host-name pattern. Host names are lower-cased before the walk starts. Invalid entries travel
// back as copied text, so they can be logged once the lock is released.
constexpr std::string_view kBlanks = " \t";

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits into a number that stops growing past `cap`, so that long runs cannot overflow.
unsigned DigitsValue(std::string_view digits, unsigned cap) {
  unsigned value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > cap) return cap + 1;
  }
  return value;
}

// The client's address split at its first three dots; a part that is not a number 0-255 is -1,
// which only a '*' part matches.
struct AddressParts {
  int part[4] = {-1, -1, -1, -1};
};

AddressParts SplitAddress(std::string_view address) {
  AddressParts out;
  for (int i = 0; i < 4; ++i) {
    // The fourth part takes all the remaining text, so in "1.2.3.4.5" it is "4.5", which is no
    // number and stays -1.
    const std::size_t dot = i < 3 ? address.find('.') : std::string_view::npos;
    const std::string_view piece = address.substr(0, dot);
    if (IsDigits(piece)) {
      const unsigned value = DigitsValue(piece, 255);
      if (value <= 255) out.part[i] = static_cast<int>(value);
    }
    if (dot == std::string_view::npos) break;
    address.remove_prefix(dot + 1);
  }
  return out;
}

bool MatchDottedPattern(std::string_view pattern, std::string_view address) {
  const AddressParts client = SplitAddress(address);
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = pattern.find('.');
    const std::string_view piece = pattern.substr(0, dot);
    if (piece != "*") {
      // A part that mixes digits and '*', such as "1*", gets past IsDottedPattern but fails here,
      // so its entry matches nobody. The test for -1 has to come before the cast below.
      if (!IsDigits(piece) || client.part[i] < 0) return false;
      if (DigitsValue(piece, 255) != static_cast<unsigned>(client.part[i])) return false;
    }
    pattern.remove_prefix(dot == std::string_view::npos ? pattern.size() : dot + 1);
  }
  return true;
}

bool IsDottedPattern(std::string_view pattern) {
  int dots = 0;
  for (char c : pattern) {
    if (c == '.') {
      ++dots;
    } else if ((c < '0' || c > '9') && c != '*') {
      return false;
    }
  }
  return dots == 3;
}

// Pieces of the pattern between '*', each found in the host name after the previous one.
bool MatchHostPattern(std::string_view pattern, const std::string& lowerHost) {
  const AnsiScan scan;
  // A named string because `rest` and `piece` are views into it for the whole loop.
  const std::string lowerPattern = scan.LowerAscii(pattern);
  std::size_t at = 0;
  std::string_view rest = lowerPattern;
  while (true) {
    const std::size_t star = rest.find('*');
    const std::string_view piece = rest.substr(0, star);
    if (!piece.empty()) {
      const std::size_t found = lowerHost.find(piece, at);
      if (found == std::string::npos) return false;
      // Continuing behind the piece keeps pieces from overlapping: "ab*bc" does not match "abc",
      // as "bc" is sought from position 2. An empty host name matches only a pattern made of
      // nothing but '*'.
      at = found + piece.size();
    }
    if (star == std::string_view::npos) return true;
    rest.remove_prefix(star + 1);
  }
}

bool MatchPatternLowerHost(std::string_view pattern, std::string_view address,
                           const std::string& lowerHost, bool* invalid) {
  // An empty entry, as left by a trailing comma, must stop here: the host-name match would find no
  // piece to look for and accept every client.
  if (pattern.empty()) return false;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  bool unparsed = false;
  if (ParseAddressRange(pattern, &first, &last, &unparsed)) {
    std::uint32_t client = 0;
    return ParseDottedMask(address, &client) && client >= first && client <= last;
  }
  // Without this stop, a mistyped range would go on to be compared with the host name as plain
  // text and its error would be lost.
  if (unparsed) {
    if (invalid) *invalid = true;
    return false;
  }
  if (IsDottedPattern(pattern)) return MatchDottedPattern(pattern, address);
  return MatchHostPattern(pattern, lowerHost);
}

// Whether any entry of a ','-separated list matches the client. An invalid entry matches nobody
// in an allowed list and everybody in a denied list, so that a typo never opens a rule; the first
// one seen is kept in *invalidEntry.
bool AnyEntryMatches(std::string_view list, std::string_view address, const std::string& lowerHost,
                     bool denied, std::string* invalidEntry) {
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view entry = ascii::TrimBlanks(list.substr(0, comma));
    bool invalid = false;
    if (MatchPatternLowerHost(entry, address, lowerHost, &invalid)) return true;
    if (invalid) {
      // A match returns before later entries are read, so an invalid entry behind the matching one
      // is not recorded.
      if (invalidEntry->empty()) *invalidEntry = entry;
      if (denied) return true;
    }
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

// A range or mask entry: only digits, dots, blanks and a '-' or '/' between them. Any other text
// with a '-' or '/' is a host-name pattern ("*.my-isp.net").
bool LooksLikeRange(std::string_view text) {
  if (text.find_first_of("-/") == std::string_view::npos) return false;
  return text.find_first_not_of("0123456789./- \t") == std::string_view::npos;
}

}  // namespace

std::string CollapseRulePath(std::string_view url) {
  std::string out(url);
  bool changed = true;
  while (changed) {
    changed = false;
    // The search resumes at the same position because the slash left there may begin another pair.
    // "/a//.///b" becomes "/a/./b" in this loop and "/a/b" in the next. Searching bytewise is fine
    // in code page 932 too, where neither '/' nor '.' can be a second byte.
    for (std::size_t at = out.find("//"); at != std::string::npos; at = out.find("//", at)) {
      out.erase(at, 1);
      changed = true;
    }
    for (std::size_t at = out.find("/./"); at != std::string::npos; at = out.find("/./", at)) {
      out.erase(at, 2);
      changed = true;
    }
  }
  return out;
}

bool ParseDottedMask(std::string_view text, std::uint32_t* value, bool* overLimit) {
  std::uint32_t result = 0;
  bool over = false;
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = i < 3 ? text.find('.') : std::string_view::npos;
    if (i < 3 && dot == std::string_view::npos) return false;
    const std::string_view piece = text.substr(0, dot);
    if (!IsDigits(piece)) return false;
    const unsigned part = DigitsValue(piece, 255);
    // The loop goes on after a part that is too big, so that *overLimit is reported only once all
    // four parts proved to be digits.
    if (part > 255) over = true;
    result = (result << 8) | (part & 0xFF);
    if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  }
  if (over) {
    if (overLimit) *overLimit = true;
    return false;
  }
  *value = result;
  return true;
}

bool ParseAddressRange(std::string_view text, std::uint32_t* first, std::uint32_t* last,
                       bool* unparsed) {
  // Numbers that do not parse in an entry of the range or mask form make it invalid.
  auto refuse = [&] {
    if (unparsed && LooksLikeRange(text)) *unparsed = true;
    return false;
  };
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  // A '-' is looked for first, so text holding both signs is read as a range, not as a mask.
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    if (!ParseDottedMask(ascii::TrimBlanks(text.substr(0, dash)), &low) ||
        !ParseDottedMask(ascii::TrimBlanks(text.substr(dash + 1)), &high)) {
      return refuse();
    }
  } else if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    std::uint32_t address = 0;
    if (!ParseDottedMask(ascii::TrimBlanks(text.substr(0, slash)), &address)) return refuse();
    const std::string_view after = ascii::TrimBlanks(text.substr(slash + 1));
    std::uint32_t mask = 0;
    // A dot tells a dotted mask from a bit count.
    if (after.find('.') != std::string_view::npos) {
      if (!ParseDottedMask(after, &mask)) return refuse();
    } else {
      if (!IsDigits(after)) return refuse();
      const unsigned bits = DigitsValue(after, 32);
      if (bits < 1) return false;
      // Shifting a 32-bit value by 32 is undefined, so full length is handled apart. For 24 bits
      // the shift leaves 0xFF and the mask becomes 0xFFFFFF00.
      mask = bits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
    }
    low = address & mask;
    high = address | ~mask;
  } else {
    return false;
  }
  if (high == 0) return false;
  *first = low;
  *last = high;
  return true;
}

bool MatchAddressPattern(std::string_view pattern, std::string_view address,
                         std::string_view hostName, bool* invalid) {
  return MatchPatternLowerHost(pattern, address, AnsiScan().LowerAscii(hostName), invalid);
}

namespace {

// The allowed list (for a URL the rule's path covers), then the denied list.
bool RuleAdmits(std::string_view lowerPath, std::string_view allow, std::string_view deny,
                std::string_view lowerUrl, std::string_view address, const std::string& lowerHost,
                std::string* invalidAllowed, std::string* invalidDenied) {
  bool admitted = true;
  const bool covered = lowerUrl.starts_with(lowerPath);
  // An empty allowed list restricts nobody, but one holding only commas or blanks is not empty and
  // admits nobody.
  if (covered && !allow.empty()) {
    admitted = AnyEntryMatches(allow, address, lowerHost, false, invalidAllowed);
  }
  if (admitted && !deny.empty()) {
    // A path that does not cover the URL skips the allowed list, yet with a denied list present
    // the answer is still a refusal.
    admitted = covered && !AnyEntryMatches(deny, address, lowerHost, true, invalidDenied);
  }
  return admitted;
}

}  // namespace

bool AddressAdmitted(std::string_view allowed, std::string_view denied, std::string_view path,
                     std::string_view address) {
  std::string invalidAllowed, invalidDenied;
  // Only an empty path or "/" covers the URL "/". With an empty host name, host-name entries other
  // than bare '*' cannot match, and the invalid entries found are dropped unreported.
  return RuleAdmits(AnsiScan().LowerAscii(path), allowed, denied, "/", address, std::string(),
                    &invalidAllowed, &invalidDenied);
}

bool FindAccessRule(const shell::Settings& s, std::string_view url, std::string_view address,
                    std::string_view hostName, bool proxy, ServerLogs* errorLog) {
  const AnsiScan scan;
  const std::string lowerUrl = scan.LowerAscii(CollapseRulePath(url));
  const std::string lowerHost = scan.LowerAscii(hostName);
  std::string invalidAllowed;
  std::string invalidDenied;
  bool admitted = true;
  {
    // `allow` and `deny` are views into strings of the settings, so the lock must be held until
    // RuleAdmits has returned.
    std::shared_lock<std::shared_mutex> lock(s.ListLock);
    std::string lowerPath = "/";
    // These defaults stand when no IP rule fits; '*' matches even a part that is not a number, so
    // any client is admitted.
    std::string_view allow = "*.*.*.*";
    std::string_view deny;
    if (proxy) {
      lowerPath = scan.LowerAscii(s.ProxyACLPath);
      allow = s.ProxyACLAllow;
      deny = s.ProxyACLDeny;
    } else {
      const shell::IPAccs* chosen = nullptr;
      for (const auto& rule : s.IPRules) {
        if (!rule || !rule->Valid) continue;
        std::string path = scan.LowerAscii(rule->Path);
        // The null test lets a rule for "/" be chosen, since its length does not exceed that of
        // the default path. Among paths of equal length the first one stays.
        if (lowerUrl.starts_with(path) && (chosen == nullptr || path.size() > lowerPath.size())) {
          chosen = rule.get();
          lowerPath = std::move(path);
        }
      }
      if (chosen != nullptr) {
        allow = chosen->AllowIP;
        deny = chosen->DenyIP;
      }
    }
    admitted = RuleAdmits(lowerPath, allow, deny, lowerUrl, address, lowerHost, &invalidAllowed,
                          &invalidDenied);
  }
  if (errorLog != nullptr) {
    for (const auto& [entry, meaning] : {std::pair{&invalidAllowed, "matches nothing"},
                                         std::pair{&invalidDenied, "denies everyone"}}) {
      if (entry->empty()) continue;
      const std::string line = std::string("Warning: Invalid address range or mask in an access ") +
                               "rule (" + meaning + "): " + EscapeLineBreaks(*entry) + "\r\n";
      errorLog->WriteErrorLog(line.c_str());
    }
  }
  return admitted;
}

}  // namespace server
