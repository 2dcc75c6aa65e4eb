// Error page layout and HTML escaping.

#include "http_text/error_page.h"

namespace http_text {

std::string ServerFooter() {
  std::string footer = "<HR><ADDRESS><a href=\"http:";
  footer += kProductHomeAddress;
  footer += "\">";
  footer += kProductName;
  footer += "</a></ADDRESS>";
  return footer;
}

std::string BuildErrorPage(int status, std::string_view message, std::string_view detail,
                           bool showServer) {
  const std::string_view word = status == 200 ? "OK " : "Error ";
  std::string page = "<HTML><HEAD><TITLE>";
  page += word;
  page += "</TITLE></HEAD>\n<BODY>\n<H1>";
  page += word;
  page += std::to_string(status);
  page += "</H1>\n";
  page += message;
  page += detail;
  // A message that opens a preformatted block relies on the detail to close it; the footer must
  // not end up inside it.
  if (message.find("<PRE>") != std::string_view::npos &&
      detail.find("</PRE>") == std::string_view::npos) {
    page += "</PRE>\n";
  }
  if (showServer) page += ServerFooter();
  page += "\n</BODY></HTML>";
  return page;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace http_text
