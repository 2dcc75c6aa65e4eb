// printf into a string of the length the text needs: the pages' questions and log lines are the
// system's own formats with the values a person typed as arguments (never as the format).
#pragma once

#include <string>

namespace options {

[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...);

}  // namespace options
