// Who may reach a URL: the IP rules (allowed list, then denied list, the longest matching URL
// prefix wins, no rule allows) and the address patterns they hold — a host name pattern, a dotted
// pattern with '*', a CIDR "a.b.c.d/n", an "address/dotted mask" or an "a.b.c.d-e.f.g.h" range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/settings.h"

namespace server {

class ServerLogs;

// True when the client at `address` (dotted IPv4) named `hostName` (empty when the name is
// unknown) may proceed to `url`. `proxy` selects the proxy's rule instead of the IP rules. An
// invalid entry (a range or mask whose numbers do not parse) matches nobody in an allowed list
// and everybody in a denied list, so that a typo never opens a rule; the first one of each list
// is reported with one line on `errorLog` when one is given. Takes the settings' ListLock
// shared; the log lines are written after it is released.
bool FindAccessRule(const shell::Settings& s, std::string_view url, std::string_view address,
                    std::string_view hostName, bool proxy, ServerLogs* errorLog = nullptr);

// Whether a client at `address` (dotted), whose name is not known, passes a rule made of these
// allowed and denied lists and path, asked with the URL "/" as the proxy's access rule is: the
// proxy library's gateways and SOCKS server, and its SOCKS users' address lists, use it.
bool AddressAdmitted(std::string_view allowed, std::string_view denied, std::string_view path,
                     std::string_view address);

// Whether one entry of an address list admits the client, trying in turn: a range form (see
// ParseAddressRange), a dotted pattern of four parts each '*' or a number, and a host-name
// pattern whose pieces between '*' must occur in the host name in order, in any letter case and
// at any place. *invalid (when given) is set for an entry of the range or mask form whose numbers
// do not parse (ParseAddressRange); such an entry matches nothing here.
bool MatchAddressPattern(std::string_view pattern, std::string_view address,
                         std::string_view hostName, bool* invalid = nullptr);

// The first and last address (host byte order) of "a.b.c.d-e.f.g.h", "a.b.c.d/m.m.m.m" or
// "a.b.c.d/n" (n 1 or more, counts over 32 taken as 32). False when the text is none of these
// forms with every address part valid, or when the last address is 0. *unparsed (when given) is
// set when the text is made of digits, dots and blanks around a '-' or '/' but its numbers do
// not parse (a part over 255, three parts, no bit count); any other text with '-' or '/' is a
// host-name pattern, and a bit count below 1 or a last address of 0 is merely no range.
bool ParseAddressRange(std::string_view text, std::uint32_t* first, std::uint32_t* last,
                       bool* unparsed = nullptr);

// A dotted address or mask "a.b.c.d" of decimal parts into host byte order. False unless there
// are exactly four non-empty parts of digits, each 0-255; *overLimit (when given) is set when the
// form is right but a part is over 255.
bool ParseDottedMask(std::string_view text, std::uint32_t* value, bool* overLimit = nullptr);

// The URL with every "//" made "/" and every "/./" made "/", until none is left, so that the
// rules and the realms see one form of the path.
std::string CollapseRulePath(std::string_view url);

}  // namespace server
