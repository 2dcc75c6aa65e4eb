// The environment block of a CGI run.
#include "dynamic/cgi_environment.h"

#include <cstdio>

#include "text/ascii.h"
#include "text/base64.h"

namespace dynamic {
namespace {

// Turns the data of one request into the environment block its program starts with.
// CgiBaseEnvironment takes the process environment and strips the names in kCgiVariableNames;
// BuildCgiEnvironment then lays the request's values over that base. Headers pass IsCgiVariable
// and get their names from HeaderVariableName, and values go through Variables, which handles
// missing ones and batch files. The base must be stripped first, since a few variables are set
// only when the request has them and are not removed otherwise.
constexpr std::size_t kHeaderNameMax = 1018;

// SetCgiVariable: a value (none removes the variable) for a block of the script's extension.
class Variables {
 public:
  // Keeps a reference to the block, so the block must outlive this object.
  Variables(win32::EnvironmentBlock& block, bool batch) : block_(block), batch_(batch) {}

  // No value and an empty value differ: the first removes an inherited variable, the second is
  // passed on as an empty text.
  void Set(std::string_view name, std::optional<std::string_view> value) {
    if (!value) {
      block_.Remove(name);
      return;
    }
    std::string text(*value);
    // When a batch file expands a variable into a command line, the command interpreter takes
    // these characters as a pipe, a redirection and a command separator. Each becomes one blank,
    // so "a&b" arrives as "a b".
    if (batch_) {
      for (char& c : text) {
        if (c == '|' || c == '>' || c == '&') c = ' ';
      }
    }
    block_.Set(name, text);
  }
  void Remove(std::string_view name) { block_.Remove(name); }

 private:
  win32::EnvironmentBlock& block_;
  const bool batch_;
};

// Basic credentials for PHP: the user before the first ':', the password after it.
void SetAuthEnv(Variables& vars, std::string_view authorization) {
  vars.Set("PHP_AUTH_TYPE", "Basic");
  vars.Set("AUTH_TYPE", "Basic");
  const std::size_t basic = authorization.find("Basic");
  if (basic == std::string_view::npos) return;
  std::string_view encoded = authorization.substr(basic + 5);
  while (!encoded.empty() && (encoded.front() == ' ' || encoded.front() == '\t'))
    encoded.remove_prefix(1);
  const std::string decoded = base64::Decode(encoded);
  const std::size_t colon = decoded.find(':');
  // Without a colon the count is npos, so the whole text becomes the user and the password stays
  // empty; "anna:x:y" gives "anna" and "x:y".
  const std::string user = decoded.substr(0, colon);
  const std::string password = colon == std::string::npos ? std::string() : decoded.substr(colon + 1);
  vars.Set("PHP_AUTH_USER", user);
  vars.Set("AUTH_USER", user);
  vars.Set("REMOTE_USER", user);
  vars.Set("PHP_AUTH_PW", password);
  vars.Set("AUTH_PASSWORD", password);
}

}  // namespace

// A variable that BuildCgiEnvironment sets only under a condition, such as QUERY_STRING, must be
// listed here, or the server's own value would reach a program whose request has none.
const std::vector<const char*> kCgiVariableNames = {
    "SERVER_NAME", "SERVER_CONFIG", "SERVER_SOFTWARE", "GATEWAY_INTERFACE", "SERVER_PROTOCOL",
    "SERVER_PORT", "REQUEST_METHOD", "REQUEST_URI", "DOCUMENT_ROOT", "CONTENT_TYPE",
    "QUERY_STRING", "CONTENT_LENGTH", "REMOTE_HOST", "REMOTE_ADDR", "REMOTE_PORT",
    "REDIRECT_STATUS", "SCRIPT_NAME", "SCRIPT_FILENAME", "PATH_INFO", "PATH_TRANSLATED",
    "AUTH_TYPE", "REMOTE_USER", "REMOTE_IDENT", "PHP_AUTH_TYPE", "PHP_AUTH_USER", "PHP_AUTH_PW",
    "AUTH_USER", "AUTH_PASSWORD", "DATE_LOCAL", "DATE_GMT", "LAST_MODIFIED", "DOCUMENT_NAME",
    "DOCUMENT_URI"};

// The three prefixes rule out whole families, while "proxy" must match entirely:
// "proxy-connection" and "proxy" are refused, "x-proxy" passes.
bool IsCgiVariable(std::string_view name) {
  for (std::string_view excluded : {"content-", "if-", "proxy-"}) {
    if (ascii::StartsWithIgnoringCase(name, excluded)) return false;
  }
  return !ascii::EqualsIgnoringCase(name, "proxy");
}

std::string HeaderVariableName(std::string_view name) {
  std::string variable = "HTTP_";
  // The cut applies to the name before the prefix is added, so a variable name has at most 5 +
  // 1018 = 1023 characters. "x-real-ip" becomes HTTP_X_REAL_IP.
  for (const char c : name.substr(0, kHeaderNameMax)) variable += c == '-' ? '_' : ascii::Upper(c);
  return variable;
}

win32::EnvironmentBlock CgiBaseEnvironment() {
  win32::EnvironmentBlock base = win32::EnvironmentBlock::FromProcess();
  for (const char* name : kCgiVariableNames) base.Remove(name);
  // Removed apart from the list because runs do not set it.
  base.Remove("PERLXS");
  return base;
}

// `base` should come from CgiBaseEnvironment, and `v.headers`, when not null, must stay valid
// during the call. Later settings replace earlier ones, so the order of the steps matters for the
// user variables.
win32::EnvironmentBlock BuildCgiEnvironment(const CgiVariables& v, win32::EnvironmentBlock base) {
  // Taken by value: a caller that hands over a fresh base spares its copy.
  win32::EnvironmentBlock block = std::move(base);
  Variables vars(block, ascii::EqualsIgnoringCase(v.extension, "bat"));
  vars.Set("SERVER_NAME", v.serverName);
  vars.Set("SERVER_CONFIG", v.serverConfig);
  vars.Set("SERVER_SOFTWARE", "VondrelWeb/1.42m");
  vars.Set("GATEWAY_INTERFACE", "CGI/1.1");
  vars.Set("SERVER_PROTOCOL", "HTTP/" + v.protocolVersion);
  vars.Set("SERVER_PORT", std::to_string(v.serverPort));
  vars.Set("REQUEST_METHOD", v.method);
  vars.Set("REQUEST_URI", v.requestUri);
  vars.Set("DOCUMENT_ROOT", v.documentRoot);
  if (v.headers != nullptr) {
    for (std::size_t i = 1; i < v.headers->size(); ++i) {
      const server::HeaderValue& h = (*v.headers)[i];
      if (h.Value.empty() || !IsCgiVariable(h.Name)) continue;
      vars.Set(HeaderVariableName(h.Name), h.Value);
    }
  }
  vars.Set("CONTENT_TYPE", v.contentType);
  if (v.query) vars.Set("QUERY_STRING", *v.query);
  // An #exec has no request body of its own to announce, so the variable stays as the stripped
  // base left it: absent.
  if (!v.page) vars.Set("CONTENT_LENGTH", v.contentLength);
  vars.Set("REMOTE_HOST", v.remoteHost);
  vars.Set("REMOTE_ADDR", v.remoteAddr);
  vars.Set("REMOTE_PORT", std::to_string(v.remotePort));
  // Three cases: an #exec gets the variable with an empty value, an error document gets its status
  // such as "404", and a plain request must not have it at all.
  if (v.page) {
    vars.Set("REDIRECT_STATUS", "");
  } else if (v.redirectStatus != 0) {
    vars.Set("REDIRECT_STATUS", std::to_string(v.redirectStatus));
  } else {
    vars.Remove("REDIRECT_STATUS");
  }
  vars.Set("SCRIPT_NAME", v.scriptName);
  vars.Set("SCRIPT_FILENAME", v.scriptFilename);
  vars.Set("PATH_INFO", v.pathInfo);
  vars.Set("PATH_TRANSLATED", v.pathTranslated);
  // "host - user [...": a user that Basic authentication put into the log prefix.
  const std::size_t dash = v.logPrefix.find("- ");
  // In "pc7 - anna [" the "- " is at 4, so the name starts at 6 and runs to the blank at 10:
  // "anna". In "pc7 - - [" position 6 holds '-', which means no user. The size check keeps the
  // index inside the text.
  if (dash != std::string::npos && dash + 2 < v.logPrefix.size() && v.logPrefix[dash + 2] != '-') {
    const std::size_t from = dash + 2;
    vars.Set("AUTH_TYPE", "Basic");
    vars.Set("REMOTE_USER", v.logPrefix.substr(from, v.logPrefix.find(' ', from) - from));
    vars.Remove("REMOTE_IDENT");
  } else {
    vars.Remove("AUTH_TYPE");
    vars.Remove("REMOTE_USER");
    vars.Remove("REMOTE_IDENT");
  }
  // Runs after the log prefix was used, so the user decoded from the credentials replaces the
  // REMOTE_USER set above.
  if (v.phpAuth) SetAuthEnv(vars, v.authorization);
  if (v.page) {
    vars.Set("DATE_LOCAL", v.page->dateLocal);
    vars.Set("DATE_GMT", v.page->dateGmt);
    vars.Set("LAST_MODIFIED", v.page->lastModified);
    vars.Set("DOCUMENT_NAME", v.page->documentName);
    vars.Set("DOCUMENT_URI", v.page->documentUri);
    return block;
  }
  // The page's variables belong to an #exec only; an ordinary run must not inherit them from the
  // base it was given.
  for (const char* name : {"DATE_LOCAL", "DATE_GMT", "LAST_MODIFIED", "DOCUMENT_NAME", "DOCUMENT_URI"})
    vars.Remove(name);
  return block;
}

}  // namespace dynamic
