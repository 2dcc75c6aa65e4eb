// CGI runs end to end, through the running server on loopback with sh scripts: the answer's
// exact head in buffered and streamed output by client version and keep-alive, HEAD without a
// body or last chunk, the Status, Location and "HTTP/" rules, the Content-Type limit, the
// no-cache lines, standard error kept to its own run, query words as arguments that nothing
// interprets, request bodies whole and cut short, the missing script, an abort that ends the
// whole process group, streaming seen while the program runs, NPH output, the descriptors a
// program holds, a start that does not wait for EnvLock, error documents and image maps as
// programs, and the CGI account of a service.
// No run leaves a temporary file behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dynamic/cgi_timing.h"
#include "dynamic/producers.h"
#include "http_answer.h"
#include "platform/registry/registry.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/process.h"
#include "platform/win32/runtime_dir.h"
#include "raw_peer.h"
#include "sandbox.h"
#include "server/content_producers.h"
#include "server/server_locks.h"
#include "page_fixture.h"
#include "plain_server.h"
#include "server_fixture.h"

namespace servertest {
namespace {

// Waits up to 10 s for a condition (a bound against hanging, not a timing assertion).
bool Eventually(const std::function<bool()>& condition) {
  // 1000 rounds of 10 ms make the 10 s; a condition that is already true costs no sleep.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look, for a condition that came true during the last sleep.
  return condition();
}

// The numbers of a file, one a line.
std::vector<int> Numbers(const std::string& path) {
  std::vector<int> numbers;
  const std::string text = testsupport::ReadFile(path);
  // Only lines that have their line feed count, so a number still being written is not read in
  // part: "12\n34" gives 12 alone.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    numbers.push_back(std::atoi(text.substr(at, end - at).c_str()));
  return numbers;
}

// A process that has ended but has not been waited for still has its stat text, so an empty one
// means that it has ended and been collected as well.
bool ProcessGone(int pid) {
  const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty();
}

// The answer with the values of Date and Last-Modified as "<date>".
std::string Masked(std::string answer) {
  for (const char* name : {"\r\nDate: ", "\r\nLast-Modified: "}) {
    // The search begins with CR LF, so it finds these names only at the start of a line. It goes
    // on one character further, past the line just masked.
    for (std::size_t at = answer.find(name); at != std::string::npos; at = answer.find(name, at + 1)) {
      const std::size_t from = at + std::strlen(name);
      answer.replace(from, answer.find("\r\n", from) - from, "<date>");
    }
  }
  return answer;
}

// What arrives until `end` has arrived (or nothing comes for 5 s).
std::string ReadThrough(RawClient& client, const std::string& end) {
  std::string got;
  while (got.find(end) == std::string::npos) {
    const std::string more = client.Receive(1, 5000);
    // On silence the part that did arrive is returned, so the caller's comparison shows where the
    // answer stopped.
    if (more.empty()) break;
    got += more;
  }
  return got;
}

// The three lines that follow the status line in each head compared whole. Framing lines come
// after them, then the no-cache lines and Last-Modified, then the program's own block.
const char kHead[] =
    "MIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\nDate: <date>\r\n";
const char kNoCache[] = "Expires: -1\r\nPragma: no-cache\r\nCache-control: no-cache\r\n";
const char kModified[] = "Last-Modified: <date>\r\n";

// The fixture for tests that run real scripts through a real server. SetUp prepares the folders
// and the port but starts nothing; a test writes its scripts, calls RunServer and restarts the
// session with the settings from Cgi. The scripts can be written before or during a session, since
// they are plain files below root_.
class CgiTest : public ServerTest, public testsupport::PlainServer {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Puts the dynamic content into the server's producer table, which is shared by the whole
    // process; TearDown has to empty it again.
    dynamic::InstallProducers();
    StartProgramTest();
    port_ = FreePort();
    root_ = Path("www");
    httpVersion_ = 101;
    std::filesystem::create_directories(root_ + "/cgi-bin/sub");
  }
  void TearDown() override {
    // A fresh table takes the place of the installed producers, so a later test in this process
    // does not run programs by accident. The steps undo SetUp in reverse order.
    server::Producers() = server::ContentProducers();
    EndProgramTest();
    ServerTest::TearDown();
  }

  // A script of cgi-bin (run by /bin/sh through its own "#!" line).
  void Script(const std::string& name, const std::string& body) {
    const std::string path = root_ + "/cgi-bin/" + name;
    testsupport::WriteFile(path, "#!/bin/sh\n" + body);
    // The file is run through its "#!" line, and the system does that only for a file with an
    // execute bit.
    chmod(path.c_str(), 0755);
  }

  // Returns a function that changes settings, for Session::Restart. The values are captured by
  // copy because the function runs after this call has returned.
  std::function<void(shell::Settings&)> Cgi(bool buffered,
                                            std::function<void(shell::Settings&)> more = nullptr) {
    return Plain([this, buffered, more](shell::Settings& s) {
      ProgramSettings(s, root_);
      // The switch between the two modes of nearly every test: 1 holds the output until the
      // program has ended, 0 sends it while the program runs.
      s.WaitCGIFin = buffered ? 1 : 0;
      s.WaitSSIFin = 0;
      s.SetNoCache = 1;
      s.SetLastModified = 1;
      s.NPHConnectionClose = 1;
      // Runs last, so a test can override any of the settings above.
      if (more) more(s);
    });
  }

  // The default version is 1.0, so the close ends the answer and the body comes without chunks.
  // Each line in headers needs its own CR LF, because only the blank line is added here.
  std::string Get(const std::string& url, const std::string& headers = "",
                  const std::string& version = "1.0") {
    return ExchangeWith(port_, "GET " + url + " HTTP/" + version + "\r\n" + headers + "\r\n");
  }
};

TEST_F(CgiTest, TheHeadThenTheProgramsBlockChunkedForKeptHttp11ClosedFor10) {
  Script("out.cgi", "printf 'Content-Type: text/plain\\n\\nhi'\n");
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      const std::string head = std::string("HTTP/1.1 200 Document follows\r\n") + kHead;
      RawClient client(port_);
      ASSERT_TRUE(client.Send("GET /cgi-bin/out.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
      // The whole answer is compared, which fixes the order of the headers too. "hi" travels as
      // one chunk of size 2, then the last chunk.
      EXPECT_EQ(Masked(ReadThrough(client, "0\r\n\r\n")),
                head + "Transfer-Encoding: chunked\r\n" + kNoCache + kModified +
                    "Content-Type: text/plain\r\n\r\n2\r\nhi\r\n0\r\n\r\n");
      // HEAD on the same connection: the head and the block, no body and no last chunk.
      ASSERT_TRUE(client.Send("HEAD /cgi-bin/out.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
      EXPECT_EQ(Masked(ReadThrough(client, "\r\n\r\n")),
                head + "Transfer-Encoding: chunked\r\n" + kNoCache + kModified +
                    "Content-Type: text/plain\r\n\r\n");
      // Waits 300 ms for a byte that must not come; a stray chunk would otherwise be taken as the
      // start of the next answer.
      EXPECT_EQ(client.Receive(1, 300), "") << "nothing after a HEAD answer";
      // A third request on the same connection shows that the HEAD answer left both sides in step.
      ASSERT_TRUE(client.Send("GET /cgi-bin/out.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
      EXPECT_NE(ReadThrough(client, "0\r\n\r\n").find("2\r\nhi\r\n0\r\n\r\n"), std::string::npos);

      // A kept HTTP/1.0 client: the close ends the body.
      EXPECT_EQ(Masked(Get("/cgi-bin/out.cgi", "Connection: keep-alive\r\n")),
                head + "Connection: close\r\n" + kNoCache + kModified +
                    "Content-Type: text/plain\r\n\r\nhi");
    });
  }
}

TEST_F(CgiTest, StatusLocationAndTheProgramsOwnStatusLine) {
  Script("status.cgi", "printf 'Status: 304 Not Modified\\n\\n'\n");
  Script("gone.cgi", "printf 'Status: 404 Gone\\nContent-Type: text/plain\\n\\nnope'\n");
  // The script sends its query back as the Location, so the URL of a case chooses the redirect.
  Script("loc.cgi", "printf 'Location: %s\\n\\n' \"$QUERY_STRING\"\n");
  Script("sub/loc.cgi", "printf 'Location: ../z\\n\\n'\n");
  Script("own.cgi", "printf 'HTTP/1.0 200 Fine\\nContent-Type: text/plain\\n\\nraw'\n");
  // A null status marks the one case whose status line depends on the mode; it is worked out
  // below.
  struct Case {
    const char* url;
    const char* status;    // the status line
    const char* location;  // "" for none
    const char* body;
    bool closes;
  } cases[] = {
      {"/cgi-bin/status.cgi", "HTTP/1.1 304 Not Modified", "", "", false},
      {"/cgi-bin/gone.cgi", "HTTP/1.1 404 Gone", "", "nope", false},
      {"/cgi-bin/loc.cgi?/x/y", "HTTP/1.1 302 Found", "http://h:81/x/y", "", false},
      {"/cgi-bin/sub/loc.cgi", "HTTP/1.1 302 Found", "http://h:81/cgi-bin/z", "", false},
      {"/cgi-bin/loc.cgi?http://other/p", "HTTP/1.1 302 Found", "http://other/p", "", false},
      {"/cgi-bin/own.cgi", nullptr, "", "raw", true},
  };
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        RawClient client(port_);
        ASSERT_TRUE(client.Send(std::string("GET ") + c.url + " HTTP/1.1\r\nHost: h:81\r\n\r\n"));
        std::string answer;
        if (c.closes) {
          EXPECT_TRUE(client.ReadUntilClosed(&answer, 5000)) << "the connection closes";
        } else {
          // A 304 ends with its head, and the other kept answers end with the last chunk. Waiting
          // for a chunk after a 304 would use up the 5 s. The null status never gets here, because
          // its case closes the connection.
          answer = ReadThrough(client, std::string(c.body).empty() && std::string(c.status).find("304") != std::string::npos
                                           ? "\r\n\r\n"
                                           : "0\r\n\r\n");
        }
        // The program's own line is the status line of a streamed answer; buffered output puts
        // its status into a line of the server's version.
        const std::string status =
            c.status != nullptr ? c.status : buffered ? "HTTP/1.1 200 Fine" : "HTTP/1.0 200 Fine";
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), status);
        const std::size_t at = answer.find("\nLocation: ");
        // 11 is the length of "\nLocation: ". The value ends at the first CR or LF, whichever
        // comes first.
        EXPECT_EQ(at == std::string::npos ? "" : answer.substr(at + 11, answer.find_first_of("\r\n", at + 11) - at - 11),
                  c.location);
        const std::size_t block = answer.find("\r\n\r\n");
        std::string body = block == std::string::npos ? "" : answer.substr(block + 4);
        if (answer.find("Transfer-Encoding: chunked") != std::string::npos && !body.empty()) {
          // One chunk and the last one.
          const std::size_t line = body.find("\r\n");
          // For "4\r\nnope\r\n0\r\n\r\n" the size line ends at index 1, so four characters are
          // taken from index 3. An empty body is just the last chunk, whose size 0 gives "".
          body = body.substr(line + 2, std::stoul(body.substr(0, line), nullptr, 16));
        }
        EXPECT_EQ(body, c.body);
        // The null status is replaced by "" first, since a string cannot be made from a null
        // pointer.
        if (std::string(c.status == nullptr ? "" : c.status).find("304") != std::string::npos) {
          EXPECT_EQ(answer.find("Transfer-Encoding"), std::string::npos) << "a 304 has no body to frame";
          EXPECT_EQ(client.Receive(1, 300), "") << "nothing after the 304";
          // A different script on the same connection: its status line is right only if nothing
          // was left over from the 304.
          ASSERT_TRUE(client.Send("GET /cgi-bin/gone.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
          EXPECT_EQ(StatusLine(ReadThrough(client, "0\r\n\r\n")), "HTTP/1.1 404 Gone")
              << "the connection serves on";
        }
      }
    });
  }
}

// Every answer with a body is framed (chunks ending in the last chunk for a kept HTTP/1.1
// client, the close for HTTP/1.0); an answer without one (204, 304, HEAD) has neither length nor
// chunks, and a kept connection then serves its next request.
TEST_F(CgiTest, EveryStatusIsFramedSoTheConnectionServesOn) {
  // The query is the status, "b" behind it asks for a body.
  Script("st.cgi",
         "code=${QUERY_STRING%b}\nprintf 'Status: %s\\n' \"$code\"\n"
         "if [ \"$code\" != \"$QUERY_STRING\" ]; then printf 'Content-Type: text/plain\\n\\nbody'; "
         "else printf '\\n'; fi\n");
  // Sent after each answer on a kept connection; its body differs from that of st.cgi, so one
  // answer cannot pass for the other.
  Script("next.cgi", "printf 'Content-Type: text/plain\\n\\nnext'\n");
  // Six codes, with and without a body, for two methods and two versions make 48 requests in each
  // mode.
  const char* codes[] = {"200", "204", "304", "403", "404", "500"};
  for (bool buffered : {true, false}) {
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      for (const char* version : {"1.1", "1.0"}) {
        for (const char* method : {"GET", "HEAD"}) {
          for (const char* code : codes) {
            for (bool body : {false, true}) {
              const std::string query = std::string(code) + (body ? "b" : "");
              SCOPED_TRACE(std::string(buffered ? "buffered " : "streamed ") + version + " " +
                           method + " " + query);
              // Both versions ask for keep-alive, but only the HTTP/1.1 client is expected to get
              // it.
              const bool kept11 = std::string(version) == "1.1";
              // For HEAD, 204 and 304 nothing may follow the head, even when the script prints a
              // body.
              const bool bodyless = std::string(method) == "HEAD" ||
                                    std::string(code) == "204" || std::string(code) == "304";
              RawClient client(port_);
              ASSERT_TRUE(client.Send(std::string(method) + " /cgi-bin/st.cgi?" + query + " HTTP/" +
                                      version + "\r\nHost: h\r\nConnection: keep-alive\r\n\r\n"));
              // Reads only as far as the end of the head; what has to follow is decided from the
              // head and the case.
              std::string answer = ReadThrough(client, "\r\n\r\n");
              const std::size_t headEnd = answer.find("\r\n\r\n");
              ASSERT_NE(headEnd, std::string::npos) << answer;
              const std::string head = answer.substr(0, headEnd + 4);
              // Twelve characters reach to the end of the code, as in "HTTP/1.1 404", so the
              // reason text is left open.
              EXPECT_EQ(StatusLine(head).substr(0, 12), "HTTP/1.1 " + std::string(code)) << head;
              EXPECT_EQ(head.find("Content-Length"), std::string::npos);
              const bool chunked = head.find("Transfer-Encoding: chunked\r\n") != std::string::npos;
              if (!kept11) {
                EXPECT_FALSE(chunked);
                EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos) << head;
                std::string rest;
                // There is no length and no chunk in this answer, so the close is the only mark of
                // its end. A timeout here means that the client could not tell a whole body from a
                // broken one.
                EXPECT_TRUE(client.ReadUntilClosed(&rest, 5000)) << "the close ends the body";
                answer += rest;
                EXPECT_EQ(answer.substr(headEnd + 4), body && !bodyless ? "body" : "");
                continue;
              }
              EXPECT_EQ(head.find("Connection: close"), std::string::npos) << head;
              if (std::string(code) == "204" || std::string(code) == "304") {
                EXPECT_FALSE(chunked) << "no body to frame";
              } else {
                EXPECT_TRUE(chunked) << "a body, also an empty one, is framed";
              }
              // A HEAD answer may announce chunks, as GET would, but sends none, so only GET has a
              // body to read.
              if (chunked && std::string(method) == "GET") {
                // The last chunk may already have arrived with the head. Reading on in that case
                // would wait 5 s for bytes that never come.
                if (answer.find("0\r\n\r\n", headEnd + 4) == std::string::npos)
                  answer += ReadThrough(client, "0\r\n\r\n");
                EXPECT_EQ(answer.substr(headEnd + 4), body ? "4\r\nbody\r\n0\r\n\r\n" : "0\r\n\r\n");
              } else {
                EXPECT_EQ(answer.substr(headEnd + 4), "");
              }
              EXPECT_EQ(client.Receive(1, 100), "") << "nothing behind the answer";
              // Any byte left over from the first answer would stand before this status line and
              // break the comparison.
              ASSERT_TRUE(client.Send("GET /cgi-bin/next.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
              const std::string next = ReadThrough(client, "0\r\n\r\n");
              EXPECT_EQ(StatusLine(next), "HTTP/1.1 200 Document follows") << next;
              EXPECT_NE(next.find("4\r\nnext\r\n0\r\n\r\n"), std::string::npos) << next;
            }
          }
        }
      }
    });
  }
}

// A Status must begin with a code from 100 to 599; a code alone gets its reason. A header line
// that holds a CR after its split at line feeds never reaches the client.
TEST_F(CgiTest, AStatusThatIsNoneAndHeaderLinesWithACarriageReturn) {
  // A query cannot hold a blank, so '+' stands for one and tr turns it back: "403+No" becomes
  // "Status: 403 No".
  Script("st.cgi", "printf 'Status: %s\\nContent-Type: text/plain\\n\\nbody' \"$(echo \"$QUERY_STRING\" | tr + ' ')\"\n");
  // Two lines hold a CR in the middle, one of them the Location, and X-Ok between them is well
  // formed. Both bad lines must go as a whole, and X-Ok has to stay.
  Script("inject.cgi",
         "printf 'Content-Type: text/plain\\nX-Q: a\\rSet-Cookie: inj=3\\r\\nX-Ok: 1\\r\\n"
         "Location: /x\\rSet-Cookie: inj=4\\n\\nbody'\n");
  struct Case {
    const char* query;
    const char* statusLine;  // nullptr: refused
  } cases[] = {
      {"404", "HTTP/1.1 404 Not Found"},   {"403+No", "HTTP/1.1 403 No"},
      {"500", "HTTP/1.1 500 Server Error"}, {"299", "HTTP/1.1 299"},
      {"banana", nullptr},                 {"4044", nullptr},
      {"099+Low", nullptr},                {"600+High", nullptr},
      {"40", nullptr},
  };
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::string answer = Get(std::string("/cgi-bin/st.cgi?") + c.query);
        // A usable Status goes through with the program's body; "404" alone comes out with its
        // reason, and "299" has none to add.
        if (c.statusLine != nullptr) {
          EXPECT_EQ(StatusLine(answer), c.statusLine);
          EXPECT_EQ(answer.substr(answer.size() - 4), "body");
          continue;
        }
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 500 Server Error");
        EXPECT_NE(answer.find("CGI Error - invalid Status header"), std::string::npos) << answer;
        // The refused output must not reach the client beside the error page.
        EXPECT_EQ(answer.find("body"), std::string::npos);
        // The log shows the status as the script printed it, so the two cases with a '+' are
        // expected with a blank.
        const std::string value = std::string(c.query) == "099+Low"    ? "099 Low"
                                  : std::string(c.query) == "600+High" ? "600 High"
                                                                       : c.query;
        // The line may be written after the client has its answer, so the test waits for it
        // instead of reading the log once.
        EXPECT_TRUE(session.AwaitErrorLog("Error: CGI \"" + root_ + "/cgi-bin/st.cgi\" gave the invalid Status \"" +
                                              value + "\"\r\n",
                                          5000))
            << session.ErrorLog();
      }
      const std::string injected = Get("/cgi-bin/inject.cgi", "Host: h\r\n");
      EXPECT_EQ(injected.find("inj="), std::string::npos) << injected;
      for (std::size_t at = 0; (at = injected.find('\r', at)) != std::string::npos; ++at)
        EXPECT_EQ(injected[at + 1], '\n') << "a bare CR at " << at;
      // The good header beside the dropped ones still arrives.
      EXPECT_NE(injected.find("\r\nX-Ok: 1\r\n"), std::string::npos) << injected;
      EXPECT_EQ(injected.substr(injected.size() - 4), "body");
      // The log writes the CR as %0D, so the dropped line stays one line there as well.
      EXPECT_TRUE(session.AwaitErrorLog("inject.cgi\" header line with a CR left out: X-Q: a%0DSet-Cookie: inj=3\r\n", 5000))
          << session.ErrorLog();
      EXPECT_NE(session.ErrorLog().find("header line with a CR left out: Location: "), std::string::npos);
    });
  }
}

// A program that dies, or ends before its header block does, gets the same 500 page in both
// modes, never an empty reply; a blank line without a Content-Type stays an answer.
TEST_F(CgiTest, AProgramThatFailsGetsAPageThatSaysWhy) {
  // Four ways for output to go wrong or nearly so: nothing but error text, text without any
  // header, headers without the blank line that ends them, and a complete block that only lacks a
  // Content-Type. The last one is accepted.
  Script("die.cgi", "echo 'Died at die.cgi line 3.' >&2\nexit 255\n");
  Script("text.cgi", "printf 'just some text'\n");
  Script("open.cgi", "printf 'Content-Type: text/plain\\nX-More: 1\\n'\n");
  Script("blank.cgi", "printf 'X-Only: 1\\n\\nbare'\n");
  struct Case {
    const char* script;
    const char* shown;  // in the 500 page; nullptr: an answer of the program
  } cases[] = {
      {"die.cgi", "CGI Error - size of stdout is NULL (no output) <P><B>Error Output Message</B>:<BR>\nDied at die.cgi line 3."},
      {"text.cgi", "CGI Error - can't find Content-Type<P><B>CGI Output Message</B>: <PRE>\njust some text"},
      {"open.cgi", "CGI Error - can't get start of body<P><B>CGI Output Message</B>: <PRE>\nContent-Type: text/plain\nX-More: 1\n"},
      {"blank.cgi", nullptr},
  };
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        RawClient client(port_);
        ASSERT_TRUE(client.Send(std::string("GET /cgi-bin/") + c.script + " HTTP/1.1\r\nHost: h\r\n\r\n"));
        // The error page carries a Content-Length and no chunks, so its closing tag is what to
        // read up to; the accepted answer ends with the last chunk.
        std::string answer = ReadThrough(client, c.shown != nullptr ? "</HTML>" : "0\r\n\r\n");
        if (c.shown == nullptr) {
          EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows");
          EXPECT_NE(answer.find("X-Only: 1\r\n\r\n4\r\nbare\r\n0\r\n\r\n"), std::string::npos) << answer;
          continue;
        }
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 500 Server Error");
        EXPECT_NE(answer.find(c.shown), std::string::npos) << answer;
        EXPECT_NE(answer.find("Content-Length: "), std::string::npos);
        // The connection serves on.
        ASSERT_TRUE(client.Send("GET /cgi-bin/blank.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
        // The body of blank.cgi on the same connection shows that the failed run did not close it.
        EXPECT_NE(ReadThrough(client, "0\r\n\r\n").find("bare"), std::string::npos);
      }
      EXPECT_TRUE(session.AwaitErrorLog("die.cgi\" for 127.0.0.1: Died at die.cgi line 3.\r\n", 5000));
      EXPECT_TRUE(session.AwaitErrorLog("Error Response 500", 5000));
    });
  }
}

TEST_F(CgiTest, AContentTypeLineOver63CharactersFailsOnlyBufferedOutput) {
  const std::string type = "Content-Type: text/plain; x=" + std::string(36, 'a');  // 64 characters
  // The text before the letters is 28 characters long, and 36 more make 64, one over the limit. A
  // change to the line must keep this sum, or the test no longer stands at the edge.
  ASSERT_EQ(type.size(), 64u);
  Script("type.cgi", "printf '" + type + "\\n\\nok'\n");
  for (bool buffered : {true, false}) {
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      const std::string answer = Get("/cgi-bin/type.cgi");
      if (buffered) {
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 500 Server Error");
        // The page quotes the line cut to its first 63 characters.
        EXPECT_NE(answer.find("CGI Error - can't get Content-Type but get\n" + type.substr(0, 63)),
                  std::string::npos)
            << answer;
      } else {
        // In streamed output the same line passes, and the body arrives.
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows");
        EXPECT_EQ(answer.substr(answer.size() - 2), "ok");
      }
    });
  }
}

TEST_F(CgiTest, NoCacheLinesWhereTheProgramHasNoneOfItsOwn) {
  Script("pragma.cgi", "printf 'Pragma: private\\nContent-Type: text/plain\\n\\nx'\n");
  for (bool buffered : {true, false}) {
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      const std::string answer = Get("/cgi-bin/pragma.cgi");
      int pragmas = 0;
      for (std::size_t at = answer.find("Pragma: "); at != std::string::npos; at = answer.find("Pragma: ", at + 1))
        ++pragmas;
      EXPECT_EQ(pragmas, buffered ? 1 : 2) << answer;
      EXPECT_NE(answer.find("Expires: -1\r\n"), std::string::npos);
      EXPECT_NE(answer.find("Cache-control: no-cache\r\n"), std::string::npos);
      EXPECT_EQ(answer.find("Pragma: no-cache") == std::string::npos, buffered);
    });
  }
}

TEST_F(CgiTest, StandardErrorGoesToTheErrorLogNeverIntoAnAnswer) {
  Script("noisy.cgi",
         "echo 'oops from noisy' >&2\ntouch started\nwhile [ ! -e release ]; do sleep 0.02; done\n"
         "printf 'Content-Type: text/plain\\n\\nnoisy'\n");
  Script("quiet.cgi", "printf 'Content-Type: text/plain\\n\\nquiet'\n");
  // Writes to standard error only, in two lines, so the page and the log can be compared in how
  // they show them.
  Script("mute.cgi", "echo 'only an error' >&2\necho 'and more' >&2\n");
  // 100 lines of error text, each padded with 600 zeros, to pass both the limit on lines and the
  // limit on their length.
  Script("chatty.cgi", "i=0; while [ $i -lt 100 ]; do echo \"line $i $(printf '%0600d' 0)\" >&2; i=$((i+1)); done\n"
                       "printf 'Content-Type: text/plain\\n\\nchatty'\n");
  const std::string prefix = "CGI error output of \"" + root_ + "/cgi-bin/";
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    // Files left by the first mode would let noisy.cgi run straight through in the second, and the
    // two runs would no longer overlap.
    std::filesystem::remove(root_ + "/cgi-bin/release");
    std::filesystem::remove(root_ + "/cgi-bin/started");
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      std::string noisy;
      // The first run needs a thread of its own because it stays open until the release file
      // exists. Its answer is read only after the join.
      std::thread first([&] { noisy = Get("/cgi-bin/noisy.cgi"); });
      // An EXPECT and not an ASSERT: leaving here with the thread still joinable would end the
      // whole process.
      EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(root_ + "/cgi-bin/started"); }));
      // Runs from start to end while noisy.cgi is held, after that script has already written its
      // error text. Shared error output would show up in this answer.
      const std::string quiet = Get("/cgi-bin/quiet.cgi");
      testsupport::WriteFile(root_ + "/cgi-bin/release", "");
      first.join();
      EXPECT_EQ(quiet.substr(quiet.size() - 5), "quiet") << "another run's error text";
      EXPECT_EQ(noisy.substr(noisy.size() - 7), "\r\nnoisy") << "the body is the standard output";
      EXPECT_TRUE(session.AwaitErrorLog(prefix + "noisy.cgi\" for 127.0.0.1: oops from noisy\r\n", 5000))
          << session.ErrorLog();

      // Error text and no output: a 500 page that shows the error text.
      const std::string mute = Get("/cgi-bin/mute.cgi");
      EXPECT_EQ(StatusLine(mute), "HTTP/1.1 500 Server Error");
      EXPECT_NE(mute.find("size of stdout is NULL"), std::string::npos) << mute;
      // The page joins the two error lines with a blank, while the log gives each a line of its
      // own.
      EXPECT_NE(mute.find("only an error and more"), std::string::npos) << mute;
      EXPECT_TRUE(session.AwaitErrorLog(prefix + "mute.cgi\" for 127.0.0.1: and more\r\n", 5000));

      // Much error text: bounded lines, the first and the last ones.
      const std::string chatty = Get("/cgi-bin/chatty.cgi");
      EXPECT_EQ(chatty.substr(chatty.size() - 6), "chatty");
      // The last line is awaited first, so the log read next already holds the lines before it.
      EXPECT_TRUE(session.AwaitErrorLog("chatty.cgi\" for 127.0.0.1: line 99 ", 5000));
      const std::string log = session.ErrorLog();
      EXPECT_NE(log.find("chatty.cgi\" for 127.0.0.1: line 19 "), std::string::npos);
      EXPECT_EQ(log.find("chatty.cgi\" for 127.0.0.1: line 20 "), std::string::npos);
      // The first 20 lines (0 to 19) are logged, then this count, then the end of the text: 100
      // lines less 60 leave 40 shown.
      EXPECT_NE(log.find("chatty.cgi\" for 127.0.0.1: (60 more lines)\r\n"), std::string::npos);
      const std::size_t at = log.find("line 99 ");
      EXPECT_EQ(log.find("\r\n", at) - at, std::size_t{512}) << "a line is cut";
    });
  }
}

TEST_F(CgiTest, QueryWordsPathInfoAndHeadersReachTheScriptAsTheyStand) {
  // Each argument is printed in brackets, so the borders between words show in the answer. The
  // variables follow, one a line.
  Script("args.cgi",
         "printf 'Content-Type: text/plain\\n\\n'\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
         "printf '\\nPATH_INFO=%s\\nX=%s\\nQ=%s\\n' \"$PATH_INFO\" \"$HTTP_X_TEST\" \"$QUERY_STRING\"\n");
  // '+' and '|' part the arguments, while QUERY_STRING keeps the query unchanged. A query with '='
  // in it gives no arguments at all. The path is decoded, so "%3B" reaches PATH_INFO as ';'.
  struct Case {
    std::string target;  // after /cgi-bin/args.cgi
    std::string header;  // the value of X-Test
    std::string expected;
  } cases[] = {
      {"?a+b|c", "", "[a][b][c]\nPATH_INFO=\nX=\nQ=a+b|c\n"},
      {"?a=1&b=2", "", "\nPATH_INFO=\nX=\nQ=a=1&b=2\n"},
      {"?x;touch+pwned", "", "[x;touch][pwned]\nPATH_INFO=\nX=\nQ=x;touch+pwned\n"},
      {"?`touch+pwned`|$(touch+pwned)", "", "[`touch][pwned`][$(touch][pwned)]\nPATH_INFO=\nX=\nQ=`touch+pwned`|$(touch+pwned)\n"},
      {"?'q'+\"d\"+-e+../../x", "", "['q'][\"d\"][-e][../../x]\nPATH_INFO=\nX=\nQ='q'+\"d\"+-e+../../x\n"},
      {"/a%3Btouch%20pwned/$(touch%20pwned)", "", "\nPATH_INFO=/a;touch pwned/$(touch pwned)\nX=\nQ=\n"},
      {"", "`touch pwned`; $(touch pwned) | ../x \"-e\"", "\nPATH_INFO=\nX=`touch pwned`; $(touch pwned) | ../x \"-e\"\nQ=\n"},
  };
  RunServer([&](Session& session) {
    session.Restart(Cgi(true));
    for (const Case& c : cases) {
      const std::string answer =
          Get("/cgi-bin/args.cgi" + c.target, c.header.empty() ? "" : "X-Test: " + c.header + "\r\n");
      // The body starts 4 characters after the start of the blank line, and HTTP/1.0 sends it
      // without chunks, so it can be compared directly.
      EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), c.expected) << c.target;
    }
  });
  // Each of the command-like texts would make a file named "pwned" if a shell read it, so the
  // whole sandbox is searched for that name.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir()))
    EXPECT_NE(entry.path().filename(), "pwned") << "a query, path or header ran a command";
}

TEST_F(CgiTest, TheBodyArrivesWholeAClientThatLeavesGetsNoAnswer) {
  // The file "ran" records that the script started at all. The two numbers printed are the
  // announced length and the bytes that really came on standard input.
  Script("body.cgi",
         "touch ran\ncat > got.bin\nprintf 'Content-Type: text/plain\\n\\n%s %s' \"$CONTENT_LENGTH\" "
         "\"$(wc -c < got.bin)\"\n");
  std::string body;
  // 204800 bytes whose values depend on their position, so a lost, doubled or swapped block shows
  // in the comparison. They include NUL, CR and LF, which text handling would spoil.
  for (int i = 0; i < 200 * 1024; ++i) body += static_cast<char>((i * 7919 + i / 251) & 0xFF);
  RunServer([&](Session& session) {
    session.Restart(Cgi(true));
    // A lower-case content-length counts like any other spelling; the body comes in pieces.
    RawClient client(port_);
    // The first 1000 bytes travel with the head and the rest comes 50 ms later, so the server has
    // to join what it read with the head to what it reads afterwards.
    ASSERT_TRUE(client.Send("POST /cgi-bin/body.cgi HTTP/1.1\r\nHost: h\r\ncontent-length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 1000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(client.Send(body.substr(1000)));
    const std::string answer = ReadThrough(client, "0\r\n\r\n");
    EXPECT_NE(answer.find("204800 204800"), std::string::npos) << answer;
    EXPECT_EQ(testsupport::ReadFile(root_ + "/cgi-bin/got.bin"), body);
    // A GET has no body: the length is "0" and standard input is empty, hence "0 0".
    ASSERT_TRUE(client.Send("GET /cgi-bin/body.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_NE(ReadThrough(client, "0\r\n\r\n").find("0 0"), std::string::npos) << "served on";
    // A request pipelined right behind a body stays for the next round.
    ASSERT_TRUE(client.Send("POST /cgi-bin/body.cgi HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n"
                            "12345GET /cgi-bin/body.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
    // Reads through the second answer, whose chunk "0 0" is followed by the last chunk. The first
    // answer ends with "5 5", so the read does not stop there.
    const std::string two = ReadThrough(client, "0 0\r\n0\r\n\r\n");
    EXPECT_NE(two.find("5 5"), std::string::npos) << two;
    EXPECT_NE(two.find("0 0"), std::string::npos) << two;
    // The runs above have left this file; only after its removal does its absence below prove that
    // no program ran.
    std::filesystem::remove(root_ + "/cgi-bin/ran");

    // The client sends part of the body and leaves: no program, no answer.
    {
      // The block ends right after the send, which closes the connection with 10 of the 1000 bytes
      // delivered.
      RawClient leaving(port_);
      ASSERT_TRUE(leaving.Send("POST /cgi-bin/body.cgi HTTP/1.0\r\nContent-Length: 1000\r\n\r\n0123456789"));
    }
    EXPECT_TRUE(session.AwaitErrorLog("Warning: Socket Error or client abort in cgiOut()", 5000));
    EXPECT_NE(session.ErrorLog().find("Warning: No more request body in cgiOut()"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/cgi-bin/ran"));
  });
  // A client that stops sending is waited for within the idle rounds; the program then runs with
  // what came.
  dynamic::Timing().bodyWaitMs = 10;
  // The waits are set low so that the stalled client below is given up well within its 5 s.
  dynamic::Timing().bodyIdleRounds = 5;
  RunServer([&](Session& session) {
    session.Restart(Cgi(true));
    RawClient slow(port_);
    ASSERT_TRUE(slow.Send("POST /cgi-bin/body.cgi HTTP/1.0\r\nContent-Length: 1000\r\n\r\n0123456789"));
    std::string answer;
    EXPECT_TRUE(slow.ReadUntilClosed(&answer, 5000));
    // CONTENT_LENGTH still tells the announced 1000, although the program finds only 10 bytes to
    // read.
    EXPECT_EQ(answer.substr(answer.size() - 7), "1000 10") << answer;
    EXPECT_NE(session.ErrorLog().find("Warning: Timeout while waiting input in cgiOut()"), std::string::npos);
  });
}

// A chunked body reaches the program decoded, its length in CONTENT_LENGTH; a client that asks
// to hear first is told to go on before the wait for the body.
TEST_F(CgiTest, AChunkedBodyReachesTheProgramWhole) {
  Script("body.cgi",
         "cat > got.bin\nprintf 'Content-Type: text/plain\\n\\n%s %s' \"$CONTENT_LENGTH\" \"$(wc -c < got.bin)\"\n");
  std::string body;
  for (int i = 0; i < 100 * 1024; ++i) body += static_cast<char>((i * 7919 + i / 251) & 0xFF);
  RunServer([&](Session& session) {
    session.Restart(Cgi(true));
    RawClient client(port_);
    ASSERT_TRUE(client.Send("POST /cgi-bin/body.cgi HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n"
                            "Expect: 100-continue\r\n\r\n"));
    // The 25 characters are the whole interim answer. No byte of the body has been sent yet, so a
    // server that waited for the body first would be stuck here.
    EXPECT_EQ(client.Receive(25, 5000), "HTTP/1.1 100 Continue\r\n\r\n");
    char size[16];
    for (std::size_t at = 0; at < body.size(); at += 30000) {
      const std::string piece = body.substr(at, 30000);
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      ASSERT_TRUE(client.Send(size + piece + "\r\n"));
    }
    // The zero-sized chunk ends the body; only now can the server know the length it passes on.
    ASSERT_TRUE(client.Send("0\r\n\r\n"));
    const std::string answer = ReadThrough(client, "0\r\n\r\n");
    EXPECT_NE(answer.find("102400 102400"), std::string::npos) << answer;
    // Equal bytes show that the size lines and the line ends between the chunks have been taken
    // out.
    EXPECT_EQ(testsupport::ReadFile(root_ + "/cgi-bin/got.bin"), body);
    // The connection goes on after the last chunk.
    ASSERT_TRUE(client.Send("GET /cgi-bin/body.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_NE(ReadThrough(client, "0\r\n\r\n").find("0 0"), std::string::npos);
  });
}

TEST_F(CgiTest, AMissingScriptAndCgiSwitchedOff) {
  Script("here.cgi", "printf 'Content-Type: text/plain\\n\\nran'\n");
  for (bool buffered : {true, false}) {
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      // The name decodes to "<b>missing.cgi", so a page that shows it without escaping would hold
      // live markup.
      const std::string answer = Get("/cgi-bin/%3Cb%3Emissing.cgi");
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 404 Not Found");
      EXPECT_NE(answer.find("Not found - can't find cgi script or executable "), std::string::npos);
      // The path is shown (escaped) only with WaitCGIFin on.
      EXPECT_EQ(answer.find("&lt;b&gt;missing.cgi") != std::string::npos, buffered) << answer;
      EXPECT_EQ(answer.find("<b>missing"), std::string::npos);
    });
  }
  RunServer([&](Session& session) {
    // The optional change comes after the defaults of Cgi, so it turns CGI off for an otherwise
    // unchanged setup.
    session.Restart(Cgi(true, [](shell::Settings& s) { s.CgiOn = 0; }));
    const std::string answer = Get("/cgi-bin/here.cgi");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows");
    EXPECT_NE(answer.find("#!/bin/sh"), std::string::npos) << "served as a document";
  });
}

TEST_F(CgiTest, AClientThatLeavesEndsTheProgramsWholeGroup) {
  // The script, a child that ignores console events and a child of that.
  const std::string family =
      "echo $$ > pids\n(trap '' TERM INT; sleep 1000 & echo $! >> pids; wait) &\n"
      "while [ $(wc -l < pids) -lt 2 ]; do sleep 0.02; done\n";
  // The greeting is printed only after both process numbers are in the file. The child's ignored
  // signals are passed on to its sleep, so a polite request to end would not stop that one.
  Script("hang.cgi", family + "printf 'Content-Type: text/plain\\n\\nstarted\\n'\nwhile :; do sleep 1; done\n");
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    // Numbers from the first mode would satisfy the wait below at once and name processes that are
    // long gone.
    std::filesystem::remove(root_ + "/cgi-bin/pids");
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      {
        RawClient client(port_);
        ASSERT_TRUE(client.Send("GET /cgi-bin/hang.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
        // Buffered output sends nothing while the script loops, so the file of process numbers
        // tells that it runs. A streamed run can be recognised by its first text.
        if (buffered) {
          EXPECT_TRUE(Eventually([&] { return Numbers(root_ + "/cgi-bin/pids").size() >= 2; }));
        } else {
          EXPECT_NE(ReadThrough(client, "started\n").find("started\n"), std::string::npos);
        }
      }
      // Read after the block has closed the client: one number is the script, the other the sleep
      // two levels below it.
      const std::vector<int> pids = Numbers(root_ + "/cgi-bin/pids");
      ASSERT_EQ(pids.size(), 2u);
      // Both must go. Ending the script alone would leave the sleep running for its 1000 seconds.
      for (int pid : pids) EXPECT_TRUE(Eventually([&] { return ProcessGone(pid); })) << pid;
      if (!buffered) {
        EXPECT_TRUE(session.AwaitErrorLog("Client Abort detected during CGI/SSI process", 5000));
        const std::string log = session.ErrorLog();
        // A closed or a reset connection, seen after the head went out.
        EXPECT_LT(log.find("Client Abort 2-"),
                  log.find("Client Abort detected during CGI/SSI process"))
            << log;
      } else {
        EXPECT_TRUE(session.AwaitErrorLog("Client Abort?- (1) detected during CGI/SSI process", 5000));
      }
      // The server serves on.
      Script("fine.cgi", "printf 'Content-Type: text/plain\\n\\nfine'\n");
      const std::string answer = Get("/cgi-bin/fine.cgi");
      EXPECT_EQ(answer.substr(answer.size() - 4), "fine");
    });
  }
}

TEST_F(CgiTest, StreamedOutputIsSeenWhileTheProgramRuns) {
  // Prints one line and then waits for the file "go", so the test decides when the second line can
  // exist.
  Script("slow.cgi",
         "printf 'Content-Type: text/plain\\n\\nfirst\\n'\n"
         "while [ ! -e go ]; do sleep 0.02; done\nprintf 'second\\n'\n");
  RunServer([&](Session& session) {
    session.Restart(Cgi(false));
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /cgi-bin/slow.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string first = ReadThrough(client, "first\n");
    // "first\n" is 6 characters and forms a chunk of its own, received while the script is still
    // waiting.
    EXPECT_NE(first.find("\r\n\r\n6\r\nfirst\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("second"), std::string::npos);
    testsupport::WriteFile(root_ + "/cgi-bin/go", "");
    // The leading CR LF closes the first chunk, since the earlier read stopped at the end of its
    // data. "second\n" is then a chunk of 7.
    EXPECT_EQ(ReadThrough(client, "0\r\n\r\n"), "\r\n7\r\nsecond\n\r\n0\r\n\r\n");
  });
}

TEST_F(CgiTest, NphOutputGoesOutAsItIsAndClosesTheConnection) {
  // The "nph-" at the start of the name marks a program that writes its whole answer itself,
  // status line included.
  Script("nph-raw.cgi", "printf 'HTTP/1.1 299 Mine\\r\\nX-Raw: 1\\r\\n\\r\\nraw body'\n");
  for (bool buffered : {true, false}) {
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      RawClient client(port_);
      ASSERT_TRUE(client.Send("GET /cgi-bin/nph-raw.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
      std::string answer;
      EXPECT_TRUE(client.ReadUntilClosed(&answer, 5000));
      // Nothing is added, neither a Date nor chunks, even for an HTTP/1.1 client; so only the
      // close can end the body.
      EXPECT_EQ(answer, "HTTP/1.1 299 Mine\r\nX-Raw: 1\r\n\r\nraw body");
    });
  }
}

TEST_F(CgiTest, AProgramHoldsItsStandardDescriptorsOnly) {
  // The number is written before the output, so it is there once the head arrives. exec puts sleep
  // in the shell's place under the same number, which leaves out the descriptor a shell can hold
  // on its script.
  Script("fds.cgi", "echo $$ > pid\nprintf 'Content-Type: text/plain\\n\\n'\nexec sleep 30\n");
  RunServer([&](Session& session) {
    session.Restart(Cgi(false, [](shell::Settings& s) { s.WaitSSIFin = 1; }));
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /cgi-bin/fds.cgi HTTP/1.1\r\nHost: h\r\n\r\n"));
    ReadThrough(client, "\r\n\r\n");
    const int pid = std::atoi(testsupport::ReadFile(root_ + "/cgi-bin/pid").c_str());
    // Stops here if the number could not be read, since the paths below are built from it.
    ASSERT_GT(pid, 0);
    std::set<std::string> fds;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      fds.insert(entry.path().filename().string());
    // An exact set: a socket or log file of the server that slipped through to the program would
    // appear as a further number.
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    const std::string temp = win32::PrivateTempDirectory().value_or("?");
    // The links show what stands behind each descriptor: private files of slot 0, for output too,
    // although this answer is streamed.
    EXPECT_EQ(std::filesystem::read_symlink(folder + "/0").string(), temp + "/stdin.0");
    EXPECT_EQ(std::filesystem::read_symlink(folder + "/1").string(), temp + "/1.0");
    EXPECT_EQ(std::filesystem::read_symlink(folder + "/2").string(), temp + "/err.0");
  });
}

TEST_F(CgiTest, AProgramStartsWhileAnotherThreadHoldsEnvLock) {
  // An ISAPI extension's call holds EnvLock throughout; a program the server starts itself
  // shares nothing with it and does not wait for it.
  Script("quick.cgi", "printf 'Content-Type: text/plain\\n\\nquick'\n");
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "streamed");
    RunServer([&](Session& session) {
      session.Restart(Cgi(buffered));
      // Nothing between taking and leaving the lock can return early, so it is always given back.
      // Get runs while this thread holds it, and a start that needed it would get no further.
      EnterCriticalSection(&server::EnvLock);
      const std::string answer = Get("/cgi-bin/quick.cgi");
      LeaveCriticalSection(&server::EnvLock);
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 Document follows");
      EXPECT_NE(answer.find("\r\n\r\nquick"), std::string::npos) << answer;
    });
  }
}

TEST_F(CgiTest, ErrorDocumentsAndImageMapsRunAsPrograms) {
  // Shows which status led to the program and under which name it runs.
  Script("nf.cgi",
         "printf 'Status: 404 Not Found\\nContent-Type: text/plain\\n\\n%s %s' \"$REDIRECT_STATUS\" "
         "\"$SCRIPT_NAME\"\n");
  // A compiled program is placed among the scripts; the requests below name it without ".exe".
  std::filesystem::copy_file(testsupport::BinaryDir() + "/imagemap.exe",
                             root_ + "/cgi-bin/imagemap.exe");
  std::filesystem::create_directories(root_ + "/maps");
  // One rectangle from 0,0 to 20,20 and a default for all other points.
  testsupport::WriteFile(root_ + "/maps/m.map",
                         "# areas\nrect /inside.html 0,0 20,20\ndefault /outside.html\n");
  RunServer([&](Session& session) {
    session.Restart(Cgi(false, [this](shell::Settings& s) {
      // The 404 document is set to a file in cgi-bin, so it has to be run and not sent as text.
      s.Messages404 = 1;
      s.Messages404File = root_ + "/cgi-bin/nf.cgi";
    }));
    const std::string missing = Get("/nothing.html");
    EXPECT_EQ(StatusLine(missing), "HTTP/1.1 404 Not Found");
    // 19 is the length of "404 /cgi-bin/nf.cgi".
    EXPECT_EQ(missing.substr(missing.size() - 19), "404 /cgi-bin/nf.cgi");

    // The point 10,20 lies on the lower edge of the rectangle and counts as inside; 50,50 falls to
    // the default.
    for (auto [click, target] : {std::pair{"10,20", "/inside.html"}, {"50,50", "/outside.html"}}) {
      const std::string answer =
          Get("/cgi-bin/imagemap/maps/m.map?" + std::string(click), "Host: h\r\n");
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 302 Found") << answer;
      // The map gives only a path, and the Host header of the request makes it absolute.
      EXPECT_EQ(HeaderOf(answer, "Location"), std::string("http://h") + target);
    }
  });
}

// As root in service mode with the service library: programs run under the CGI account; an
// account that does not exist leaves programs unrun (500 and an error-log line), never run as
// the service itself.
TEST_F(CgiTest, ServiceProgramsRunUnderTheCgiAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run programs under another account";
  Script("id.cgi", "printf 'Content-Type: text/plain\\n\\n%s' \"$(id -u)\"\n");
  // The account must reach the script.
  for (std::filesystem::path p = root_; p != p.parent_path(); p = p.parent_path()) {
    // Every folder from the web root up to the sandbox's own is opened for reading and passing
    // through, since the other account would otherwise not reach the script.
    chmod(p.c_str(), 0755);
    if (p == dir()) break;
  }
  // Sets which account the service uses. The account is the name of a registry value and not its
  // data, so the data stays empty.
  auto account = [](const char* name) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vondrel\\default\\SVC\\Account", 0, "", 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Both names this test uses are removed first, so exactly one of them stands afterwards. A
    // value that does not exist is no error here, so the results are not looked at.
    RegDeleteValue(key, "nobody");
    RegDeleteValue(key, "no-such-account");
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 0);
    RegCloseKey(key);
  };
  const auto service = [](shell::Settings& s) { s.SVCService = 1; };
  account("nobody");
  RunServer([&](Session& session) {
    session.Restart(Cgi(true, service));
    const std::string answer = Get("/cgi-bin/id.cgi");
    // 65534 is the usual user number of "nobody"; the script prints the one it really runs under.
    EXPECT_EQ(answer.substr(answer.size() - 5), "65534") << answer;
  });
  account("no-such-account");
  RunServer([&](Session& session) {
    // The registry entry changed between the two runs, and the new server has to work with the new
    // name.
    session.Restart(Cgi(true, service));
    const std::string answer = Get("/cgi-bin/id.cgi");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 500 Server Error");
    EXPECT_NE(session.ErrorLog().find("Error: CGI program not run as the CGI account \"no-such-account\""),
              std::string::npos)
        << session.ErrorLog();
  });
}

}  // namespace
}  // namespace servertest
