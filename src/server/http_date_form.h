// Whether a header value is an HTTP date in one of its three forms, field by field: the
// preferred "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" and
// "Sun Nov  6 08:49:37 1994", with day and month names as written there (any letter case), a day
// that exists in its month, and a time of day that exists. The date reader of the text utilities
// reads far more than that, carrying fields that are out of range into the next: where a date
// decides whether a document is sent at all, only a true date may count.
#pragma once

#include <string_view>

namespace server {

bool IsHttpDate(std::string_view value);

}  // namespace server
