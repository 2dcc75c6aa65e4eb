// What a program may put into the head of an answer: a status that begins with a code from 100
// to 599 (a code alone gets its reason), and header lines that each end at a line feed. A
// carriage return inside a line would let a program (or whatever it copies into a header) start
// a line of its own at the client, so such a line never goes out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dynamic {

// The reason of a status code as this server's own answers give it, else the usual one; empty
// for a code that has none.
std::string_view ReasonOfCode(int code);

// A program's status as it goes on the status line: "404" becomes "404 Not Found", "404 Gone"
// stays; none when the text does not begin with three digits from 100 to 599 followed by its end
// or a blank.
std::optional<std::string> ProgramStatus(std::string_view value);

// A header block as it goes to the client: each line (ended by LF or CR LF) ending in CR LF,
// the blank line too. Lines that still hold a CR are left out and added to `dropped`.
std::string CleanHeaderBlock(std::string_view block, std::vector<std::string>* dropped);

// Whether a text may stand in a header line as it is: no CR, no LF, no zero byte.
bool FitsOneHeaderLine(std::string_view text);

}  // namespace dynamic
