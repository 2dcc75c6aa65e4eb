// Appending to a fixed buffer without overrunning it, and atoi's reading of a number: small text
// operations that the server and the option pages share.
#pragma once

namespace shell {

// Appends as much of `source` as fits in `destination`, a zero-terminated text in a buffer of
// `capacity` bytes, so that it never holds more than capacity - 1 characters. Never fails and
// reports no cut; does nothing with a capacity of 0 or less. Returns `destination`.
char* BoundedCat(char* destination, const char* source, int capacity);

// atoi's reading of a number: blanks, a sign, then the digits up to the first other character;
// none gives 0. A number beyond int's range gives the nearest end of the range.
int DecimalNumber(const char* text);

}  // namespace shell
