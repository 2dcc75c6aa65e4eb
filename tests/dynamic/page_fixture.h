// The fixture of the dynamic pages' tests against the running server: the dynamic content
// installed, a document root in the sandbox whose files all date from one moment, the zone
// JST-9, a port of its own, and the settings every such test starts from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "log_fixture.h"
#include "plain_server.h"
#include "server_fixture.h"

namespace servertest {

// 2001-09-09 01:46:40 UTC (10:46:40 in JST-9): the last-write time of every document.
inline constexpr std::int64_t kDocumentTime = 1000000000;

// Dates a file or folder at kDocumentTime.
void SetDocumentTime(const std::string& path);

// The body of a chunked answer, decoded; "<bad chunk>" or "<bad end>" where the framing breaks.
// *chunks (when given) gets the number of chunks before the last one.
std::string Unchunked(const std::string& body, int* chunks = nullptr);

// What the tests that run programs share: short wait rounds and pauses with the orphans of
// earlier programs reaped (at the start), the default timing back and the check that no
// temporary file of a run is left (at the end).
void StartProgramTest();
void EndProgramTest();

// Programs on: CGI, one CGI alias /cgi-bin for <root>/cgi-bin, the rows .cgi and .sh running
// themselves, .exe (a command without an extension) as it stands, .pl through perl; no name
// lookups for REMOTE_HOST, no ISAPI.
void ProgramSettings(shell::Settings& s, const std::string& root);

class DynamicPageTest : public ServerTest, public testsupport::PlainServer {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A document of the root (the name may hold folders that exist), dated kDocumentTime.
  void File(const std::string& name, const std::string& bytes);
  std::string AccessLog() const;
  // The root's cgi-bin as the one CGI folder, no host names looked up, and one program
  // association: files of `extension` run themselves, with `attrs`.
  void CgiFolder(shell::Settings& s, const char* extension, DWORD attrs) const;

  ScopedTimeZone zone_{"JST-9"};
};

}  // namespace servertest
