// The rules of CGI runs that need no program: the environment block of a request, the
// temporary file names, the command's words from an association and a query, the script's first
// bytes, the console screen, the header rules of program output, and the association lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynamic/cgi_command.h"
#include "dynamic/cgi_console.h"
#include "dynamic/cgi_environment.h"
#include "dynamic/cgi_header_lines.h"
#include "dynamic/cgi_output.h"
#include "dynamic/cgi_temp_files.h"
#include "dynamic/prog_associations.h"
#include "platform/win32/files.h"
#include "platform/win32/text_cp932.h"
#include "sandbox.h"
#include "server/header_block.h"
#include "shell/settings.h"

namespace {

using dynamic::CgiVariables;

// Calls the CGI helpers directly, without a server or a child process, and compares their results
// with literal values. The environment tests fill a CgiVariables by hand and read the block built
// from it, the file tests work in a sandbox folder, and the association tests read a Settings
// filled by Rows. Variable is the shared lookup: an empty optional means the variable is absent,
// which is not the same as present with an empty value.
std::optional<std::string> Variable(const win32::EnvironmentBlock& block, const char* name) {
  return block.Get(name);
}

// The header lines of a request block, as the server parses them.
struct Request {
  std::string text;
  std::vector<server::HeaderValue> headers;
  explicit Request(std::string block) : text(std::move(block)) {
    // Splits the member, because the parameter's text has already been moved into it.
    headers = server::SplitHeaderBlock(text);
  }
};

TEST(CgiEnvironmentTest, RequestVariablesHeadersAndWhatNeverPasses) {
  // The headers cover each fate a line can have: passed on as HTTP_ (Host, X-Foo-Bar, User-Agent),
  // given under a CGI name of its own (Content-Type), or withheld. A Proxy line would become
  // HTTP_PROXY, which many HTTP clients read as their proxy setting.
  Request request(
      "GET /cgi-bin/env.cgi/a/b?x HTTP/1.1\r\nHost: h:8080\r\nX-Foo-Bar: 1\r\n"
      "Content-Type: text/plain\r\nIf-Modified-Since: now\r\nProxy-Connection: keep-alive\r\n"
      "Proxy: http://evil/\r\nX-Empty:\r\nUser-Agent: a|b>c&d\r\n\r\n");
  CgiVariables v;
  v.extension = "cgi";
  v.serverName = "server.example";
  v.protocolVersion = "1.1";
  v.serverPort = 8080;
  v.method = "GET";
  v.requestUri = "/cgi-bin/env.cgi";
  v.documentRoot = "/srv/www";
  // A pointer, not a copy: request has to live as long as v is used to build blocks.
  v.headers = &request.headers;
  v.contentType = "text/plain";
  // The request line above carries "?x", yet the expected QUERY_STRING is empty: the block takes
  // the query from this field and does not parse the request again.
  v.query = "";
  v.contentLength = "0";
  v.remoteHost = v.remoteAddr = "127.0.0.1";
  v.remotePort = 40000;
  v.scriptName = "/cgi-bin/env.cgi";
  v.scriptFilename = "/srv/www/cgi-bin/env.cgi";
  v.pathInfo = "/a/b";
  v.pathTranslated = "/srv/www/a/b";
  // The user field is "-", so the exact list below holds neither AUTH_TYPE nor REMOTE_USER.
  v.logPrefix = "127.0.0.1 - - [01/Jan/2001:00:00:00 +0000] ";
  win32::EnvironmentBlock base;
  base.Set("PATH", "/usr/bin:/bin");
  const win32::EnvironmentBlock block = dynamic::BuildCgiEnvironment(v, base);

  // The order counts, since the entries are compared as a vector: the base variables first, then
  // those of the request. A variable added to the builder needs its row here at the same place.
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"PATH", "/usr/bin:/bin"},
      {"SERVER_NAME", "server.example"},
      {"SERVER_SOFTWARE", "VondrelWeb/1.42m"},
      {"GATEWAY_INTERFACE", "CGI/1.1"},
      {"SERVER_PROTOCOL", "HTTP/1.1"},
      {"SERVER_PORT", "8080"},
      {"REQUEST_METHOD", "GET"},
      {"REQUEST_URI", "/cgi-bin/env.cgi"},
      {"DOCUMENT_ROOT", "/srv/www"},
      {"HTTP_HOST", "h:8080"},
      {"HTTP_X_FOO_BAR", "1"},
      {"HTTP_USER_AGENT", "a|b>c&d"},
      {"CONTENT_TYPE", "text/plain"},
      {"QUERY_STRING", ""},
      {"CONTENT_LENGTH", "0"},
      {"REMOTE_HOST", "127.0.0.1"},
      {"REMOTE_ADDR", "127.0.0.1"},
      {"REMOTE_PORT", "40000"},
      {"SCRIPT_NAME", "/cgi-bin/env.cgi"},
      {"SCRIPT_FILENAME", "/srv/www/cgi-bin/env.cgi"},
      {"PATH_INFO", "/a/b"},
      {"PATH_TRANSLATED", "/srv/www/a/b"},
  };
  std::vector<std::string> entries;
  for (const auto& [name, value] : expected) entries.push_back(std::string(name) + "=" + value);
  EXPECT_EQ(block.entries(), entries) << "every variable, in order, and nothing else";
  // The exact comparison already rules these out; looking them up by name tells which rule broke.
  for (const char* absent : {"HTTP_CONTENT_TYPE", "HTTP_IF_MODIFIED_SINCE", "HTTP_PROXY_CONNECTION",
                             "HTTP_PROXY", "HTTP_X_EMPTY", "REDIRECT_STATUS", "SERVER_CONFIG"}) {
    EXPECT_FALSE(Variable(block, absent)) << absent;
  }

  // A batch file's values lose '|', '>' and '&'; an error document tells its status; a user of
  // Basic authentication in the log prefix is the REMOTE_USER.
  v.extension = "BAT";
  // The other fields of v keep their values from the first block, so what differs in the second
  // comes from the fields set here. The upper-case "BAT" also shows that the letter case of the
  // extension does not matter.
  v.query = "a|b>c&d";
  v.redirectStatus = 404;
  v.serverConfig = "test";
  v.logPrefix = "127.0.0.1 - alice [01/Jan/2001:00:00:00 +0000] ";
  const win32::EnvironmentBlock batch = dynamic::BuildCgiEnvironment(v, base);
  // Each of the three characters turns into a blank instead of vanishing, so the seven characters
  // of "a|b>c&d" stay seven.
  EXPECT_EQ(Variable(batch, "QUERY_STRING"), "a b c d");
  EXPECT_EQ(Variable(batch, "HTTP_USER_AGENT"), "a b c d");
  EXPECT_EQ(Variable(batch, "REDIRECT_STATUS"), "404");
  EXPECT_EQ(Variable(batch, "SERVER_CONFIG"), "test");
  EXPECT_EQ(Variable(batch, "AUTH_TYPE"), "Basic");
  EXPECT_EQ(Variable(batch, "REMOTE_USER"), "alice");
}

TEST(CgiEnvironmentTest, PhpGetsBasicCredentialsOthersDoNot) {
  // The decoded text is split at its first ':', so "u:p:q" gives the user "u" and the password
  // "p:q". Without a ':' the whole text is the user, and the password variables exist but are
  // empty. The second case also has two blanks after the scheme.
  struct Case {
    const char* authorization;  // "Basic " + Base64
    const char* user;
    const char* password;
  } cases[] = {{"Basic dXNlcjpzZWNyZXQ=", "user", "secret"},  // user:secret
               {"Basic  dXNlcg==", "user", ""},               // user, no ':'
               {"Basic dTpwOnE=", "u", "p:q"}};               // u:p:q
  for (const Case& c : cases) {
    CgiVariables v;
    v.phpAuth = true;
    v.authorization = c.authorization;
    const win32::EnvironmentBlock block = dynamic::BuildCgiEnvironment(v, {});
    EXPECT_EQ(Variable(block, "PHP_AUTH_TYPE"), "Basic") << c.authorization;
    EXPECT_EQ(Variable(block, "PHP_AUTH_USER"), c.user) << c.authorization;
    EXPECT_EQ(Variable(block, "AUTH_USER"), c.user) << c.authorization;
    EXPECT_EQ(Variable(block, "PHP_AUTH_PW"), c.password) << c.authorization;
    EXPECT_EQ(Variable(block, "AUTH_PASSWORD"), c.password) << c.authorization;
  }
  // The same credentials with phpAuth left at its default: they must not show up under either kind
  // of name.
  CgiVariables other;
  other.authorization = cases[0].authorization;
  const win32::EnvironmentBlock block = dynamic::BuildCgiEnvironment(other, {});
  EXPECT_FALSE(Variable(block, "PHP_AUTH_USER"));
  EXPECT_FALSE(Variable(block, "AUTH_PASSWORD"));
}

TEST(CgiEnvironmentTest, TheServersOwnEnvironmentNeverPassesForARequests) {
  // The variables go into the test process itself, because that is the environment
  // CgiBaseEnvironment starts from.
  ASSERT_TRUE(SetEnvironmentVariable("QUERY_STRING", "from-the-server"));
  ASSERT_TRUE(SetEnvironmentVariable("PERLXS", "PerlIS"));
  ASSERT_TRUE(SetEnvironmentVariable("VONDREL_TEST_KEPT", "1"));
  const win32::EnvironmentBlock base = dynamic::CgiBaseEnvironment();
  EXPECT_FALSE(base.Get("QUERY_STRING"));
  EXPECT_FALSE(base.Get("PERLXS"));
  // An unrelated variable comes through, so the base is a filtered environment and not an empty
  // one.
  EXPECT_EQ(base.Get("VONDREL_TEST_KEPT"), "1");
  // A null value removes a variable; otherwise later tests in the same process would inherit
  // these.
  SetEnvironmentVariable("QUERY_STRING", nullptr);
  SetEnvironmentVariable("PERLXS", nullptr);
  SetEnvironmentVariable("VONDREL_TEST_KEPT", nullptr);
}

TEST(CgiTempFilesTest, NamesCarryTheSlotAndAProfileOtherThanDefault) {
  const dynamic::CgiTempNames plain = dynamic::MakeCgiTempNames("/t", "default", 3);
  EXPECT_EQ(plain.input, "/t/stdin.3");
  EXPECT_EQ(plain.written, "/t/1.3");
  EXPECT_EQ(plain.output, "/t/stdout.3");
  EXPECT_EQ(plain.reading, "/t/.cgitmp.3");
  // The profile name goes in front of the file name, but after the dot in ".test.cgitmp.3", so
  // that name still begins with a dot. Two profiles can use slot 3 in one folder without sharing a
  // file.
  const dynamic::CgiTempNames test = dynamic::MakeCgiTempNames("/t", "test", 3);
  EXPECT_EQ(test.input, "/t/test.stdin.3");
  EXPECT_EQ(test.written, "/t/test.1.3");
  EXPECT_EQ(test.output, "/t/test.stdout.3");
  EXPECT_EQ(test.reading, "/t/.test.cgitmp.3");
}

// What a run's names hold before it goes at its start and again at its end; a private folder
// removed since it was last seen is made again by the next run.
class CgiTempFilesSandboxTest : public testsupport::SandboxedTest {};

TEST_F(CgiTempFilesSandboxTest, LeftoversGoAndARemovedFolderIsMadeAgain) {
  const std::optional<std::string> folder = dynamic::GetCgiTempDir();
  ASSERT_TRUE(folder);
  const dynamic::CgiTempNames names = dynamic::MakeCgiTempNames(*folder, "default", 7);
  // All five names of a run are checked, the error file included, which the test of the plain
  // names leaves out.
  const std::vector<std::string> all = {names.input, names.written, names.output, names.reading,
                                        names.errors};
  // One file that still exists is enough for false; INVALID_FILE_ATTRIBUTES is the answer for a
  // path that is not there.
  auto absent = [&] {
    for (const std::string& name : all) {
      if (GetFileAttributes(name.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    }
    return true;
  };
  for (const std::string& name : all) testsupport::WriteFile(name, "left");
  {
    // The constructor clears leftovers and the destructor clears the run's own files, so the inner
    // block marks the length of one run.
    dynamic::CgiTempFiles files(names);
    EXPECT_TRUE(absent()) << "what an earlier run left is gone before the run";
    for (const std::string& name : all) testsupport::WriteFile(name, "made");
  }
  EXPECT_TRUE(absent()) << "what the run made is gone after it";

  // RemoveDirectory refuses a folder that still holds something, so its success also shows that
  // the run left no other file.
  ASSERT_TRUE(RemoveDirectory(folder->c_str()));
  // The path must come out the same as before, because names was built from the first answer.
  EXPECT_EQ(dynamic::GetCgiTempDir(), folder);
  {
    dynamic::CgiTempFiles files(names);
    EXPECT_EQ(GetFileAttributes(folder->c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  }
}

TEST(CgiCommandTest, QueryWordsAreArgumentsAsTheyStand) {
  // '+', '|' and '&' part the words, and empty words between or before them are dropped. Quotes,
  // backquotes, ';' and "$(" are plain characters of a word, since no shell reads them.
  struct Case {
    std::string query;
    std::vector<std::string> arguments;
  } cases[] = {
      {"a+b|c", {"a", "b", "c"}},
      {"x;touch+/tmp/PWN", {"x;touch", "/tmp/PWN"}},
      {"`id`+$(id)+'q'+\"d\"+-e+../..", {"`id`", "$(id)", "'q'", "\"d\"", "-e", "../.."}},
      {"&lead++two", {"lead", "two"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dynamic::QueryArguments(c.query, 10), c.arguments) << c.query;
  // The command with a blank and the arguments stays within 1022 characters.
  const std::string longQuery(3000, 'q');
  // The second argument is the length of the command so far: 100 characters and one blank leave
  // 1022 - 100 - 1 = 921 for the word.
  const std::vector<std::string> cut = dynamic::QueryArguments(longQuery, 100);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].size(), 1022u - 100 - 1);
  // A '|' that is the second byte of a Shift_JIS character stays (on a Japanese system).
  if (cp932::AnsiIsCp932()) {
    // The first 0x7C follows the lead byte 0x83 and belongs to its character; the second one
    // stands alone and parts the words.
    EXPECT_EQ(dynamic::QueryArguments("\x83\x7c|x", 10), (std::vector<std::string>{"\x83\x7c", "x"}));
  }
}

TEST(CgiCommandTest, ProgramWordsAndTheCommandsText) {
  EXPECT_EQ(dynamic::SplitProgramWords("php-cgi -d cgi.force_redirect=0"),
            (std::vector<std::string>{"php-cgi", "-d", "cgi.force_redirect=0"}));
  // Quotes keep a path with a blank in one word and are then removed; the two blanks before "-q"
  // give no empty word.
  EXPECT_EQ(dynamic::SplitProgramWords("\"/opt/my php/php-cgi\"  -q"),
            (std::vector<std::string>{"/opt/my php/php-cgi", "-q"}));
  dynamic::CgiCommand command;
  command.interpreter = {"perl"};
  command.script = "/srv/my docs/cgi-bin/a.pl";
  command.arguments = {"x", "y"};
  // Argv keeps the script as one element without quotes, while Text puts quotes round it because
  // it holds a blank.
  EXPECT_EQ(command.Argv(), (std::vector<std::string>{"perl", "/srv/my docs/cgi-bin/a.pl", "x", "y"}));
  EXPECT_EQ(command.Text(), "perl \"/srv/my docs/cgi-bin/a.pl\" x y");
}

class ScriptTypeTest : public testsupport::SandboxedTest {};

TEST_F(ScriptTypeTest, ExecutablesRunThemselvesAndShebangsNameTheirInterpreter) {
  using dynamic::kProgCheckExe;
  using dynamic::kProgShebang;
  // The literal is in two parts because 'E' is a hexadecimal digit and would be taken into the
  // escape "\x7f".
  testsupport::WriteFile(Path("elf"), std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0'));
  // The length is given because the bytes hold a NUL, at which a plain literal would end.
  testsupport::WriteFile(Path("mz"), std::string("MZ\x90\x00\x03\x00", 6));
  // Blanks after "#!" and the CR before the line feed must not end up in a word of the
  // interpreter.
  testsupport::WriteFile(Path("py"), "#!  /usr/bin/python3 -u -X dev\r\nprint()\n");
  testsupport::WriteFile(Path("perlis"), "#!C:/Perl/bin/PerlIS.dll\n");
  testsupport::WriteFile(Path("tiny"), "#!");
  EXPECT_TRUE(dynamic::CheckScriptType(Path("elf"), kProgCheckExe).executable);
  EXPECT_TRUE(dynamic::CheckScriptType(Path("mz"), kProgCheckExe).executable);
  // The second argument selects the checks, so an ELF file passes unnoticed when only the shebang
  // check is asked for.
  EXPECT_FALSE(dynamic::CheckScriptType(Path("elf"), kProgShebang).executable) << "needs 0x10";
  EXPECT_EQ(dynamic::CheckScriptType(Path("py"), kProgShebang).interpreter,
            (std::vector<std::string>{"/usr/bin/python3", "-u", "-X", "dev"}));
  EXPECT_TRUE(dynamic::CheckScriptType(Path("py"), kProgCheckExe).interpreter.empty()) << "needs 8";
  EXPECT_TRUE(dynamic::CheckScriptType(Path("tiny"), kProgShebang).interpreter.empty());
  // A file that cannot be read gives an empty interpreter, the same result as a script that names
  // none.
  EXPECT_TRUE(dynamic::CheckScriptType(Path("missing"), kProgShebang | kProgCheckExe).interpreter.empty());
  EXPECT_TRUE(dynamic::IsPerlIsShebang(Path("perlis")));
  EXPECT_FALSE(dynamic::IsPerlIsShebang(Path("py")));
}

TEST(CgiConsoleTest, ScreenRowsAndTheTextOfAnEmptyOutput) {
  // In the second row the CR goes back to column 0, where 'X' replaces 'a' and 'b' stays. The tab
  // then moves from column 1 to column 8 without wiping anything, and 't' lands there: 9
  // characters and 71 blanks make 80.
  const std::vector<std::string> screen = dynamic::ConsoleScreen("oops\nab\rX\tt\n\nlater\n");
  EXPECT_EQ(screen[0], "oops" + std::string(76, ' '));
  EXPECT_EQ(screen[1], "Xb      t" + std::string(71, ' '));
  // Blanks are joined into one even across rows, the empty row included, and one remains at the
  // end. An empty screen therefore gives " " further down, not "".
  EXPECT_EQ(dynamic::ConsoleText(screen), "oops Xb t later ");
  // 85 characters fill the 80 columns of the first row, and 5 go on to the next.
  const std::vector<std::string> wrapped = dynamic::ConsoleScreen(std::string(85, 'w'));
  EXPECT_EQ(wrapped[1], std::string(5, 'w') + std::string(75, ' '));
  std::string many;
  // Thirty rows on a screen of 25: the first ones are kept and the rest is dropped, so the last
  // row shows "row 24" and not "row 29".
  for (int i = 0; i < 30; ++i) many += "row " + std::to_string(i) + "\n";
  const std::vector<std::string> full = dynamic::ConsoleScreen(many);
  ASSERT_EQ(full.size(), 25u);
  EXPECT_EQ(full[24].substr(0, 6), "row 24");
  EXPECT_EQ(dynamic::ConsoleText(dynamic::ConsoleScreen("")), " ");
}

TEST(CgiOutputTest, LocationsAreMadeAbsoluteAgainstTheRequest) {
  struct Case {
    std::string value, host, url, expected;
  } cases[] = {
      {"/x/y", "h:81", "/a/b/c.cgi", "http://h:81/x/y"},
      {"../z", "h", "/a/b/c.cgi", "http://h/a/z"},
      {"./z", "h", "/a/b/c.cgi", "http://h/a/b/z"},
      {"z?q=1", "h", "/a/b/c.cgi", "http://h/a/b/z?q=1"},
      {"../../../z", "h", "/a/b/c.cgi", "http://h/z"},
      {"http://other/x", "h", "/a/b/c.cgi", "http://other/x"},
      {"/x/y", "", "/a/b/c.cgi", "/x/y"},
  };
  for (const Case& c : cases) {
    std::string output = "Location: " + c.value + "\r\nContent-Type: text/html\r\n\r\nbody";
    // 10 is the length of "Location: ", the place where the value begins. Relative values start
    // from the folder of the URL: "../z" from /a/b/ gives /a/z, and a surplus ".." stops at the
    // root.
    const std::size_t grown = dynamic::ProcLocation(output, 10, c.host, c.url);
    EXPECT_EQ(output, "Location: " + c.expected + "\r\nContent-Type: text/html\r\n\r\nbody") << c.value;
    EXPECT_EQ(grown, c.expected.size() - c.value.size()) << c.value;
  }
}

TEST(CgiOutputTest, HeaderLinesOfAnOutput) {
  std::string out = "Content-type: text/plain\nStatus:\t 404 Gone\r\nX: y\n\nbody";
  const std::vector<server::HeaderValue> headers = dynamic::OutputHeaders(out);
  const server::HeaderValue* status = dynamic::FindOutputHeader(headers, "status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(dynamic::OutputHeaderValue(out, *status, 255), "404 Gone");
  EXPECT_EQ(dynamic::OutputHeaderValue(out, *status, 3), "404");
  // The 19 counts the whole line: 7 for "Status:", 2 blanks, 8 for "404 Gone" and 2 for CR LF.
  EXPECT_EQ(dynamic::RemoveOutputHeader(out, "status"), 19u);
  EXPECT_EQ(out, "Content-type: text/plain\nX: y\n\nbody");
  EXPECT_EQ(dynamic::RemoveOutputHeader(out, "status"), 0u);
  EXPECT_EQ(dynamic::RemoveFirstLine(out), 25u);

  for (std::string lone : {"\n", "\r\n", "\r\r\n"}) {
    std::string text = lone;
    EXPECT_TRUE(dynamic::RepeatLoneBlankLine(text));
    EXPECT_EQ(text, lone + lone);
  }
  // An empty text, two blank lines and a blank line followed by a body are no lone blank line and
  // must stay unchanged.
  for (std::string other : {"", "\n\n", "x\n", "\nbody"}) {
    std::string text = other;
    EXPECT_FALSE(dynamic::RepeatLoneBlankLine(text)) << other;
    EXPECT_EQ(text, other);
  }
}

// Settings holding the association rows.
struct Rows {
  shell::Settings s;
  Rows(std::vector<std::string> names, std::vector<std::string> programs, std::vector<DWORD> attrs) {
    // The count is taken before names is moved away. The three vectors run in parallel, one
    // element a row.
    s.ProgsCount = static_cast<DWORD>(names.size());
    s.ProgsNames = std::move(names);
    s.ProgsPrograms = std::move(programs);
    s.ProgsAttrs = std::move(attrs);
  }
};

TEST(ProgAssociationsTest, WholeEntriesForTheHandlerSubstringsForTheCommand) {
  // By the results below, attribute 0 switches a row off, 1 runs it under a CGI alias only, and 3
  // runs it elsewhere too.
  Rows rows({".plx,.pl", ".pl,.cgi", ".php", ".sh"}, {"perlx", "perl", "php-cgi", "sh"}, {3, 1, 0, 3});
  const shell::Settings& s = rows.s;
  EXPECT_TRUE(dynamic::IsProgExtension(s, "pl"));
  EXPECT_TRUE(dynamic::IsProgExtension(s, "plx"));
  EXPECT_FALSE(dynamic::IsProgExtension(s, "php")) << "row disabled";
  EXPECT_FALSE(dynamic::IsProgExtension(s, "p"));
  EXPECT_EQ(dynamic::FindProgIndex(s, "pl"), 0);
  // The handler's row: the first occurrence of ".pl" in the first row is ".plx" (not an entry),
  // so that row does not run .pl; the second does, under a CGI alias only.
  EXPECT_EQ(dynamic::FindProgRow(s, "pl", true), 1);
  EXPECT_EQ(dynamic::FindProgRow(s, "pl", false), std::nullopt);
  EXPECT_EQ(dynamic::FindProgRow(s, "sh x", false), 3) << "cut at the first blank";
  EXPECT_EQ(dynamic::FindProgRow(s, "php", true), std::nullopt);
  // The command's row: ".p" stands in ".plx,.pl".
  ASSERT_TRUE(dynamic::FindAssociationFor(s, "p"));
  // "p" is refused as a whole entry by IsProgExtension above but is found here as part of a row,
  // and the first such row wins.
  EXPECT_EQ(dynamic::FindAssociationFor(s, "p")->program, "perlx");
  EXPECT_EQ(dynamic::FindAssociationFor(s, "cgi")->program, "perl");
  EXPECT_FALSE(dynamic::FindAssociationFor(s, "exe"));
  EXPECT_TRUE((dynamic::ProgRow{0, ".exe", "--self--", 3}).RunsItself());
}

}  // namespace

TEST(CgiHeaderLinesTest, StatusCodesAndLinesSplitAtLineFeeds) {
  // A bare code gets its reason when one is known ("404"), otherwise it stays bare ("599"). A code
  // that is not exactly three digits, or lies outside 100 to 599, gives no status.
  struct Case {
    const char* value;
    const char* status;  // nullptr: no status
  } cases[] = {
      {"404", "404 Not Found"}, {"404 Gone", "404 Gone"}, {"200\t", "200 OK"}, {"100", "100 Continue"},
      {"599", "599"},           {"299 ", "299"},          {"banana", nullptr},  {"40", nullptr},
      {"4044", nullptr},        {"099 x", nullptr},       {"600 x", nullptr},   {"", nullptr},
      {"20x OK", nullptr},      {"-200", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> status = dynamic::ProgramStatus(c.value);
    EXPECT_EQ(status.has_value(), c.status != nullptr) << c.value;
    // The guard keeps a case with the wrong outcome from reading an empty optional or a null text;
    // the check above has already reported it.
    if (status && c.status != nullptr) {
      EXPECT_EQ(*status, c.status) << c.value;
    }
  }
  std::vector<std::string> dropped;
  // Lines end at line feeds only. "C: x\rSet-Cookie: y" is therefore one line, and it is dropped
  // whole instead of becoming two headers. CRs at the end of a line are taken off, so "D: 4\r\r\n"
  // stays as a header.
  EXPECT_EQ(dynamic::CleanHeaderBlock("A: 1\nB: 2\r\nC: x\rSet-Cookie: y\r\nD: 4\r\r\n\n", &dropped),
            "A: 1\r\nB: 2\r\nD: 4\r\n\r\n");
  EXPECT_EQ(dropped, (std::vector<std::string>{"C: x\rSet-Cookie: y"}));
  EXPECT_EQ(dynamic::CleanHeaderBlock("\n\r", nullptr), "\r\n\r\n") << "a body start of LF CR";
}
