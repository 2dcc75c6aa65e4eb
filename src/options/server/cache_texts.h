// The texts the Cache page shows for its numbers and how it reads them back. Each shown text
// reads back to the number it shows: the expiry takes the largest unit that divides it (months of
// 43200 minutes, weeks, days, hours, else hours and minutes, else minutes), a size "%dM" or "%dk"
// only when it is a whole number of them, and the factor the two decimals of its percentage.
// Reading is bounded: a word longer than the reader's buffer is cut, a number too large for 32
// bits stops at the largest one, and text that is not a number reads as 0.
#pragma once

#include <string>

#include "platform/win32/win_types.h"

namespace options_server {

// "2 hrs 30 mins", "1 week", "45 mins" ("s" after a number of 2 or more).
std::string ExpiryText(DWORD minutes);
// "%d %s %d %s": the first word decides ("mo" months, 'w' weeks, 'd' days, 'h' hours plus the
// second number as minutes, anything else minutes), in any letter case.
DWORD ReadExpiry(const std::string& text);

// "4M", "512k", "1000".
std::string SizeText(DWORD bytes);
// "%d%s": 'm' or 'M' megabytes, 'k' or 'K' kilobytes, else bytes.
DWORD ReadSize(const std::string& text);

// "%d.%02d" of the factor's percentage (0.2 shows as "0.20").
std::string FactorText(double factor);
// A decimal fraction.
double ReadFactor(const std::string& text);
// The percentage the registry keeps: (factor + 0.001) x 100, truncated (0.2 is 20).
DWORD FactorPercent(double factor);

}  // namespace options_server
