// The HTTP answers the FTP fetch sends: the header block of a file or listing, 304, the folder
// redirect, and the error pages (401 with its challenge, 404, 400, 502), in English or
// Japanese. The header text the program gives (MIME-Version, Server) follows each status line.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace torlan {

struct FtpAnswerText {
  std::string_view headerText;
  bool english = true;
};

// "HTTP/1.0 200 OK", the header text, Date, Content-Type, Content-Length (when known, that is
// not negative), Last-Modified (when not 0) and the blank line.
std::string OkHeader(const FtpAnswerText& t, std::string_view contentType, std::int64_t length,
                     std::time_t lastModified);
std::string NotModifiedAnswer(const FtpAnswerText& t);
std::string RedirectAnswer(const FtpAnswerText& t, std::string_view location);
// An error page: the status (401, 404, 400, 502...), the URL without its password, and the FTP
// server's reply text when there is one.
std::string ErrorAnswer(const FtpAnswerText& t, int status, std::string_view shownUrl,
                        std::string_view serverText, std::string_view host);

// The content type of a file name by its extension, application/octet-stream for the others.
std::string_view ContentTypeOf(std::string_view name);

}  // namespace torlan
