// The access checks: address patterns and the IP rules, Basic authentication against realms,
// users and groups (also from several threads at once), and the per-client download limit
// against a running server whose test handler holds downloads open.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_answer.h"
#include "http_text/extension.h"
#include "raw_peer.h"
#include "server/access_control.h"
#include "server/basic_auth.h"
#include "server/busy_limit.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/server_logs.h"
#include "server_fixture.h"
#include "shell/auth_rows.h"

namespace server {
namespace {

// ---- Address patterns ----------------------------------------------------------------------------

TEST(AddressPattern, CidrMaskAndRangeFormsAdmitTheSameClients) {
  const char* forms[] = {"192.168.0.0/16", "192.168.0.0/255.255.0.0", "192.168.0.0-192.168.255.255",
                         "192.168.77.1/16", " 192.168.0.0 - 192.168.255.255 "};
  // The clients sit on both edges of the range and just beyond them. An empty or three-part
  // address is inside no range.
  struct Client {
    const char* address;
    bool inside;
  } clients[] = {{"192.168.0.0", true},  {"192.168.255.255", true}, {"192.168.10.20", true},
                 {"192.167.255.255", false}, {"192.169.0.0", false}, {"10.0.0.1", false},
                 {"", false}, {"192.168.1", false}};
  for (const char* form : forms) {
    for (const Client& c : clients) {
      EXPECT_EQ(MatchAddressPattern(form, c.address, ""), c.inside) << form << " " << c.address;
    }
  }
}

TEST(AddressPattern, RangeParsing) {
  struct Row {
    const char* text;
    bool range;
    std::uint32_t first, last;
  } rows[] = {
      {"10.0.0.0/8", true, 0x0A000000, 0x0AFFFFFF},
      {"10.1.2.3/32", true, 0x0A010203, 0x0A010203},
      {"10.1.2.3/99", true, 0x0A010203, 0x0A010203},  // counts over 32 are 32
      {"0.0.0.0/1", true, 0x00000000, 0x7FFFFFFF},
      {"10.0.0.5-10.0.0.9", true, 0x0A000005, 0x0A000009},
      {"10.1.2.3/0", false, 0, 0},
      {"0.0.0.0-0.0.0.0", false, 0, 0},  // a last address of 0 is no range
      {"10.0.0.1", false, 0, 0},
      {"10.0.0.1/x", false, 0, 0},
      {"*.my-isp.net", false, 0, 0},
      {"10.0.0.300-10.0.0.4", false, 0, 0},
  };
  for (const Row& row : rows) {
    std::uint32_t first = 0, last = 0;
    EXPECT_EQ(ParseAddressRange(row.text, &first, &last), row.range) << row.text;
    // The bounds are compared for real ranges alone; what they hold after a false result is not
    // part of the contract tested here.
    if (row.range) {
      EXPECT_EQ(first, row.first) << row.text;
      EXPECT_EQ(last, row.last) << row.text;
    }
  }
  std::uint32_t value = 0;
  bool over = false;
  // 240 is 0xF0, so the mask reads 0xFFFFF000. The third output tells two failures apart: three
  // parts are simply no mask and leave it false, while a part of 256 sets it.
  EXPECT_TRUE(ParseDottedMask("255.255.240.0", &value, &over));
  EXPECT_EQ(value, 0xFFFFF000u);
  EXPECT_FALSE(ParseDottedMask("255.255.0", &value, &over));
  EXPECT_FALSE(over);
  EXPECT_FALSE(ParseDottedMask("255.256.0.0", &value, &over));
  EXPECT_TRUE(over);
}

// A range or mask entry whose numbers do not parse is invalid (the caller decides what it
// matches); text that is no range, or merely no range, is a host-name pattern.
TEST(AddressPattern, UnparsedRangesAndMasksAreInvalid) {
  struct Row {
    const char* pattern;
    bool invalid;
  } rows[] = {
      {"10.0.0.0/255.256.0.0", true},    {"10.0.0.0/255.0.0.300", true},
      {"10.0.0.1-10.0.0.300", true},     {"10.0.0.1 - 10.0.0", true},
      {"192.168.0/24", true},            {"192.168.0.0/", true},
      {"10.0.0.1-10.0.0.2-10.0.0.3", true}, {"1-2", true},
      {"10.0.0.0/255.0.0.0", false},     {"10.0.0.0/0", false},  // a bit count below 1: no range
      {"0.0.0.0-0.0.0.0", false},        // a last address of 0: no range
      {"*.my-isp.net", false},           {"10.0.0.1-10.0.0.x", false},
      {"host/x", false},                 {"10.0.0.300", false},  // a dotted pattern
  };
  for (const Row& row : rows) {
    // Reset for every row, so that an earlier invalid entry cannot colour the next result.
    bool invalid = false;
    EXPECT_FALSE(MatchAddressPattern(row.pattern, "11.0.0.1", "", &invalid)) << row.pattern;
    EXPECT_EQ(invalid, row.invalid) << row.pattern;
  }
}

TEST(AddressPattern, DottedAndHostPatterns) {
  struct Row {
    const char* pattern;
    const char* address;
    const char* host;
    bool match;
  } rows[] = {
      {"10.0.0.*", "10.0.0.77", "", true},
      {"10.0.0.*", "10.0.1.5", "", false},
      {"*.*.*.*", "1.2.3.4", "", true},
      {"10.*.3.4", "10.200.3.4", "", true},
      {"10.*.3.4", "10.200.3.5", "", false},
      {"10.0.0.1*", "10.0.0.1", "", false},  // a part is '*' or a number
      {"010.0.0.1", "10.0.0.1", "", true},
      {"", "10.0.0.1", "any.host", false},
      // Host patterns: pieces between '*' in order, anywhere in the name, any letter case.
      {"*.example.com", "1.2.3.4", "www.example.com", true},
      {"*.example.com", "1.2.3.4", "www.example.com.evil.net", true},
      {"*.Example.COM", "1.2.3.4", "WWW.example.com", true},
      {"*.example.com", "1.2.3.4", "example.com", false},
      {"www*com", "1.2.3.4", "a.www.b.com", true},
      {"com*www", "1.2.3.4", "www.example.com", false},
      {"example", "1.2.3.4", "", false},
      // A host pattern with '-' is no range.
      {"*.my-isp.net", "1.2.3.4", "dsl-7.my-isp.net", true},
      {"*.my-isp.net", "255.255.255.255", "other.net", false},
      {"10.0.0.1-10.0.0.x", "10.0.0.1", "", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MatchAddressPattern(row.pattern, row.address, row.host), row.match)
        << row.pattern << " " << row.address << " " << row.host;
  }
}

// A segment goes when it is empty or exactly ".", so ".x" and ".secret" would keep their dot.
// Rules are found by path prefix, and without this step another spelling of the same path would
// slip past its rule.
TEST(RulePath, SlashRunsAndDotSegmentsCollapse) {
  EXPECT_EQ(CollapseRulePath("//a///b/./c/././d/.x"), "/a/b/c/d/.x");
  EXPECT_EQ(CollapseRulePath("/.//./secret"), "/secret");
}

// ---- IP rules ------------------------------------------------------------------------------------

class CapturedLogs : public ServerLogs {
 public:
  // Stands in for the server's logs and keeps the error lines in memory, so that a test can check
  // both their text and how many there are.
  explicit CapturedLogs(const shell::Settings& s) : ServerLogs(s) {}
  void WriteErrorLog(const char* line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// The tests fill the settings with rules through AddRule and ask through Admits, which uses the
// document rules and the captured log.
class AccessRules : public ::testing::Test {
 protected:
  void AddRule(const std::string& path, const std::string& allow, const std::string& deny,
               bool valid = true) {
    auto rule = std::make_unique<shell::IPAccs>();
    rule->Valid = valid ? 1 : 0;
    rule->Path = path;
    rule->AllowIP = allow;
    rule->DenyIP = deny;
    // The settings own the rule from here on; the local pointer is empty afterwards.
    s.IPRules.push_back(std::move(rule));
    // ACLCount has to follow the size of IPRules after every addition.
    s.ACLCount = static_cast<DWORD>(s.IPRules.size());
  }
  bool Admits(const std::string& url, const std::string& address, const std::string& host = "") {
    return FindAccessRule(s, url, address, host, false, &logs);
  }
  shell::Settings s;
  // Declared after s because its constructor takes s.
  CapturedLogs logs{s};
};

TEST_F(AccessRules, LongestValidPrefixDecidesAndNoRuleAdmits) {
  AddRule("/secret", "10.0.0.*", "");
  AddRule("/Secret/Open", "", "");
  AddRule("/secret/open/x", "1.1.1.1", "", false);  // not in force
  EXPECT_FALSE(Admits("/secret/a", "10.0.1.5"));
  EXPECT_TRUE(Admits("/secret/a", "10.0.0.5"));
  EXPECT_FALSE(Admits("/SECRETx", "10.0.1.5")) << "a plain prefix, any letter case";
  EXPECT_TRUE(Admits("/public", "10.0.1.5")) << "the default rule";
  EXPECT_TRUE(Admits("/secret/open/x", "10.0.1.5")) << "the longer rule, whose list is empty";
  // These three spellings all collapse to "/secret/a". Taken literally, "//secret" does not begin
  // with "/secret", so the default rule would admit the client.
  EXPECT_FALSE(Admits("/secret//a", "10.0.1.5"));
  EXPECT_FALSE(Admits("//secret/./a", "10.0.1.5"));
  EXPECT_FALSE(Admits("/./secret/a", "10.0.1.5"));
}

TEST_F(AccessRules, AllowedListThenDeniedList) {
  // Entries are split at commas, with blanks or a tab around them ignored.
  AddRule("/", "10.0.0.0/8, 192.168.1.*", "10.9.0.0-10.9.255.255,\t*.bad.example");
  EXPECT_TRUE(Admits("/x", "10.1.2.3"));
  EXPECT_TRUE(Admits("/x", "192.168.1.9"));
  EXPECT_FALSE(Admits("/x", "172.16.0.1"));
  EXPECT_FALSE(Admits("/x", "10.9.1.1"));
  EXPECT_FALSE(Admits("/x", "10.1.2.3", "host.BAD.example"));
  EXPECT_FALSE(Admits("/x", "10.1.2.3", "host.bad.example.org")) << "unanchored";
  EXPECT_TRUE(Admits("/x", "10.1.2.3", "host.good.example"));
  // Well-formed entries that merely fail to match write no warning.
  EXPECT_TRUE(logs.lines.empty());
}

// A typo never opens a rule: an invalid entry admits nobody from an allowed list and refuses
// everybody from a denied list, and the error log says which.
TEST_F(AccessRules, AnInvalidEntryAdmitsNobodyAndDeniesEveryone) {
  // The mistyped mask stands first, so the second entry is reached only if an invalid one is
  // passed over and does not end the search.
  AddRule("/a", "10.0.0.0/255.0.0.300, 10.0.0.5", "");
  EXPECT_FALSE(Admits("/a/x", "10.0.0.1")) << "a mask part over 255 must not open the rule";
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0], "Warning: Invalid address range or mask in an access rule "
                           "(matches nothing): 10.0.0.0/255.0.0.300\r\n");
  EXPECT_TRUE(Admits("/a/x", "10.0.0.5")) << "the other entries still admit";
  AddRule("/b", "", "10.0.0.2, 10.9.0.1-10.9.0.256");
  // Drops the lines the checks on /a left behind, so the count below belongs to /b.
  logs.lines.clear();
  EXPECT_FALSE(Admits("/b/x", "10.0.0.1")) << "the typo of a denied list denies everyone";
  EXPECT_FALSE(Admits("/b/x", "10.0.0.2"));
  EXPECT_TRUE(Admits("/public", "10.0.0.1")) << "only for its rule";
  ASSERT_EQ(logs.lines.size(), 1u) << "a client the first entry denies never reaches the typo";
  EXPECT_EQ(logs.lines[0], "Warning: Invalid address range or mask in an access rule "
                           "(denies everyone): 10.9.0.1-10.9.0.256\r\n");
  AddRule("/c", "10.0.0/8", "1.2.3.4/");
  logs.lines.clear();
  EXPECT_FALSE(Admits("/c/x", "10.0.0.1"));
  ASSERT_EQ(logs.lines.size(), 1u) << "refused by the allowed list, the denied one is not read";
  AddRule("/d", "10.0.0.0/8, 10.0.0/8", "*.my-isp.net, 1.2.3.4/");
  logs.lines.clear();
  EXPECT_FALSE(Admits("/d/x", "10.0.0.1", "dsl.other.net"));
  EXPECT_EQ(logs.lines.size(), 1u) << "only the denied list's typo was read";
  // The log pointer may be null: the warning is then left out, but the decision stays the same.
  ServerLogs* none = nullptr;
  EXPECT_FALSE(FindAccessRule(s, "/b/x", "10.0.0.1", "", false, none)) << "without a log too";
}

// With the flag true, FindAccessRule takes its lists from the ProxyACL settings, again the allowed
// one first and then the denied one.
TEST_F(AccessRules, ProxyRule) {
  s.ProxyACLPath = "/";
  s.ProxyACLAllow = "127.0.0.1, 192.168.*.*";
  s.ProxyACLDeny = "192.168.5.*";
  AddRule("/", "1.1.1.1", "");  // the document rules do not apply to the proxy
  EXPECT_TRUE(FindAccessRule(s, "/", "127.0.0.1", "", true));
  EXPECT_TRUE(FindAccessRule(s, "/", "192.168.4.4", "", true));
  EXPECT_FALSE(FindAccessRule(s, "/", "192.168.5.4", "", true));
  EXPECT_FALSE(FindAccessRule(s, "/", "10.0.0.1", "", true));
  s.ProxyACLAllow.clear();
  EXPECT_TRUE(FindAccessRule(s, "/", "10.0.0.1", "", true)) << "an empty allowed list admits";
}

// ---- Basic authentication ------------------------------------------------------------------------

std::string BasicHeader(const std::string& credentials) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "Basic ";
  // Three bytes become four characters of six bits each, and '=' fills the places of missing
  // bytes. The five bytes of "dave:" give one full group and a second of two bytes, which ends in
  // a single '='.
  for (std::size_t i = 0; i < credentials.size(); i += 3) {
    // The cast to unsigned char keeps a byte over 127 from being sign-extended and setting the
    // bits above it.
    unsigned n = static_cast<unsigned char>(credentials[i]) << 16;
    if (i + 1 < credentials.size()) n |= static_cast<unsigned char>(credentials[i + 1]) << 8;
    if (i + 2 < credentials.size()) n |= static_cast<unsigned char>(credentials[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < credentials.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < credentials.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Names are compared whole and by letter case, so "ali" does not match "alice". A '*' stands for
// any run of characters, also an empty one, as "a*z" against "az" shows. In "ab*ba" the two ends
// need four characters, and "aba" has three.
TEST(NameList, PatternsAndSeparators) {
  EXPECT_TRUE(FindNameInList("bob, alice", "alice"));
  EXPECT_TRUE(FindNameInList("bob,alice\tcarol", "carol"));
  EXPECT_FALSE(FindNameInList("bob, alice", "Alice"));
  EXPECT_FALSE(FindNameInList("bob, alice", "ali"));
  EXPECT_TRUE(FindNameInList("*", "anyone"));
  EXPECT_TRUE(FindNameInList("x, dev*", "devon"));
  EXPECT_TRUE(MatchNamePattern("a*z", "az"));
  EXPECT_FALSE(MatchNamePattern("ab*ba", "aba")) << "head and tail must not overlap";
  EXPECT_TRUE(MatchNamePattern("*-ops", "web-ops"));
  EXPECT_FALSE(MatchNamePattern("*-ops", "web-opsx"));
  EXPECT_FALSE(FindNameInList("", "alice"));
}

// Holds users, a group and realms for the tests, with one connection that Check uses for every
// request of a test.
class BasicAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    // A user row joins the name and the salted hash; the second argument of HashPassword is the
    // salt. Bob's hash has blanks in front on purpose.
    s.PasswdRows = {shell::UserRow("alice", shell::HashPassword("wonder", "ab")),
                    shell::UserRow("bob", "  " + shell::HashPassword("builder", "cd")),
                    shell::UserRow("carol", shell::HashPassword("singer", "ef")),
                    shell::UserRow("dave", shell::HashPassword("diver", "gh"))};
    s.GroupRows = {"staff:bob, carol"};
    // A realm row is a mark, the realm's name, its path and the users or groups it admits, with
    // ':' between the fields. The mark '*' makes a realm count for writing methods too. The last
    // two rows lack fields and stay in the settings throughout, so every test also shows that they
    // do not disturb the others.
    s.HTPasswdRows = {" Private:/private:alice", "*Staff:/private/staff/ :staff",
                      " Open:/open:*", "*Upload:/upload:dave", " broken row", " Tiny:/t"};
  }
  // The result, the realm and whether the check let the client proceed.
  struct Outcome {
    int result;
    std::string realm;
    bool proceed;
  };
  Outcome Check(const std::string& url, const std::string& credentials, const std::string& method = "GET") {
    // 99 is no result the tests expect, so a check that leaves the result unwritten shows up.
    Outcome o{99, "", false};
    // The header is the value alone, without its name; empty credentials stand for a request that
    // sent none.
    const std::string header = credentials.empty() ? "" : BasicHeader(credentials);
    o.proceed = CheckBasicAuth(s, conn, url, method, header, &o.result, &o.realm);
    return o;
  }
  shell::Settings s;
  ClientConnection conn{s};
};

// Unlike the IP rules, a realm's path ends at a folder border: "/private" covers itself and what
// lies below it, but not "/privatex". Result 0 means accepted, -1 that no realm covers the URL,
// and 401 that credentials are wanted.
TEST_F(BasicAuth, RealmPathCoversItsFolderOnly) {
  struct Row {
    const char* url;
    int result;
    const char* realm;
  } rows[] = {
      {"/private/x", 0, "Private"},
      {"/PRIVATE/x", 0, "Private"},
      {"/private/", 0, "Private"},
      {"/private", 0, "Private"},
      {"/privatex", -1, ""},
      {"/other", -1, ""},
      {"/private/./x", 0, "Private"},
      {"//private/x", 0, "Private"},
  };
  for (const Row& row : rows) {
    Outcome o = Check(row.url, "alice:wonder");
    EXPECT_EQ(o.result, row.result) << row.url;
    EXPECT_EQ(o.realm, row.realm) << row.url;
    // The client may proceed in both cases here, accepted or outside every realm.
    EXPECT_TRUE(o.proceed) << row.url;
  }
  // Without credentials the same URL is refused. The realm's name comes back to the caller and is
  // also kept in the connection's request.
  Outcome o = Check("/private/x", "");
  EXPECT_EQ(o.result, 401);
  EXPECT_FALSE(o.proceed);
  EXPECT_EQ(o.realm, "Private");
  EXPECT_EQ(conn.request.AuthRealm, "Private");
  EXPECT_EQ(Check("/private/./x", "").result, 401);
  EXPECT_EQ(Check("/private/././x", "").result, 401);
}

// For "/private/staff/a" both Private and Staff match, and the longer path decides alone: alice is
// in the list of Private but is refused, while bob gets in as a member of the group "staff". A
// user needs both a place in the list and a password row, which is why "*" does not help eve.
TEST_F(BasicAuth, CredentialsListsAndGroups) {
  struct Row {
    const char* url;
    const char* credentials;
    int result;
  } rows[] = {
      {"/private/x", "alice:wonder", 0},
      {"/private/x", "alice:wrong", 401},
      {"/private/x", "alice:wonderXX", 401},
      {"/private/x", "bob:builder", 401},         // not in the realm's list
      {"/private/x", "alicewonder", 401},         // no ':'
      {"/private/staff/a", "bob:builder", 0},     // the longer realm, through the group
      {"/private/staff/a", "carol:singer", 0},
      {"/private/staff/a", "alice:wonder", 401},  // not a member
      {"/open/x", "dave:diver", 0},               // "*" admits every user with a row
      {"/open/x", "eve:anything", 401},           // ... who has a row
      {"/open/x", "bob:builder", 0},              // blanks before the hash
      {"/open/x", "dave:", 401},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Check(row.url, row.credentials).result, row.result) << row.url << " " << row.credentials;
  }
  int result = 0;
  std::string realm;
  // Another scheme than Basic is refused, although the realm would admit every user with a row.
  EXPECT_FALSE(CheckBasicAuth(s, conn, "/open/x", "GET", "Digest YWxpY2U6d29uZGVy", &result, &realm));
  EXPECT_EQ(result, 401);
  // substr(6) cuts off the "Basic " that BasicHeader puts in front, leaving the bare Base64 text
  // to follow a blank and a tab.
  EXPECT_TRUE(CheckBasicAuth(s, conn, "/open/x", "GET", "xBasic \t" + BasicHeader("dave:diver").substr(6),
                             &result, &realm));
  EXPECT_EQ(result, 0);
}

// "/private/x" lies in an unmarked realm, so a PUT finds no realm there and gets -1, while under
// "/private/staff" the marked realm still asks for credentials. POST does not count as a writing
// method and meets Private as a GET does.
TEST_F(BasicAuth, WritingMethodsUseOnlyMarkedRealms) {
  // PUT, DELETE and MOVE (and any method beginning so) skip the ' ' realms.
  for (const char* method : {"PUT", "DELETE", "MOVE", "MKCOL"}) {
    EXPECT_EQ(Check("/private/x", "", method).result, -1) << method;
    EXPECT_EQ(Check("/private/staff/x", "", method).result, 401) << method;
    EXPECT_EQ(Check("/private/staff/x", "bob:builder", method).result, 0) << method;
    EXPECT_EQ(Check("/upload/f", "dave:diver", method).result, 0) << method;
  }
  EXPECT_EQ(Check("/private/x", "", "POST").result, 401);
  EXPECT_EQ(Check("/private/x", "", "GET").result, 401);
}

// After a successful login the name replaces the second '-' of the prefix. A wrong password leaves
// the prefix as it was, so a name that was merely claimed does not reach the log.
TEST_F(BasicAuth, UserNameGoesIntoTheLogPrefix) {
  conn.link.LogPrefix = "127.0.0.1 - - [01/Jan/2026:10:00:00 +0900] ";
  Check("/private/x", "alice:wrong");
  EXPECT_EQ(conn.link.LogPrefix, "127.0.0.1 - - [01/Jan/2026:10:00:00 +0900] ");
  Check("/private/x", "alice:wonder");
  EXPECT_EQ(conn.link.LogPrefix, "127.0.0.1 - alice [01/Jan/2026:10:00:00 +0900] ");
}

// Eight threads log in at once with shared settings and a connection each. State shared between
// the checks, such as a common buffer for the hash or the name, would let one user's password pass
// for another's or put the wrong name in a log prefix.
TEST_F(BasicAuth, ConcurrentLoginsNeverCross) {
  const std::vector<std::pair<std::string, std::string>> users = {
      {"u0", "pass0"}, {"u1", "pass1"}, {"u2", "pass2"}, {"u3", "pass3"},
      {"u4", "pass4"}, {"u5", "pass5"}, {"u6", "pass6"}, {"u7", "pass7"}};
  // The rows are replaced before any thread starts; from then on the threads only read the
  // settings.
  s.PasswdRows.clear();
  const char* salts[] = {"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8"};
  for (std::size_t i = 0; i < users.size(); ++i) {
    s.PasswdRows.push_back(shell::UserRow(users[i].first, shell::HashPassword(users[i].second, salts[i])));
  }
  // Each thread counts in its own element, so no lock is needed, and the totals are read after the
  // joins.
  std::vector<int> failures(users.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < users.size(); ++i) {
    threads.emplace_back([&, i] {
      ClientConnection own(s);
      const std::string right = BasicHeader(users[i].first + ":" + users[i].second);
      // The wrong password is the right one of the next user, with u7 taking that of u0, since a
      // mix-up between threads would most likely accept just this one.
      const std::string wrong = BasicHeader(users[i].first + ":" + users[(i + 1) % users.size()].second);
      for (int round = 0; round < 40; ++round) {
        // A successful login writes the name into the prefix, so every round has to start from the
        // blank form.
        own.link.LogPrefix = "h - - [";
        int result = 0;
        std::string realm;
        if (!CheckBasicAuth(s, own, "/open/f", "GET", right, &result, &realm) || result != 0 ||
            own.link.LogPrefix != "h - " + users[i].first + " [") {
          ++failures[i];
        }
        if (CheckBasicAuth(s, own, "/open/f", "GET", wrong, &result, &realm) || result != 401) ++failures[i];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < users.size(); ++i) EXPECT_EQ(failures[i], 0) << users[i].first;
}

// ---- The busy limit ------------------------------------------------------------------------------

// A handler that runs the busy check for every request and answers "busy" or "ok"; a GET that
// is not busy is held open until Release, so it keeps counting as a running download.
class HoldingHandler {
 public:
  // The returned function keeps a pointer to this object, which therefore has to outlive the
  // server's use of it.
  RequestHandler Handler() {
    return [this](httpWindow& window, int slot, int) {
      ClientConnection& c = *window.conn[slot];
      // The text is built from the byte count, so it does not depend on a terminating zero in the
      // buffer.
      const std::string text(c.buffer.IncomingDataBuffer,
                             static_cast<std::size_t>(c.buffer.BytesInBuffer));
      // For "GET /big.zip HTTP/1.0" the blanks are at 3 and 12, so the URL starts at 4 and has 12
      // - 3 - 1 = 8 characters.
      const std::size_t blank = text.find(' ');
      const std::string method = text.substr(0, blank);
      const std::string url = text.substr(blank + 1, text.find(' ', blank + 1) - blank - 1);
      const bool busy = CheckBusyLimit(window, slot, url, http_text::GetUrlExtension(url));
      if (!busy && method == "GET") {
        std::unique_lock<std::mutex> hold(lock_);
        // Counted under the lock and announced at once, so AwaitHeld wakes when the request has
        // passed its busy check and is being held.
        ++held_;
        changed_.notify_all();
        // The wait gives up the lock while it sleeps; otherwise neither a second request nor
        // Release could get in.
        changed_.wait(hold, [this] { return released_; });
        --held_;
      }
      const std::string body = busy ? "busy" : "ok";
      // The body goes out even for a HEAD, because Ask reads the verdict from it.
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      window.SendAll(c.link.Socket, answer.data(), static_cast<int>(answer.size()), 0);
      return -1;
    };
  }
  // Waits (at most 10 s, a safety net) until n requests are held.
  bool AwaitHeld(int n) {
    std::unique_lock<std::mutex> hold(lock_);
    // Waits for exactly n, which also serves to wait for the count to fall back to 0. False means
    // the time ran out.
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return held_ == n; });
  }
  // With true the waiting requests go on and later ones pass without stopping, until a call with
  // false closes the gate again.
  void Release(bool released) {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = released;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

class BusyLimit : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    port_ = servertest::FreePort();
    std::filesystem::create_directories(Path("root"));
    // The files of 3000 bytes are large enough for a SimultaneousMinSize of 2 and the one of 1000
    // bytes is not, so the setting does not count in single bytes.
    testsupport::WriteFile(Path("root/big.zip"), std::string(3000, 'z'));
    testsupport::WriteFile(Path("root/big2.zip"), std::string(3000, 'z'));
    // A file of its own, because a URL without a file is not limited: on a file system that tells
    // letter case apart, "/BIG.zip" would otherwise be answered "ok".
    testsupport::WriteFile(Path("root/BIG.zip"), std::string(3000, 'z'));
    testsupport::WriteFile(Path("root/big.txt"), std::string(3000, 't'));
    testsupport::WriteFile(Path("root/small.zip"), std::string(1000, 's'));
    SetRequestHandler(handler_.Handler());
  }
  // Builds the change of settings that Restart applies. With sameFile only downloads of the
  // requested URL count towards the limit, otherwise the client's other connections do too.
  std::function<void(shell::Settings&)> Limit(bool sameFile) {
    return [this, sameFile](shell::Settings& s) {
      s.HTTPServer = 1;
      s.ServerPort = port_;
      // Leaves room for the three held downloads and a probe beside them.
      s.MAX_THREAD = 8;
      s.DocumentRoot = Path("root");
      s.SimultaneousControl = 1;
      s.SimultaneousFile = sameFile ? 1 : 0;
      s.SimultaneousMax = 3;
      s.SimultaneousExtension = "zip, LZH, pdf";
      s.SimultaneousMinSize = 2;
    };
  }
  std::string Ask(const std::string& method, const std::string& url) {
    servertest::RawClient client(port_);
    EXPECT_TRUE(client.Send(method + " " + url + " HTTP/1.0\r\n\r\n"));
    std::string all;
    EXPECT_TRUE(client.ReadUntilClosed(&all, 5000));
    // The 4 skips the CRLF CRLF itself, so what is left is the body, "busy" or "ok".
    return all.substr(all.find("\r\n\r\n") + 4);
  }
  // Three held downloads of /big.zip, `probe` while they run, then their end.
  void WithThreeDownloads(const std::function<void()>& probe) {
    // The previous call ended with the gate open, so it has to be closed before new downloads can
    // be held.
    handler_.Release(false);
    // A failed step must not leave connection threads held, or the stop would wait for them.
    struct ReleaseOnExit {
      HoldingHandler& handler;
      ~ReleaseOnExit() { handler.Release(true); }
    } releaseOnExit{handler_};
    std::vector<std::unique_ptr<servertest::RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
      clients.push_back(std::make_unique<servertest::RawClient>(port_));
      ASSERT_TRUE(clients.back()->Send("GET /big.zip HTTP/1.0\r\n\r\n"));
      // Waiting after each request makes the order certain: the third one is checked while exactly
      // two are running and must still be let through.
      ASSERT_TRUE(handler_.AwaitHeld(i + 1));
    }
    probe();
    // The answers are sent after the release, so reading from the clients any earlier would run
    // into the timeout.
    handler_.Release(true);
    for (auto& client : clients) {
      std::string all;
      EXPECT_TRUE(client->ReadUntilClosed(&all, 5000));
      EXPECT_TRUE(all.ends_with("\r\n\r\nok")) << all;
    }
    // Returns once the handler holds nothing more, so the next step does not start among leftovers
    // of this one.
    ASSERT_TRUE(handler_.AwaitHeld(0));
  }
  std::uint16_t port_ = 0;
  HoldingHandler handler_;
};

// The probes are HEAD requests because the handler holds a GET that is not busy; a GET probe
// answered "ok" would wait for a release that comes only after the probe.
TEST_F(BusyLimit, FourthDownloadFromOneClientIsBusy) {
  RunServer([&](servertest::Session& session) {
    session.Restart(Limit(false));
    WithThreeDownloads([&] {
      EXPECT_EQ(Ask("HEAD", "/big.zip"), "busy");
      EXPECT_EQ(Ask("HEAD", "/big2.zip"), "busy") << "any file counts without SimultaneousFile";
      EXPECT_EQ(Ask("HEAD", "/small.zip"), "ok") << "under SimultaneousMinSize";
      EXPECT_EQ(Ask("HEAD", "/big.txt"), "ok") << "extension not listed";
      EXPECT_EQ(Ask("HEAD", "/missing.zip"), "ok");
    });
    EXPECT_EQ(Ask("HEAD", "/big.zip"), "ok") << "the downloads ended";
    // The same three downloads now run with SimultaneousFile on, so /big2.zip, refused above, is
    // let through.
    session.Restart(Limit(true));
    WithThreeDownloads([&] {
      EXPECT_EQ(Ask("HEAD", "/BIG.zip"), "busy") << "the same URL in any letter case";
      EXPECT_EQ(Ask("HEAD", "/big2.zip"), "ok") << "another file";
    });
  });
}

// What counts is a download that runs: a kept-alive connection that sits idle after its download
// holds no file, so with SimultaneousFile it no longer counts for that file. Without it every
// connection of the client counts, idle or not.
TEST_F(BusyLimit, AnIdleConnectionAfterItsDownloadCountsOnlyWithoutSimultaneousFile) {
  SetRequestHandler(nullptr);  // the server's own answers
  // Builds on Limit and lowers the maximum to 1, so that a single idle connection is enough to
  // reach it.
  auto limit = [&](bool sameFile) {
    return [this, sameFile](shell::Settings& s) {
      Limit(sameFile)(s);
      s.SimultaneousMax = 1;
      // The idle connection must still be open when the second request arrives; had it timed out,
      // nothing would be left to count in the Off case.
      s.KeepAliveTimeout = 1000;
    };
  };
  RunServer([&](servertest::Session& session) {
    for (const bool sameFile : {true, false}) {
      SCOPED_TRACE(sameFile ? "SimultaneousFile On" : "SimultaneousFile Off");
      session.Restart(limit(sameFile));
      servertest::RawClient idle(port_);
      // An HTTP/1.1 request without a Connection line leaves the connection open after the answer,
      // which makes this client the idle one.
      ASSERT_TRUE(idle.Send("GET /big.zip HTTP/1.1\r\nHost: a\r\n\r\n"));
      EXPECT_EQ(servertest::StatusLine(servertest::ReadAnswer(idle)), "HTTP/1.1 200 Document follows");
      // The client can read the whole answer a moment before the connection's thread has ended
      // the request and let go of its URL, so the free answer may take a few tries to come.
      const std::string wanted =
          sameFile ? "HTTP/1.1 200 Document follows" : "HTTP/1.1 503 Server busy";
      std::string status;
      // With the setting on, up to 100 tries at 20 ms apart allow about two seconds for the URL to
      // be let go. With it off a single try has to bring the 503, since the idle connection counts
      // from the start.
      for (int tries = sameFile ? 100 : 1; tries > 0 && status != wanted; --tries) {
        // The status is empty before the first try, so that one goes out without a delay.
        if (!status.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = servertest::StatusLine(
            servertest::ExchangeWith(port_, "GET /big.zip HTTP/1.0\r\n\r\n"));
      }
      EXPECT_EQ(status, wanted);
    }
  });
}

}  // namespace
}  // namespace server
