// The console of a program run. Programs write their standard error to a console; ours is the
// run's own capture file, read the way a console screen of 25 rows of 80 characters shows it:
// a line feed starts a new row, a carriage return goes back to the row's first column, a tab
// moves to the next multiple of 8, a row longer than 80 characters goes on in the next row, and
// what does not fit in 25 rows is not on the screen. One run never sees another's output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dynamic {

inline constexpr int kConsoleColumns = 80;
inline constexpr int kConsoleRows = 25;

// The screen of a console that was written `text`: 25 rows of 80 characters, blanks where
// nothing was written.
std::vector<std::string> ConsoleScreen(std::string_view text);

// The whole screen from the top left (2000 characters) with every run of blanks made one blank:
// the error text of a program that wrote no output.
std::string ConsoleText(const std::vector<std::string>& screen);

}  // namespace dynamic
