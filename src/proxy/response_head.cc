// The reading of an origin's response head: its status code and how its body is framed.
#include "proxy/response_head.h"

#include <charconv>

#include "proxy/request_rewrite.h"
#include "text/ascii.h"

namespace proxy {

bool EndsChunked(std::string_view codings) {
  const std::size_t comma = codings.rfind(',');
  const std::string_view last =
      ascii::TrimBlanks(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
  return ascii::EqualsIgnoringCase(last, "chunked");
}

bool ParseResponseHead(std::string_view text, ResponseHead* head) {
  head->block = std::string(text);
  const std::size_t blank = head->block.find(' ');
  const std::size_t lineEnd = head->block.find('\n');
  if (blank == std::string::npos || blank > lineEnd) return false;
  std::string_view code = std::string_view(head->block).substr(blank);
  while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
  if (code.size() < 3) return false;
  head->status = 0;
  for (int i = 0; i < 3; ++i) {
    if (code[i] < '0' || code[i] > '9') return false;
    head->status = head->status * 10 + (code[i] - '0');
  }
  std::string value;
  // A transfer coding decides the framing, whatever a Content-Length says: chunked last, the
  // chunks; any other, the close.
  head->transferCoded = FindHeaderValue(head->block, "Transfer-Encoding", &value);
  head->chunked = head->transferCoded && EndsChunked(value);
  if (head->transferCoded) return true;
  for (const std::string& item : ListItems(HeaderValues(head->block, "Content-Length"))) {
    // Digits alone, and a number that fits: anything else frames no body that can be trusted.
    std::int64_t length = 0;
    const char* end = item.data() + item.size();
    const std::from_chars_result read = std::from_chars(item.data(), end, length);
    if (item.front() == '-' || read.ec != std::errc{} || read.ptr != end) {
      head->problem = "Content-Length is no length";
      return false;
    }
    if (head->hasLength && length != head->length) {
      head->problem = "Content-Length values differ";
      return false;
    }
    head->hasLength = true;
    head->length = length;
  }
  // A line without a value is no length either.
  if (!head->hasLength && !HeaderValues(head->block, "Content-Length").empty()) {
    head->problem = "Content-Length is no length";
    return false;
  }
  return true;
}

}  // namespace proxy
