// The HTML page of every answer that is not a document (errors, and the "OK" pages of PUT,
// DELETE and MOVE), the server footer it shares with directory listings, and the escaping that
// callers apply to the parts of a message that come from a request.
#pragma once

#include <string>
#include <string_view>

namespace http_text {

inline constexpr std::string_view kProductName = "VondrelWeb/1.42m";
// The footer link; "http:" is written before it.
inline constexpr std::string_view kProductHomeAddress = "//vondrel.example/";

// "<HR><ADDRESS><a href=...>VondrelWeb/1.42m</a></ADDRESS>", shown when ShowServer is on.
std::string ServerFooter();

// The page for `status`: title "Error " ("OK " for 200), heading that word and the status, then
// message and detail as given (they may hold HTML on purpose, such as "<PRE>"), a "</PRE>" when
// the message opens a "<PRE>" block the detail does not close, the footer when `showServer`.
std::string BuildErrorPage(int status, std::string_view message, std::string_view detail,
                           bool showServer);

// '<', '>', '&' and '"' as entities; every other byte unchanged. Safe on Shift_JIS text: a trail
// byte is 0x40 or above and never one of these four.
std::string HtmlEscape(std::string_view text);

}  // namespace http_text
