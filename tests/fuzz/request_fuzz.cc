// A libFuzzer target over the server's request handling. The real program runs once in this
// process (service mode, headless backend, its store and document root in a temporary folder).
// Each input goes raw over a new loopback connection, cut into pieces at every "~~pause~~": after
// a piece the connection stays open for a moment while the answers so far are read, so that a
// body can come late and a header can stall. Then the sending side is shut, the rest of the
// answer is read until the server closes, and a plain request must still be answered afterwards.
// What it checks: no crash, no hang, no sanitizer report; the answers themselves are the request
// tests' concern. replay_main.cc runs the stored corpus through the same function as a test.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_program.h"
#include "raw_peer.h"
#include "shell/auth_rows.h"

namespace {

using fuzztest::Fail;
using fuzztest::ServerIdle;
using fuzztest::StoreNumber;
using fuzztest::StoreText;
using fuzztest::Write;

// Longer inputs are cut: a few pipelined requests reach every path, and the request buffer's
// limit has its own test.
constexpr std::size_t kMaxInput = 16 * 1024;
// The server closes a connection as soon as it reads the end of the stream; waiting longer than
// this without a byte means it hangs on the request.
constexpr int kCloseWaitMs = 5000;
std::uint16_t port = 0;

// The documents: pages, text that compresses, a file bigger than one mapped piece, a folder with
// and one without an index, a folder that is listed, a folder that may be written, variants for
// negotiation, a name in Shift_JIS, and a page with every include directive (pages put into the
// folder that may be written are processed too).
void MakeDocuments(const std::string& root) {
  Write(root + "/index.html", "<html><body>index</body></html>\n");
  Write(root + "/default.htm", "<html><body>default</body></html>\n");
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of a text that compresses\n";
  Write(root + "/a.txt", text);
  Write(root + "/big.dat", std::string(70 * 1024, 'b'));
  Write(root + "/style.css", "body { color: #123; }\n");
  Write(root + "/dir/index.html", "<p>dir</p>\n");
  Write(root + "/dir/sub/x.htm", "<p>x</p>\n");
  Write(root + "/upload/old.txt", "old\n");
  Write(root + "/empty/.keep", "");
  Write(root + "/page.html.en", "<p>english</p>\n");
  Write(root + "/page.html.ja", "<p>japanese</p>\n");
  Write(root + "/zero.txt", "");
  Write(root + "/\x83\x65\x83\x58\x83\x67.txt", "sjis name\n");
  Write(root + "/list/.www_browsable", "");
  Write(root + "/list/b c.txt", "listed\n");
  Write(root + "/list/sub/x.txt", "x\n");
  Write(root + "/part.html", "part <!--#echo var=\"DOCUMENT_URI\" --><!--#include file=\"part.html\" -->\n");
  Write(root + "/page.shtml",
        "<p><!--#echo var=\"QUERY_STRING\" --> <!--#echo var=\"HTTP_USER_AGENT\" -->\n"
        "<!--#config timefmt=\"%D %T %c\" --><!--#echo var=\"DATE_LOCAL\" --> <!--#echo var=\"DATE_GMT\" -->\n"
        "<!--#echo var=\"LAST_MODIFIED\" --> <!--#echo var=\"DOCUMENT_NAME\" --> <!--#flastmod file=\"a.txt\" -->\n"
        "<!--#fsize virtual=\"/big.dat\" --><!--#config sizefmt=\"bytes\" --><!--#fsize file=\"a.txt\" -->\n"
        "<!--#config errmsg=\"E: \" --><!--#include virtual=\"/part.html\" --><!--#include file=\"none\" -->\n"
        "<!--#exec cmd=\"echo x\" --><!--#set var=\"v\" value=\"w\" --><!-- plain --> <!--#echo var=\"REMOTE_PORT\"\n");
}

// What is wrong with the answer to a plain request on a new connection ("" when it has a status
// line).
std::string PlainRequestFault() {
  return fuzztest::PlainRequestFault(port, "GET /index.html HTTP/1.0\r\n\r\n", kCloseWaitMs);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = fuzztest::PrepareProcess("request_fuzz");
  fuzztest::SetFaultLogs({"errors.log"});
  MakeDocuments(folder + "/www");

  port = servertest::FreePort();
  StoreText("ServerPort", nullptr, std::to_string(port));
  StoreText("DocumentRoot", nullptr, folder + "/www");
  StoreText("Proxy\\PassHttp", nullptr, "Off");
  StoreText("ContentNegotiation", "Use", "On");
  StoreText("ContentNegotiation", "GZipEncoding", "On");
  // No programs: a page or script the input uploads would otherwise run its text as a shell
  // command (#exec cmd) or a program; an #exec then stops at the CGI switch.
  StoreText("CGI", "CgiOn", "Off");
  // Basic authentication: alice (password "wonder") may read /dir/ and write /upload/ only, so
  // that no input changes the other documents.
  StoreText("ACL", nullptr, "On");
  StoreNumber("ACL\\Passwd", "Count", 1);
  StoreText("ACL\\Passwd", "0", shell::UserRow("alice", shell::HashPassword("wonder", "ab")));
  StoreNumber("ACL\\HTPasswd", "Count", 2);
  StoreText("ACL\\HTPasswd", "0", " Private:/dir/:alice");
  StoreText("ACL\\HTPasswd", "1", "*Upload:/upload/:alice");
  StoreText("LogPath", "Common", folder + "/access.log");
  StoreText("LogPath", "Errors", folder + "/errors.log");

  fuzztest::StartProgram(false, PlainRequestFault);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), std::min(size, kMaxInput));
  {
    servertest::RawClient client(port);
    if (!client.Connected()) Fail("the server no longer accepts connections");
    fuzztest::SendPieces(client, input);
    client.ShutdownWrite();
    if (!client.ReadUntilClosed(nullptr, kCloseWaitMs)) {
      Fail("the server kept the connection open " + std::to_string(kCloseWaitMs) +
           " ms after the request's end without sending");
    }
  }
  if (!ServerIdle(kCloseWaitMs)) Fail("the server is not idle in time after the connection closed");
  const std::string fault = PlainRequestFault();
  if (!fault.empty()) Fail("a plain request after this input fails: " + fault);
  if (!ServerIdle(kCloseWaitMs)) Fail("the server is not idle in time after a plain request");
  return 0;
}
