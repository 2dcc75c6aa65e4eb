// OPTIONS, PUT, DELETE, MOVE, the methods the server does not implement, and the WebDAV hand-off
// to libosken, end to end through the running server: the Allow lists by what a URL names, the
// write authorisation of every writing method and of MOVE's destination, a PUT whose client
// leaves half-way, a MOVE onto itself, and a WebDAV client's PROPFIND, MKCOL and COPY with the
// library loaded, switched off or missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plain_server.h"
#include "platform/win32/dynamic_library.h"
#include "http_answer.h"
#include "raw_peer.h"
#include "sandbox.h"
#include "server_fixture.h"
#include "shell/auth_rows.h"
#include "shell/ip_accs.h"
#include "url_fixture.h"

namespace servertest {
namespace {

// "alice:wonder" and "alice:wrong" in base64.
constexpr char kAlice[] = "Authorization: Basic YWxpY2U6d29uZGVy\r\n";
constexpr char kWrongPassword[] = "Authorization: Basic YWxpY2U6d3Jvbmc=\r\n";

// Fixture for the writing methods and WebDAV. SetUp builds a fresh document tree and fills port_,
// root_, accessLog_ and fixture_ before a server starts; the tests then restart the server with
// Plain() or WithDav(). They send raw requests with Send, Exchange or RawClient, or go through
// curl with Curl, and then check the files on disk with Doc, Exists and LeftOvers, so that a
// success or refusal on the wire is compared with what was really stored.
class RequestMethodsTest : public ServerTest, public testsupport::PlainServer {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    port_ = FreePort();
    root_ = Path("www");
    accessLog_ = Path("access.log");
    // The function captures this because it needs root_, so root_ must be set before it is called.
    // Tests that pass a function of their own to Plain() count on it running after this one: with
    // ACL set to 0 there, the 1 set here must lose.
    fixture_ = [this](shell::Settings& s) {
      s.English = 1;
      AddCgiAlias(s, "/scripts", root_ + "/scripts", true);
      // alice may write below /upload; /private is only read through a realm.
      s.ACL = 1;
      s.PasswdRows = {shell::UserRow("alice", shell::HashPassword("wonder", "ab"))};
      // A row reads name, path and user, and its first character decides about writing.
      // "*Upload:/upload:alice" lets alice write below /upload, while the row that begins with a
      // blank lets her pass /private for reading and still has her PUT and DELETE refused.
      s.HTPasswdRows = {"*Upload:/upload:alice", " Private:/private:alice"};
    };
    // create_directories also makes the parents, so "dir/sub" gives both /dir and the subfolder
    // that the PROPFIND test expects in its listing.
    for (const char* folder : {"dir/sub", "upload", "scripts", "private"}) {
      std::filesystem::create_directories(root_ + "/" + folder);
    }
    testsupport::WriteFile(root_ + "/hello.txt", "hello\n");
    // The '&' has to be escaped differently in the two places where a listing names the file, as
    // %26 in a URL and as &amp; in XML text. The ten bytes are the length that the PROPFIND test
    // looks for.
    testsupport::WriteFile(root_ + "/dir/a&b.txt", "0123456789");
    testsupport::WriteFile(root_ + "/scripts/run.pl", "#!/usr/bin/perl\n");
    testsupport::WriteFile(root_ + "/upload/old.txt", "old contents\n");
    testsupport::WriteFile(root_ + "/private/keep.txt", "keep\n");
  }

  // Captures on by value, because the returned function runs after this call has ended. The
  // setting comes on top of the fixture's realms, so WebDAV requests meet the same write rules as
  // the plain ones.
  std::function<void(shell::Settings&)> WithDav(bool on = true) {
    return Plain([on](shell::Settings& s) { s.DAV = on ? 1 : 0; });
  }

  std::string Exchange(const std::string& request) { return ExchangeWith(port_, request); }
  // A request of HTTP/1.0 with the given header lines (each ending CR LF) and body.
  std::string Send(const std::string& method, const std::string& url, const std::string& lines = "",
                   const std::string& body = "") {
    // Content-Length is sent only with a non-empty body. Send("PUT", "/upload/x.txt", kAlice, "x")
    // gives the request line, the credentials, "Content-Length: 1", an empty line and "x". A PUT
    // sent with an empty body would therefore be one without a length, which the server answers
    // with 400 once the write is authorised.
    std::string request = method + " " + url + " HTTP/1.0\r\n" + lines;
    if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return Exchange(request + "\r\n" + body);
  }
  // What a shell command writes.
  static std::string Run(const std::string& command) {
    std::string out;
    // The shell attaches the added 2>&1 to the last command of a list: in "a && b" it covers b
    // alone. The exit status is dropped and a failed popen gives an empty string, so callers have
    // to judge by the text, as the mount test does with its "echo mounted".
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
      char buffer[4096];
      std::size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      pclose(pipe);
    }
    return out;
  }
  // curl's answer with its header (-i), for the WebDAV client's side; the interim 100 Continue
  // of an upload left out.
  std::string Curl(const std::string& arguments) {
    // The limit of ten seconds (-m 10) turns a server that never answers into a short or empty
    // answer, which fails the check instead of hanging the test. The arguments pass through the
    // shell, so whatever holds special characters must arrive quoted.
    std::string answer = Run("curl -s -i -m 10 " + arguments);
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // With -i curl prints the interim answer's header too, in front of the final one. Without this
    // step an upload's first line would read "100 Continue" and the status checks would look at
    // the wrong answer.
    if (answer.starts_with(interim)) answer.erase(0, interim.size());
    return answer;
  }
  std::string UrlOf(const std::string& path) const {
    // The single quotes keep the shell from acting on characters such as '&' or '?' in the path. A
    // path that itself holds a single quote cannot be passed this way.
    return "'http://127.0.0.1:" + std::to_string(port_) + path + "'";
  }
  static std::string HeaderBlock(const std::string& answer) { return answer.substr(0, answer.find("\r\n\r\n") + 4); }
  std::string Doc(const std::string& name) const { return testsupport::ReadFile(root_ + "/" + name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(root_ + "/" + name); }
  // Names of PUT and copy files in progress that were left in a folder.
  std::vector<std::string> LeftOvers(const std::string& folder) const {
    // Looks at the folder itself and not at its subfolders, and compares the beginning of the
    // names: ".put-" or ".copy-" at position 0. The folder must exist, since directory_iterator
    // throws otherwise.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/" + folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".put-") == 0 || name.find(".copy-") == 0) names.push_back(name);
    }
    return names;
  }

};

TEST_F(RequestMethodsTest, OptionsAnswersTheAllowListOfWhatTheUrlNames) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    // The field ranges tells whether the answer must carry Accept-Ranges. It is compared in both
    // directions below, so an unexpected header line fails as well as a lacking one.
    struct Case {
      std::string url;
      std::string allow;
      bool ranges;
    };
    // The first URL, "*", names the server as a whole and not a document. POST is allowed there
    // and for the script below the CGI alias, but not for a plain file or a folder, and these two
    // are the ones that offer byte ranges.
    const std::vector<Case> cases = {
        {"*", "Allow: OPTIONS, POST, GET, HEAD\r\n", false},
        {"/hello.txt", "Allow: OPTIONS, GET, HEAD\r\n", true},
        {"/dir/", "Allow: OPTIONS, GET, HEAD\r\n", true},
        {"/scripts/run.pl", "Allow: OPTIONS, POST, GET, HEAD\r\n", false},
    };
    // All on one kept-alive connection: each answer ends with its empty body.
    RawClient client(port_);
    for (const Case& c : cases) {
      // The requests share one connection, so a stray body after one answer would be read as the
      // beginning of the next and spoil its status line.
      ASSERT_TRUE(client.Send("OPTIONS " + c.url + " HTTP/1.1\r\nHost: h\r\n\r\n"));
      const std::string answer = ReadAnswer(client);
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << c.url;
      EXPECT_NE(answer.find(c.allow), std::string::npos) << c.url << "\n" << answer;
      EXPECT_EQ(answer.find("Accept-Ranges: bytes\r\n") != std::string::npos, c.ranges) << c.url;
      // Matching the two lines together with the empty line pins them as the last of the header:
      // Accept-Encoding with an empty value, then a length of 0, which lets the client know that
      // the answer is over.
      EXPECT_NE(answer.find("\r\nAccept-Encoding: \r\nContent-Length: 0\r\n\r\n"), std::string::npos) << answer;
      EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n") << "no body: " << answer;
      EXPECT_EQ(answer.find("DAV"), std::string::npos) << "WebDAV is off";
    }
    const std::string missing = Send("OPTIONS", "/missing.txt");
    EXPECT_EQ(StatusLine(missing), "HTTP/1.1 404 Not Found");
    EXPECT_NE(missing.find("Not found - file doesn't exist or is read protected"), std::string::npos);
    const std::string log = testsupport::ReadFile(Path("access.log"));
    // The logged line carries the URL and the version as the client sent them, then the status and
    // the byte count, here 200 and 0 for an answer without a body.
    EXPECT_NE(log.find("\"OPTIONS /hello.txt HTTP/1.1\" 200 0\r\n"), std::string::npos) << log;
  });
}

TEST_F(RequestMethodsTest, WritingMethodsAreRefusedWithoutAWriteRealm) {
  RunServer([&](Session& session) {
    struct Case {
      std::string method, url, lines, message;
    };
    // A URL in no write realm is answered with 404 and the method's own message, not with 401,
    // because there are no credentials that would help. In the MOVE case the destination lies in
    // the upload area, so it is the source that causes the refusal.
    const std::vector<Case> cases = {
        {"PUT", "/hello.txt", "", "PUT Method is forbidden for this URL"},
        {"DELETE", "/hello.txt", "", "DELETE Method is forbidden for this URL"},
        {"MOVE", "/hello.txt", "New-Uri: /upload/h.txt\r\n", "MOVE Method is forbidden for this URL"},
        // A realm that only reads does not let a request write, whatever its credentials.
        {"PUT", "/private/keep.txt", kAlice, "PUT Method is forbidden for this URL"},
        {"DELETE", "/private/keep.txt", kAlice, "DELETE Method is forbidden for this URL"},
    };
    // Both rounds expect the same answers: switching the realms off must not open anything for
    // writing. The last comparison of files therefore stands after the loop and covers both.
    for (bool acl : {true, false}) {
      session.Restart(Plain([acl](shell::Settings& s) { s.ACL = acl ? 1 : 0; }));
      for (const Case& c : cases) {
        // Only the PUT gets a body. Send leaves out Content-Length for an empty one, and the
        // refusal wanted here is the one for the URL, not the one for a missing length.
        const std::string answer = Send(c.method, c.url, c.lines, c.method == "PUT" ? "new" : "");
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 404 Not Found") << c.method << " " << c.url;
        EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
      }
      // With ACL off no realm applies, so even the upload area is not writable.
      if (!acl) {
        EXPECT_NE(Send("PUT", "/upload/x.txt", kAlice, "x").find("PUT Method is forbidden"), std::string::npos);
      }
    }
    EXPECT_EQ(Doc("hello.txt"), "hello\n");
    EXPECT_EQ(Doc("private/keep.txt"), "keep\n");
    EXPECT_FALSE(Exists("upload/h.txt"));
    // With the realms on again, /upload does have a write realm, so a wrong password gets 401,
    // which invites the client to try other credentials, and not the 404 of a URL that nobody may
    // write. Nothing may be stored on the way.
    session.Restart(Plain());
    EXPECT_EQ(StatusLine(Send("PUT", "/upload/x.txt", kWrongPassword, "x")), "HTTP/1.1 401 Unauthorized");
    EXPECT_FALSE(Exists("upload/x.txt"));
  });
}

TEST_F(RequestMethodsTest, AuthorisedPutMoveAndDeleteChangeTheDocuments) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    std::string answer = Send("PUT", "/upload/new.txt", kAlice, "first\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("Created/Modified successfully"), std::string::npos) << answer;
    EXPECT_EQ(Doc("upload/new.txt"), "first\n");

    // A body far longer than the first packet replaces the old file.
    const std::string big(300000, 'b');
    {
      // The header goes out with the first 100 bytes of the body and the other 299900 follow in a
      // second send. The server has to go on reading until the announced length is reached instead
      // of storing what came with the header.
      RawClient client(port_);
      ASSERT_TRUE(client.Send(std::string("PUT /upload/old.txt HTTP/1.0\r\n") + kAlice +
                              "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big.substr(0, 100)));
      ASSERT_TRUE(client.Send(big.substr(100)));
      std::string reply;
      // The request is HTTP/1.0 and does not ask to keep the connection, so its end marks the end
      // of the answer.
      EXPECT_TRUE(client.ReadUntilClosed(&reply, 5000));
      EXPECT_EQ(StatusLine(reply), "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(Doc("upload/old.txt"), big);

    // New-Uri gives the new name. The credentials have to cover source and destination alike, and
    // both lie below /upload here. The checks after it look at both names: the old one is gone and
    // the new one has the contents.
    answer = Send("MOVE", "/upload/new.txt", std::string(kAlice) + "New-Uri: /upload/moved.txt\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("Moved successfully"), std::string::npos);
    EXPECT_FALSE(Exists("upload/new.txt"));
    EXPECT_EQ(Doc("upload/moved.txt"), "first\n");

    answer = Send("DELETE", "/upload/moved.txt", kAlice);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("Deleted successfully"), std::string::npos);
    EXPECT_FALSE(Exists("upload/moved.txt"));
    // The second DELETE is authorised like the first but finds no file, so it fails with the
    // message of the deletion itself and not with the one about a forbidden method.
    EXPECT_NE(Send("DELETE", "/upload/moved.txt", kAlice).find("Delete Failed"), std::string::npos);

    // A folder is never deleted, and a PUT cannot replace one.
    std::filesystem::create_directories(root_ + "/upload/folder");
    EXPECT_NE(Send("DELETE", "/upload/folder/", kAlice).find("Delete Failed"), std::string::npos);
    EXPECT_NE(Send("PUT", "/upload/folder/", kAlice, "x").find("Not Create/Modify - file is write protected"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(root_ + "/upload/folder"));
    // PUT works through a file in progress named ".put-...". After the successful writes and the
    // refused one, none may remain in the folder.
    EXPECT_TRUE(LeftOvers("upload").empty());
  });
}

TEST_F(RequestMethodsTest, PutWithoutTheWholeBodyLeavesTheOldFile) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    {
      // The block exists for its end: the client's destructor closes the connection after 12 of
      // the 100000 announced bytes, which is how the server learns that the rest will not come.
      RawClient client(port_);
      ASSERT_TRUE(client.Send(std::string("PUT /upload/old.txt HTTP/1.1\r\nHost: h\r\n") + kAlice +
                              "Content-Length: 100000\r\n\r\npartial body"));
    }  // the client leaves
    // The client is gone, so nobody can read the answer. The entry in the error log shows that the
    // server has finished with the request, and waiting for it keeps the file checks below from
    // running too early.
    EXPECT_TRUE(session.AwaitErrorLog("Error Response 404", 5000)) << session.ErrorLog();
    EXPECT_EQ(Doc("upload/old.txt"), "old contents\n");
    EXPECT_TRUE(LeftOvers("upload").empty());

    // Without a length the body's end is unknown.
    const std::string answer = Exchange(std::string("PUT /upload/old.txt HTTP/1.0\r\n") + kAlice + "\r\nbody");
    // This differs from the broken upload above: the header alone shows that the body has no known
    // end, so the request is invalid (400), whereas a body that stops half-way makes the PUT
    // itself fail (404).
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 400 Invalid");
    EXPECT_NE(answer.find("Invalid Request"), std::string::npos);
    EXPECT_EQ(Doc("upload/old.txt"), "old contents\n");
  });
}

TEST_F(RequestMethodsTest, MoveChecksItsDestinationAsARequestUrl) {
  RunServer([&](Session& session) {
    session.Restart(Plain([](shell::Settings& s) {
      s.IPACL = 1;
      auto rule = std::make_unique<shell::IPAccs>();
      rule->Valid = 1;
      rule->Path = "/upload/closed";
      rule->AllowIP = "10.*.*.*";
      s.IPRules.push_back(std::move(rule));
      s.ACLCount = 1;
    }));
    // The same host and port serve as the Host line and as the start of the absolute New-Uri
    // further down. That match is what lets the server recognise the absolute form as its own
    // address.
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    struct Case {
      std::string newUri;  // empty: no New-Uri line
      std::string status;
      std::string message;
    };
    // The status and the message show which check stopped the move. "/upload/../hello.txt" stays
    // inside the document root but ends outside /upload, so it fails for lack of a write realm;
    // matching the realm against the text as sent would have let it pass.
    // "/upload%2F..%2F..%2Foutside.txt" climbs above the root once decoded and gets 403 for its
    // path.
    const std::vector<Case> refused = {
        {"", "HTTP/1.1 404 Not Found", "Move Failed"},
        {"/upload/old.txt", "HTTP/1.1 404 Not Found", "Move Failed"},  // onto itself
        {"/upload/./old.txt", "HTTP/1.1 404 Not Found", "Move Failed"},
        {"/hello2.txt", "HTTP/1.1 404 Not Found", "MOVE Method is forbidden for this URL"},
        {"/private/x.txt", "HTTP/1.1 404 Not Found", "MOVE Method is forbidden for this URL"},
        {"/upload/../hello.txt", "HTTP/1.1 404 Not Found", "MOVE Method is forbidden for this URL"},
        {"/upload%2F..%2F..%2Foutside.txt", "HTTP/1.1 403 Forbidden", "Path includes \"..\""},
        {"/../outside.txt", "HTTP/1.1 403 Forbidden", "Path includes \"..\""},
        {"/upload/con.txt", "HTTP/1.1 400 Bad Request", "Path includes device name"},
        {"/upload/x.", "HTTP/1.1 404 Not Found", "Not found - file doesn't exist"},
        {"/upload/closed/x.txt", "HTTP/1.1 403 Forbidden", "Your access to the document not allowed"},
        {"upload/x.txt", "HTTP/1.1 400 Invalid", "Invalid Request"},
        {"http://elsewhere.example/upload/x.txt", "HTTP/1.1 404 Not Found", "MOVE Method is forbidden"},
    };
    for (const Case& c : refused) {
      const std::string lines = std::string(kAlice) + "Host: " + host + "\r\n" +
                                (c.newUri.empty() ? "" : "New-Uri: " + c.newUri + "\r\n");
      const std::string answer = Send("MOVE", "/upload/old.txt", lines);
      EXPECT_EQ(StatusLine(answer), c.status) << c.newUri;
      EXPECT_NE(answer.find(c.message), std::string::npos) << c.newUri << "\n" << answer;
      // Checked after each case, since all of them move the same source: a refusal, including the
      // one for a move onto itself, must leave it whole for the next case.
      EXPECT_EQ(Doc("upload/old.txt"), "old contents\n") << c.newUri;
    }
    EXPECT_FALSE(Exists("hello2.txt"));
    EXPECT_FALSE(Exists("private/x.txt"));
    EXPECT_EQ(Doc("hello.txt"), "hello\n");

    // The absolute form of this server, %XX and a query are taken as a request's URL would be.
    const std::string answer = Send("MOVE", "/upload/old.txt",
                                    std::string(kAlice) + "Host: " + host + "\r\nNew-Uri: http://" + host +
                                        "/upload/n%65w.txt?q=1\r\n");
    // %65 is 'e', so "n%65w.txt" names new.txt, and "?q=1" does not become part of the name. The
    // file must turn up as upload/new.txt.
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << answer;
    EXPECT_EQ(Doc("upload/new.txt"), "old contents\n");
    EXPECT_FALSE(Exists("upload/old.txt"));
    EXPECT_TRUE(LeftOvers("upload").empty());
  });
}

TEST_F(RequestMethodsTest, MethodsTheServerDoesNotKnowGet501) {
  RunServer([&](Session& session) {
    // Runs once with the server alone and once with the library loaded, because handing methods
    // over to the library must not change the answer for the ones listed here.
    for (bool dav : {false, true}) {
      session.Restart(WithDav(dav));
      for (const char* method : {"TRACE", "PATCH", "X<b>"}) {
        const std::string answer = Send(method, "/hello.txt");
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 501 Not Implemented") << method;
        // The comparison goes through std::string because method is a char pointer, and == on two
        // pointers would compare addresses. The page has to show "X<b>" as "X&lt;b&gt;", while the
        // other names appear unchanged.
        const std::string shown = method == std::string("X<b>") ? "X&lt;b&gt;" : method;
        EXPECT_NE(answer.find(shown), std::string::npos) << answer;
        EXPECT_NE(answer.find(" Not Implemented\n"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("<b>"), std::string::npos) << "the method is escaped";
      }
    }
  });
}

// ---- WebDAV ---------------------------------------------------------------------------------------

TEST_F(RequestMethodsTest, WebDavClientListsMakesAndCopies) {
  RunServer([&](Session& session) {
    session.Restart(WithDav());
    // Stops the test when the library did not load. The server would still run and answer by
    // itself, and each check below would then fail for a reason that is hard to see.
    ASSERT_NE(session.Window().hDavDll, nullptr) << "libosken.so in " << testsupport::BinaryDir();
    const std::string alice = " -u alice:wonder ";

    std::string answer = Curl("-X OPTIONS " + UrlOf("/dir/"));
    // The lines are matched as one string, so their order counts too. They come from the library:
    // with DAV off the same folder is answered with a shorter Allow list and with Accept-Ranges,
    // which must be missing here.
    EXPECT_NE(answer.find("DAV: 1, 2\r\nMS-Author-Via: DAV\r\nPublic: OPTIONS, TRACE, GET, HEAD, DELETE, PUT, "
                          "POST, COPY, MOVE, MKCOL, PROPFIND, PROPPATCH, LOCK, UNLOCK, SEARCH\r\n"
                          "Allow: OPTIONS, TRACE, GET, HEAD, COPY, PROPFIND, SEARCH, LOCK, UNLOCK\r\n"),
              std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("Accept-Ranges"), std::string::npos);

    // The web side lists /dir only with its marker file, and so does PROPFIND for a reader.
    answer = Curl("-X PROPFIND -H 'Depth: 1' " + UrlOf("/dir"));
    EXPECT_NE(answer.find("<D:href>/dir/</D:href>"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("a%26b.txt"), std::string::npos) << answer;
    // The marker may be empty, since its presence is what counts. The same PROPFIND is then sent
    // again, and the file that was hidden before must now be listed.
    testsupport::WriteFile(root_ + "/dir/.www_browsable", "");
    answer = Curl("-X PROPFIND -H 'Depth: 1' " + UrlOf("/dir"));
    EXPECT_NE(answer.find("HTTP/1.1 207 Multi-Status\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Content-Type: text/xml"), std::string::npos);
    // One file shows both escapes: a%26b.txt in the href, which is a URL, and a&amp;b.txt in the
    // display name, which is XML text. The length 10 is that of "0123456789", and the subfolder
    // appears as a collection with a closing '/'.
    for (const char* text : {"<D:href>/dir/</D:href>", "<D:href>/dir/a%26b.txt</D:href>",
                             "<D:displayname>a&amp;b.txt</D:displayname>", "<D:getcontentlength>10<",
                             "<D:href>/dir/sub/</D:href>", "<D:collection/>", "<D:getlastmodified>"}) {
      EXPECT_NE(answer.find(text), std::string::npos) << text << "\n" << answer;
    }
    answer = Curl("-X PROPFIND -H 'Depth: 0' " + UrlOf("/dir/"));
    EXPECT_EQ(answer.find("a%26b.txt"), std::string::npos) << "depth 0: the folder alone";
    // The library's refusals end in a blank with no reason phrase, "404 " where the server's own
    // line reads "404 Not Found". The exact match thus also shows which of the two has answered.
    EXPECT_NE(Curl("-X PROPFIND -H 'Depth: 0' " + UrlOf("/nothing")).find("HTTP/1.1 404 \r\n"), std::string::npos);

    // Writing needs the upload realm's credentials.
    EXPECT_NE(Curl("-X MKCOL " + UrlOf("/dir/made")).find("HTTP/1.1 403 \r\n"), std::string::npos);
    EXPECT_FALSE(Exists("dir/made"));
    // The three requests go through the outcomes of MKCOL: 201 for a new folder, 405 when the name
    // already exists, and 409 when the parent folder is missing. The order matters, because the
    // second needs the folder that the first has made.
    EXPECT_NE(Curl("-X MKCOL" + alice + UrlOf("/upload/made")).find("HTTP/1.1 201 Created\r\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(root_ + "/upload/made"));
    EXPECT_NE(Curl("-X MKCOL" + alice + UrlOf("/upload/made")).find("HTTP/1.1 405 \r\n"), std::string::npos);
    EXPECT_NE(Curl("-X MKCOL" + alice + UrlOf("/upload/none/made")).find("HTTP/1.1 409 \r\n"), std::string::npos);

    const std::string to = " -H 'Destination: http://127.0.0.1:" + std::to_string(port_) + "/upload/made/copy.txt' ";
    // The same copy is sent three times. The first creates the file (201), the second replaces it
    // (204), and the third, with "Overwrite: F", finds it there and must refuse (412). The later
    // two rest on the file left by the first.
    answer = Curl("-X COPY" + alice + to + UrlOf("/upload/old.txt"));
    EXPECT_NE(answer.find("HTTP/1.1 201 Created\r\n"), std::string::npos) << answer;
    EXPECT_EQ(Doc("upload/made/copy.txt"), "old contents\n");
    EXPECT_NE(Curl("-X COPY" + alice + to + UrlOf("/upload/old.txt")).find("HTTP/1.1 204 No Content\r\n"),
              std::string::npos);
    EXPECT_NE(Curl("-X COPY -H 'Overwrite: F'" + alice + to + UrlOf("/upload/old.txt")).find("HTTP/1.1 412 \r\n"),
              std::string::npos);
    // The destination passes the same checks as MOVE's: outside the write realm it is refused.
    answer = Curl("-X COPY" + alice + " -H 'Destination: /dir/stolen.txt' " + UrlOf("/upload/old.txt"));
    EXPECT_NE(answer.find("HTTP/1.1 403 \r\n"), std::string::npos) << answer;
    EXPECT_FALSE(Exists("dir/stolen.txt"));
    // The destination climbs above the document root: /upload/.. is the root, and the second ".."
    // leaves it. It is refused although the path begins with the folder that alice may write.
    answer = Curl("-X COPY" + alice + " -H 'Destination: /upload/../../x' " + UrlOf("/upload/old.txt"));
    EXPECT_NE(answer.find("HTTP/1.1 403 \r\n"), std::string::npos) << answer;
    EXPECT_TRUE(LeftOvers("upload/made").empty());

    // PUT and DELETE are the library's too; the server's own files stay refused.
    EXPECT_NE(Curl("-X PROPPATCH" + alice + UrlOf("/upload/old.txt")).find("HTTP/1.1 400 \r\n"), std::string::npos);
    EXPECT_NE(Curl("-X LOCK " + UrlOf("/dir/")).find("HTTP/1.1 403 \r\n"), std::string::npos);
    EXPECT_NE(Curl("-T " + Path("access.log") + alice + UrlOf("/upload/log.txt")).find("HTTP/1.1 201 Created"),
              std::string::npos);
    const std::string log = testsupport::ReadFile(Path("access.log"));
    // A request that the library answers is logged by the server like its own, with status and
    // byte count. The count of the PROPFIND is left open, since it depends on the length of the
    // listing.
    EXPECT_NE(log.find("\"MKCOL /upload/made HTTP/1.1\" 201 0\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\"PROPFIND /dir HTTP/1.1\" 207 "), std::string::npos) << log;
  });
}

TEST_F(RequestMethodsTest, CadaverSessionListsMakesPutsAndCopies) {
  REQUIRE_TOOL("cadaver");
  RunServer([&](Session& session) {
    session.Restart(WithDav());
    // cadaver takes the credentials from the .netrc of its home folder.
    testsupport::WriteFile(Path(".netrc"), "machine 127.0.0.1 login alice password wonder\n");
    chmod(Path(".netrc").c_str(), 0600);
    testsupport::WriteFile(Path("local.txt"), "from cadaver\n");
    // The commands build on one another: mkcol makes the folder that copy writes into, and put
    // uploads the file that copy reads. The names are relative to /upload/, the URL the client is
    // started with.
    testsupport::WriteFile(Path("commands"), "ls\nmkcol made\nput " + Path("local.txt") +
                                                 " new.txt\ncopy new.txt made/copy.txt\nls made\nquit\n");
    // HOME points to the sandbox, so the client finds the .netrc written above and not the one of
    // whoever runs the test. The timeout ends a client that would wait for input for ever.
    const std::string out = Run("HOME=" + dir() + " timeout 20 cadaver http://127.0.0.1:" +
                                std::to_string(port_) + "/upload/ < " + Path("commands"));
    EXPECT_NE(out.find("old.txt"), std::string::npos) << out;
    EXPECT_EQ(Doc("upload/new.txt"), "from cadaver\n") << out;
    EXPECT_EQ(Doc("upload/made/copy.txt"), "from cadaver\n") << out;
    EXPECT_NE(out.find("copy.txt"), std::string::npos) << out;
  });
}

// With DAV on the library writes too: PUT, DELETE of folders, MOVE by Destination or New-Uri, never through a link out of the tree, and its store of dead
// properties is never served.
TEST_F(RequestMethodsTest, WebDavWritesGoThroughTheLibrary) {
  RunServer([&](Session& session) {
    session.Restart(WithDav());
    const std::string outside = Path("outside");
    std::filesystem::create_directories(outside);
    // The link lies inside the upload area and leads out of the document root. alice's credentials
    // cover its URL, so only a check of where the name really leads can refuse the write.
    ASSERT_EQ(symlink(outside.c_str(), (root_ + "/upload/out").c_str()), 0);
    const std::string alice = " -u alice:wonder ";
    auto status = [](const std::string& answer) { return answer.substr(0, answer.find("\r\n")); };

    testsupport::WriteFile(Path("body.txt"), "put by curl\n");
    EXPECT_EQ(status(Curl("-T " + Path("body.txt") + alice + UrlOf("/upload/out/x.txt"))), "HTTP/1.1 403 ");
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_EQ(status(Curl("-X MKCOL" + alice + UrlOf("/upload/tree"))), "HTTP/1.1 201 Created");
    EXPECT_EQ(status(Curl("-T " + Path("body.txt") + alice + UrlOf("/upload/tree/a.txt"))), "HTTP/1.1 201 Created");
    EXPECT_EQ(Doc("upload/tree/a.txt"), "put by curl\n");

    const std::string to = " -H 'Destination: /upload/tree/b.txt' ";
    EXPECT_EQ(status(Curl("-X MOVE" + alice + to + UrlOf("/upload/tree/a.txt"))), "HTTP/1.1 201 Created");
    EXPECT_EQ(Doc("upload/tree/b.txt"), "put by curl\n");
    EXPECT_FALSE(Exists("upload/tree/a.txt"));
    // New-Uri names the destination as Destination does: the library moves, under its locks.
    std::string answer = Curl("-X MOVE" + alice + " -H 'New-Uri: /upload/tree/c.txt' " + UrlOf("/upload/tree/b.txt"));
    EXPECT_EQ(status(answer), "HTTP/1.1 201 Created") << answer;
    EXPECT_EQ(Doc("upload/tree/c.txt"), "put by curl\n");

    const std::string patch =
        "<D:propertyupdate xmlns:D=\"DAV:\"><D:set><D:prop><Z:note xmlns:Z=\"urn:z\">secret</Z:note></D:prop>"
        "</D:set></D:propertyupdate>";
    testsupport::WriteFile(Path("patch.xml"), patch);
    EXPECT_EQ(status(Curl("-X PROPPATCH --data-binary @" + Path("patch.xml") + alice + UrlOf("/upload/tree/c.txt"))),
              "HTTP/1.1 207 Multi-Status");
    // The store must be on disk before its URL is asked for. Without this check, the 404 answers
    // below would also come if the property had never been saved.
    ASSERT_TRUE(Exists("upload/tree/.osken-props/c.txt"));
    EXPECT_EQ(status(Curl(UrlOf("/upload/tree/.osken-props/c.txt"))), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(status(Curl(alice + UrlOf("/upload/tree/.osken-props/c.txt"))), "HTTP/1.1 404 Not Found");

    // alice passes the reading realm of /private, which lets her write nothing there.
    const std::string lock =
        "<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype>"
        "</D:lockinfo>";
    testsupport::WriteFile(Path("lock.xml"), lock);
    EXPECT_EQ(status(Curl("-X LOCK --data-binary @" + Path("lock.xml") + alice + UrlOf("/private/new.txt"))),
              "HTTP/1.1 403 ");
    // In WebDAV a LOCK on a name that does not exist may create an empty file there. A refused one
    // must therefore be seen to leave no file behind.
    EXPECT_FALSE(Exists("private/new.txt"));
    EXPECT_EQ(status(Curl("-X PROPPATCH --data-binary @" + Path("patch.xml") + alice + UrlOf("/private/keep.txt"))),
              "HTTP/1.1 403 ");
    EXPECT_FALSE(Exists("private/.osken-props"));
    answer = Curl("-X LOCK --data-binary @" + Path("lock.xml") + alice + UrlOf("/upload/tree/c.txt"));
    EXPECT_EQ(status(answer), "HTTP/1.1 200 OK");
    const std::size_t at = answer.find("Lock-Token: <");
    ASSERT_NE(at, std::string::npos) << answer;
    // "Lock-Token: <" is 13 characters long, so at + 12 is the '<', and the length runs up to and
    // including the '>'. The token keeps its angle brackets, which the Lock-Token line of UNLOCK
    // needs.
    const std::string token = answer.substr(at + 12, answer.find('>', at) - at - 11);
    // The same user holds the lock, yet the PUT is refused, because it does not present the token:
    // knowing the password is not enough to write past a lock. The DELETE of the parent folder
    // fails for the same reason.
    EXPECT_EQ(status(Curl("-X PUT --data-binary @" + Path("lock.xml") + alice + UrlOf("/upload/tree/c.txt"))),
              "HTTP/1.1 423 ");
    EXPECT_EQ(Doc("upload/tree/c.txt"), "put by curl\n");
    EXPECT_EQ(status(Curl("-X DELETE" + alice + UrlOf("/upload/tree/"))), "HTTP/1.1 423 ") << "a member is locked";
    EXPECT_EQ(status(Curl("-X UNLOCK -H 'Lock-Token: " + token + "'" + alice + UrlOf("/upload/tree/c.txt"))),
              "HTTP/1.1 204 No Content");
    EXPECT_EQ(status(Curl("-X DELETE" + alice + UrlOf("/upload/tree/"))), "HTTP/1.1 204 No Content");
    EXPECT_FALSE(Exists("upload/tree"));
    // The first 12 characters are "HTTP/1.1 401", so the reason phrase is not compared. Without
    // credentials a URL in the write realm gets 401, unlike /dir/made in the test before, which
    // has no such realm and gets 403.
    EXPECT_EQ(status(Curl("-X DELETE " + UrlOf("/upload/old.txt"))).substr(0, 12), "HTTP/1.1 401");
    EXPECT_TRUE(Exists("upload/old.txt"));
  });
}

// Every spelling the server serves as a write (a method that begins like PUT, DELETE or MOVE, a
// MOVE by New-Uri) stays within the tree and, with DAV on, under the library's locks.
TEST_F(RequestMethodsTest, NoSpellingOfAWriteLeavesTheTreeOrPassesALock) {
  RunServer([&](Session& session) {
    const std::string outside = Path("outside");
    std::filesystem::create_directories(outside);
    testsupport::WriteFile(outside + "/kept.txt", "outside\n");
    // Two kinds of link are needed: this one is a folder in the middle of a path, and the next one
    // is the last name of the path itself. A check of the parent folder alone would miss the
    // second.
    ASSERT_EQ(symlink(outside.c_str(), (root_ + "/upload/out").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/kept.txt").c_str(), (root_ + "/upload/kept-link.txt").c_str()), 0);
    const std::string alice(kAlice);
    struct Case {
      std::string method, url, lines, body;
    };
    // Checks the contents of the one file outside and that it is still the only one there. This
    // catches a write through the link as well as a file created, moved or deleted there.
    auto unchanged = [&](const std::string& what) {
      EXPECT_EQ(testsupport::ReadFile(outside + "/kept.txt"), "outside\n") << what;
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(outside)) names.push_back(entry.path().filename());
      EXPECT_EQ(names, std::vector<std::string>{"kept.txt"}) << what;
    };

    // DAV off: the server's own PUT, DELETE and MOVE refuse a name that a link leads out.
    session.Restart(WithDav(false));
    // PUTX and DELETEX are served as PUT and DELETE, since the beginning of the method decides, so
    // they must meet the same check. The two MOVE cases put the link once into the destination and
    // once into the source.
    const std::vector<Case> offCases = {
        {"PUT", "/upload/out/new.txt", alice, "new"},
        {"PUT", "/upload/out/kept.txt", alice, "new"},
        {"PUT", "/upload/kept-link.txt", alice, "new"},
        {"PUTX", "/upload/out/kept.txt", alice, "new"},
        {"DELETE", "/upload/out/kept.txt", alice, ""},
        {"DELETEX", "/upload/kept-link.txt", alice, ""},
        {"MOVE", "/upload/old.txt", alice + "New-Uri: /upload/out/moved.txt\r\n", ""},
        {"MOVE", "/upload/out/kept.txt", alice + "New-Uri: /upload/taken.txt\r\n", ""},
    };
    for (const Case& c : offCases) {
      const std::string answer = Send(c.method, c.url, c.lines, c.body);
      EXPECT_EQ(StatusLine(answer), "HTTP/1.1 403 Forbidden") << c.method << " " << c.url << "\n" << answer;
      EXPECT_NE(answer.find("Your access to the document not allowed"), std::string::npos) << answer;
      unchanged(c.method + " " + c.url);
    }
    EXPECT_EQ(Doc("upload/old.txt"), "old contents\n");
    EXPECT_FALSE(Exists("upload/taken.txt"));
    // Inside the tree the same methods still write.
    EXPECT_EQ(StatusLine(Send("PUTX", "/upload/in.txt", alice, "in")), "HTTP/1.1 200 OK");
    // The counterpart to the refusals: PUTX really does write, so its 403 above came from the link
    // and not from an unknown method.
    EXPECT_EQ(Doc("upload/in.txt"), "in");

    // DAV on: a locked file keeps its contents and its name against every spelling.
    session.Restart(WithDav());
    const std::string lock =
        "<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype>"
        "</D:lockinfo>";
    // The token in this answer is deliberately not used: every write below comes without it and
    // has to be stopped. If the lock were not granted the loop would prove nothing, hence the
    // ASSERT.
    const std::string locked = Send("LOCK", "/upload/old.txt", alice, lock);
    ASSERT_EQ(StatusLine(locked), "HTTP/1.1 200 OK") << locked;
    const std::vector<Case> onCases = {
        {"PUTX", "/upload/old.txt", alice, "overwritten"},
        {"DELETEX", "/upload/old.txt", alice, ""},
        {"DELEte", "/upload/old.txt", alice, ""},
        {"MOVE", "/upload/old.txt", alice + "New-Uri: /upload/moved.txt\r\n", ""},
        {"MOVEX", "/upload/old.txt", alice + "Destination: /upload/moved.txt\r\n", ""},
    };
    // "DELEte" shares just its first four letters with DELETE and still has to respect the lock,
    // as does a MOVE by either header line. Name and contents are checked after each attempt,
    // because a single one that got through would spoil the cases after it.
    for (const Case& c : onCases) {
      EXPECT_EQ(StatusLine(Send(c.method, c.url, c.lines, c.body)), "HTTP/1.1 423 ") << c.method;
      EXPECT_EQ(Doc("upload/old.txt"), "old contents\n") << c.method;
    }
    EXPECT_FALSE(Exists("upload/moved.txt"));
    // ... and no spelling writes out through the link.
    for (const Case& c : std::vector<Case>{{"PUTX", "/upload/out/new.txt", alice, "new"},
                                           {"DELETEX", "/upload/out/kept.txt", alice, ""},
                                           {"MOVE", "/upload/in.txt", alice + "New-Uri: /upload/out/in.txt\r\n", ""}}) {
      // "403 " without a reason phrase is the library's refusal, where the round with DAV off got
      // the server's "403 Forbidden" page. Both ways have to stop at the link.
      EXPECT_EQ(StatusLine(Send(c.method, c.url, c.lines, c.body)), "HTTP/1.1 403 ") << c.method << " " << c.url;
      unchanged(c.method + " " + c.url);
    }
    EXPECT_EQ(Doc("upload/in.txt"), "in");
  });
}

// ---- Uploads: chunked bodies, 100 Continue, a full disk ----------------------------------------

// curl sends a body from its standard input in chunks: it is stored whole, by the server's own
// PUT and by the library's.
TEST_F(RequestMethodsTest, ChunkedUploadIsStoredWhole) {
  // Three megabytes and seven bytes, so the body spans many reads and its end does not fall on a
  // round buffer size.
  std::string data(3 * 1024 * 1024 + 7, '\0');
  unsigned state = 12345;
  // A simple generator with a fixed start gives the same bytes in each run. Unsigned arithmetic
  // wraps around by definition, and the shift takes higher bits because the lowest bits of such a
  // generator repeat after a few steps. Lost, doubled or swapped pieces would change the checksum.
  for (char& c : data) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  testsupport::WriteFile(Path("data.bin"), data);
  // Reading from standard input keeps the file name out of the output, so the text for the source
  // and for the stored file can be compared as a whole.
  const std::string sum = Run("sha256sum < " + Path("data.bin"));
  RunServer([&](Session& session) {
    for (bool dav : {false, true}) {
      session.Restart(WithDav(dav));
      // Each round writes a name of its own. The second cannot pass on the file of the first, and
      // the library sees a new file, which it answers with 201, while the server's own PUT says
      // 200.
      const std::string name = dav ? "upload/dav.bin" : "upload/own.bin";
      const std::string answer =
          Curl("-u alice:wonder -T - " + UrlOf("/" + name) + " < " + Path("data.bin"));
      EXPECT_EQ(answer.substr(0, answer.find("\r\n")), dav ? "HTTP/1.1 201 Created" : "HTTP/1.1 200 OK") << answer;
      EXPECT_EQ(Run("sha256sum < " + root_ + "/" + name), sum) << name;
    }
    const std::string log = testsupport::ReadFile(Path("access.log"));
    EXPECT_NE(log.find("\"PUT /upload/own.bin HTTP/1.1\" 200 "), std::string::npos) << log;
  });
}

// The chunks as the wire has them: extensions and trailers are read over, a body whose framing
// breaks stores nothing and ends the connection, and a body read to its end lets the next
// request come on the same connection.
TEST_F(RequestMethodsTest, ChunkedBodyFraming) {
  RunServer([&](Session& session) {
    session.Restart(Plain());
    const std::string head = std::string("PUT /upload/old.txt HTTP/1.1\r\nHost: h\r\n") + kAlice +
                             "Transfer-Encoding: chunked\r\n\r\n";
    struct Case {
      const char* name;
      std::string chunks;
      bool stored;
      std::string contents;
    };
    // Sizes are hexadecimal: "A" and "0A" both announce ten bytes, and blanks before the ';' of an
    // extension are accepted. With "3" and "hello" the server takes "hel" and finds "lo" where CR
    // LF must stand. 3B9ACA00 is 1000000000, refused for the size alone, as just one byte follows.
    const std::vector<Case> cases = {
        {"plain", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", true, "hello world"},
        {"extensions and trailers", "5;name=v\r\nhello\r\nA \t;x\r\n0123456789\r\n0\r\nX-Sum: 1\r\n\r\n", true,
         "hello0123456789"},
        {"upper-case digits", "0A\r\n0123456789\r\n0\r\n\r\n", true, "0123456789"},
        {"empty", "0\r\n\r\n", true, ""},
        {"no size", "\r\nhello\r\n0\r\n\r\n", false, ""},
        {"a size that is no number", "5x\r\nhello\r\n0\r\n\r\n", false, ""},
        {"data longer than its size", "3\r\nhello\r\n0\r\n\r\n", false, ""},
        {"a bare LF after the size", "5\nhello\r\n0\r\n\r\n", false, ""},
        {"a size past the body limit", "3B9ACA00\r\nx\r\n", false, ""},
        {"a size line too long", "5;" + std::string(2000, 'e') + "\r\nhello\r\n0\r\n\r\n", false, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Puts the old contents back, since a stored case has replaced them and a refused one is
      // judged by finding them unchanged.
      testsupport::WriteFile(root_ + "/upload/old.txt", "old contents\n");
      RawClient client(port_);
      ASSERT_TRUE(client.Send(head + c.chunks));
      const std::string answer = ReadAnswer(client);
      if (c.stored) {
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << answer;
        EXPECT_EQ(Doc("upload/old.txt"), c.contents);
        // The connection goes on with the next request.
        ASSERT_TRUE(client.Send("OPTIONS /hello.txt HTTP/1.1\r\nHost: h\r\n\r\n"));
        // A proper answer here shows that the body was read exactly to its end, trailers included.
        // Bytes left over would be taken for the beginning of this request.
        EXPECT_EQ(StatusLine(ReadAnswer(client)), "HTTP/1.1 200 OK");
      } else {
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 404 Not Found") << answer;
        EXPECT_EQ(Doc("upload/old.txt"), "old contents\n");
        std::string rest;
        // After broken framing nobody can tell where the next request would begin, so the
        // connection may not go on.
        EXPECT_TRUE(client.ReadUntilClosed(&rest, 5000)) << "the connection ends";
      }
    }
    EXPECT_TRUE(LeftOvers("upload").empty());
  });
}

// A client that asks to hear first gets "100 Continue" before the final answer, only on 1.1 and
// only when the server speaks 1.1; a body that is not read gets no invitation.
TEST_F(RequestMethodsTest, ExpectContinueIsAnsweredBeforeTheBodyIsRead) {
  RunServer([&](Session& session) {
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    auto put = [&](const std::string& version, const std::string& url) {
      RawClient client(port_);
      client.Send("PUT " + url + " " + version + "\r\nHost: h\r\n" + kAlice +
                  "Expect: 100-continue\r\nContent-Length: 4\r\n\r\n");
      // What the server says before the client sends the body.
      std::string first = client.Receive(interim.size(), 500);
      // The body goes out whether or not an invitation came, so the cases without one run to their
      // end as well.
      client.Send("body");
      // Joins the two parts, because without an interim answer the first read may already hold the
      // beginning of the final one. The caller then sees everything in the order in which it was
      // sent.
      return first + ReadAnswer(client);
    };
    for (bool dav : {false, true}) {
      session.Restart(WithDav(dav));
      const std::string answer = put("HTTP/1.1", "/upload/new.txt");
      ASSERT_TRUE(answer.starts_with(interim)) << answer;
      // The file is already there in the second round, left by the first, so the library answers
      // 204 for a replaced file and not 201. The server's own PUT answers 200 in either case.
      EXPECT_EQ(StatusLine(answer.substr(interim.size())), dav ? "HTTP/1.1 204 No Content" : "HTTP/1.1 200 OK")
          << answer;
      EXPECT_EQ(Doc("upload/new.txt"), "body");
      // Empties the file but keeps it. The next round then cannot pass on the old "body", and
      // still finds a file to replace.
      testsupport::WriteFile(root_ + "/upload/new.txt", "");
    }
    session.Restart(WithDav(false));
    // The status line is taken from the very start of what came in, so an interim answer would
    // show up here as "100 Continue" and fail the check.
    EXPECT_EQ(StatusLine(put("HTTP/1.0", "/upload/new.txt")), "HTTP/1.1 200 OK") << "no interim for 1.0";
    EXPECT_EQ(StatusLine(put("HTTP/1.1", "/hello.txt")), "HTTP/1.1 404 Not Found") << "a refused body";
    session.Restart(Plain([](shell::Settings& s) {
      s.DAV = 0;
      s.HttpVersionHttp = 100;
    }));
    EXPECT_EQ(StatusLine(put("HTTP/1.1", "/upload/new.txt")), "HTTP/1.0 200 OK") << "a server of 1.0";
    EXPECT_EQ(Doc("upload/new.txt"), "body");
  });
}

// A PUT that finds no room answers 507 and keeps the file it would have replaced.
TEST_F(RequestMethodsTest, WebDavPutOnAFullDiskAnswers507) {
  const std::string full = root_ + "/upload/full";
  std::filesystem::create_directories(full);
  // "mounted" is printed only when the mount has succeeded, so comparing the output stands in for
  // the exit status that Run does not return.
  ASSERT_EQ(Run("mount -t tmpfs -o size=64k tmpfs " + full + " && echo mounted"), "mounted\n")
      << "a small tmpfs needs root";
  // The destructor unmounts however the test ends. It is declared after the ASSERT, so it does not
  // run when nothing was mounted, and before RunServer, so the server is done with the folder by
  // then.
  struct Unmount {
    std::string at;
    ~Unmount() { Run("umount " + at); }
  } unmount{full};
  // The file lies on the small disk itself, so the upload of 200 KB is meant to replace it where
  // only 64 KB fit. The source of the upload stays outside the mount.
  testsupport::WriteFile(full + "/kept.txt", "kept\n");
  testsupport::WriteFile(Path("big.bin"), std::string(200 * 1024, 'b'));
  RunServer([&](Session& session) {
    session.Restart(WithDav());
    const std::string answer = Curl("-u alice:wonder -T " + Path("big.bin") + " " + UrlOf("/upload/full/kept.txt"));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 507 ") << answer;
    EXPECT_EQ(Doc("upload/full/kept.txt"), "kept\n");
    EXPECT_TRUE(LeftOvers("upload/full").empty());
  });
}

TEST_F(RequestMethodsTest, WebDavRequestBodyIsReadSoTheConnectionGoesOn) {
  RunServer([&](Session& session) {
    session.Restart(WithDav());
    // The 5000 blanks after the XML belong to the announced length. A reader that stopped at the
    // closing tag would leave them on the connection, in front of the next request.
    const std::string body =
        "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>" + std::string(5000, ' ');
    RawClient client(port_);
    ASSERT_TRUE(client.Send("PROPFIND /hello.txt HTTP/1.1\r\nHost: h\r\nDepth: 0\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
    ASSERT_TRUE(client.Send(body.substr(10)));
    const std::string answer = ReadAnswer(client);
    EXPECT_NE(answer.find("HTTP/1.1 207 Multi-Status\r\n"), std::string::npos) << answer;
    // Six is the length of "hello\n", which shows that the answer describes the file named by the
    // URL.
    EXPECT_NE(answer.find("<D:getcontentlength>6</D:getcontentlength>"), std::string::npos);
    EXPECT_NE(answer.find("</D:multistatus>\n"), std::string::npos);
    ASSERT_TRUE(client.Send("OPTIONS /hello.txt HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_EQ(StatusLine(ReadAnswer(client)), "HTTP/1.1 200 OK") << "the body was not read as a request";
  });
}

TEST_F(RequestMethodsTest, WithDavOffOrTheLibraryMissingTheServerAnswersAlone) {
  RunServer([&](Session& session) {
    session.Restart(WithDav(false));
    std::string answer = Send("PROPFIND", "/dir/", "Depth: 1\r\n");
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 501 Not Implemented");
    EXPECT_NE(answer.find("PROPFIND"), std::string::npos);
    EXPECT_EQ(Send("OPTIONS", "/dir/").find("DAV"), std::string::npos);

    // The path counts when the server starts and loads the library, so it is set before Restart
    // and can be taken back right after it. The running server stays without the library, while
    // later tests find it again.
    win32::SetLibraryPathForTest("OSKEN.DLL", Path("no-such-library.so"));
    session.Restart(WithDav());
    win32::SetLibraryPathForTest("OSKEN.DLL", std::nullopt);
    const std::vector<std::string> boxes = session.Boxes();
    // The failed load is reported in a message box and does not stop the server, which goes on
    // serving as if DAV were off.
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Can't Load Library OSKEN.DLL"), boxes.end());
    EXPECT_TRUE(session.Running());
    // Sent with valid credentials for the folder, so the 501 comes from the missing library and
    // not from a lack of rights.
    EXPECT_EQ(StatusLine(Send("MKCOL", "/upload/made", kAlice)), "HTTP/1.1 501 Not Implemented");
    EXPECT_FALSE(Exists("upload/made"));
    EXPECT_EQ(Send("OPTIONS", "/dir/").find("DAV"), std::string::npos);
  });
}

}  // namespace
}  // namespace servertest
