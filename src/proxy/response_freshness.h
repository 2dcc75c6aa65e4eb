// How long a stored response may answer without its origin, as the response itself says:
// its lifetime is the shared cache's s-maxage, else max-age, else Expires minus Date (minus
// the time it was stored, without a Date); once its age (the time since it was stored or last
// confirmed) reaches that, it is stale. "no-cache" means it never answers unconfirmed. A
// response that says none of these leaves its life to the cache's own rules.
#pragma once

#include <cstdint>
#include <string_view>

namespace proxy {

struct Freshness {
  bool noCache = false;  // Cache-Control: no-cache: confirmed with the origin before every use
  bool stale = false;    // its own lifetime has run out
};

// `header` is the stored header block; `storedAt` the copy's last write time (set again when
// the origin confirms it) and `now`, in seconds since 1970.
Freshness ReadFreshness(std::string_view header, std::int64_t storedAt, std::int64_t now);

}  // namespace proxy
