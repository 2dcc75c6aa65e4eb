// The environment of one program run: an environment block made for that child alone (the
// server's own environment never changes), holding the server's environment without the request
// variables of any run, then the request variables in their order. Values for a batch file
// ("bat") have '|', '>' and '&' turned into blanks. A request header becomes HTTP_ + its name in
// upper case with '-' as '_', except the Content-*, If-* and Proxy-* headers and a header named
// Proxy (which programs would take for their own outgoing proxy).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/environment_block.h"
#include "server/header_value.h"

namespace dynamic {

// What the variables of a CGI request are made of.
struct CgiVariables {
  std::string extension;  // the script path's: "bat" sanitises every value
  std::string serverName;
  std::optional<std::string> serverConfig;  // the profile with ShowConfig on
  std::string protocolVersion;              // the request's version text: "1.1"
  unsigned long serverPort = 0;
  std::string method;
  std::string requestUri;
  std::string documentRoot;
  // The request's header lines as parsed (entry 0, the request line, is no header).
  const std::vector<server::HeaderValue>* headers = nullptr;
  std::optional<std::string> contentType;
  std::optional<std::string> query;  // GET, HEAD and POST
  std::string contentLength;
  std::string remoteHost;
  std::string remoteAddr;
  unsigned remotePort = 0;
  int redirectStatus = 0;  // 0: a request of its own; else the error an error document answers
  std::string scriptName;
  std::string scriptFilename;
  std::string pathInfo;
  std::string pathTranslated;
  std::string logPrefix;  // "host - user [...": the user of Basic authentication
  // The program is PHP: the Basic credentials in PHP's variables too.
  bool phpAuth = false;
  std::string authorization;
  // An #exec of a page with includes: no CONTENT_LENGTH, REDIRECT_STATUS set and empty, and
  // the page's own variables.
  struct Page {
    std::string dateLocal;
    std::string dateGmt;
    std::string lastModified;
    std::string documentName;
    std::string documentUri;
  };
  std::optional<Page> page;
};

// The server's environment as every run starts from it: without the variables that runs set
// (and without PERLXS), so that nothing of the server's own environment passes for a request's.
win32::EnvironmentBlock CgiBaseEnvironment();

// The block of one CGI run (or #exec): `base` with the request's variables.
win32::EnvironmentBlock BuildCgiEnvironment(const CgiVariables& v, win32::EnvironmentBlock base);

// Whether a header (its name in lower case) becomes a variable.
bool IsCgiVariable(std::string_view name);
// HTTP_ and the name in upper case, '-' as '_', the name part cut to 1018 characters.
std::string HeaderVariableName(std::string_view name);

// The request variables, in the order a run sets them.
extern const std::vector<const char*> kCgiVariableNames;

}  // namespace dynamic
