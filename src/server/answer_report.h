// What the answer of a request came to, as its producer reports it to the end of the request
// (request_end.h): the status and byte count of its log line, and whether it ended the
// connection.
#pragma once

#include <string>

namespace server {

struct AnswerReport {
  // Set once the answer was reported; its line was written then (unless NotLog4xx kept it out).
  bool reported = false;
  std::string status;  // as logged: "200", "304", "404", ...
  std::string bytes;   // as logged: the body bytes sent, or the length a HEAD answer announced
  // The answer ended the connection: a send that failed or a transfer cut short, a body that
  // only the close frames, a 206, an error that closes the connection.
  bool endsConnection = false;
};

}  // namespace server
