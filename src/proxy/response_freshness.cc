// A stored response's freshness read from its Cache-Control, Expires and Date lines.
#include "proxy/response_freshness.h"

#include <charconv>
#include <optional>
#include <string>

#include "http_text/http_date.h"
#include "proxy/request_rewrite.h"
#include "text/ascii.h"

namespace proxy {
namespace {

// A delta-seconds value (quotes allowed); an unreadable one is 0, which only shortens a life.
std::int64_t Seconds(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (error == std::errc::result_out_of_range) return INT64_MAX;
  if (error != std::errc() || end != value.data() + value.size() || seconds < 0) return 0;
  return seconds;
}

}  // namespace

Freshness ReadFreshness(std::string_view header, std::int64_t storedAt, std::int64_t now) {
  Freshness f;
  std::optional<std::int64_t> maxAge, sharedMaxAge;
  for (const std::string& item : ListItems(HeaderValues(header, "Cache-Control"))) {
    const std::size_t equals = item.find('=');
    const std::string_view name = std::string_view(item).substr(0, equals);
    const std::string_view value =
        equals == std::string::npos ? std::string_view() : std::string_view(item).substr(equals + 1);
    if (ascii::EqualsIgnoringCase(name, "no-cache")) f.noCache = true;
    // The first of a repeated directive counts.
    if (ascii::EqualsIgnoringCase(name, "max-age") && !maxAge) maxAge = Seconds(value);
    if (ascii::EqualsIgnoringCase(name, "s-maxage") && !sharedMaxAge) sharedMaxAge = Seconds(value);
  }
  std::optional<std::int64_t> lifetime = sharedMaxAge ? sharedMaxAge : maxAge;
  std::string expires;
  if (!lifetime && FindHeaderValue(header, "Expires", &expires)) {
    // An Expires that is no date ("0", "-1") means already expired.
    const std::int64_t at = http_text::ParseHeaderDate("Expires: " + expires);
    std::string date;
    std::int64_t from = storedAt;
    if (FindHeaderValue(header, "Date", &date)) {
      if (const std::int64_t sent = http_text::ParseHeaderDate("Date: " + date); sent > 0) from = sent;
    }
    lifetime = at > 0 ? at - from : 0;
  }
  if (lifetime) {
    const std::int64_t age = now > storedAt ? now - storedAt : 0;
    f.stale = age >= *lifetime;
  }
  return f;
}

}  // namespace proxy
