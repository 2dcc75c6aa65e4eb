// VHost and IPAccs: what Differs sees, what CopySettingsTo leaves alone, and the registry writer
// read back by the loader, an emptied list included.
#include "shell/vhost.h"

#include <gtest/gtest.h>

#include "sandbox.h"
#include "shell/ip_accs.h"
#include "shell/settings_loader.h"
#include "shell/value_reader.h"
#include "store_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// The first character of an alias name is its state: a space means on, '#' means off. Names and
// folders are parallel lists, paired by index.
shell::VHost Sample() {
  // The name carries port 8080 while the port argument is 80; the next test shows that the suffix
  // is dropped and the argument counts.
  shell::VHost h("www.example.jp:8080", "*.*.*.*", 80, "/srv/a", 1);
  h.SetIndex("index.html");
  h.SetUserDir("/~bob", "bob/public_html");
  h.SetCgiAliases({" /cgi-bin"}, {"/srv/a/cgi-bin"});
  h.SetAliases({" /doc", "#/old"}, {"/usr/share/doc", "/srv/old"});
  return h;
}

TEST(VHost, NameIsCutAtItsColonAndTheStateCharacterGivesEnabled) {
  shell::VHost h = Sample();
  EXPECT_EQ(h.Name, "www.example.jp");
  EXPECT_EQ(h.PortText, "80");
  EXPECT_EQ(h.AliasEnabled, (std::vector<BYTE>{1, 0}));
  EXPECT_EQ(h.Socket, -1);
}

TEST(VHost, DiffersOnEverySettingButNotOnSockets) {
  struct Case {
    const char* label;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*change)(shell::VHost&);
    bool differs;
  };
  const Case cases[] = {
      {"one alias folder", [](shell::VHost& h) { h.AliasDirs[1] = "/srv/other"; }, true},
      {"letter case of the index", [](shell::VHost& h) { h.Index = "Index.html"; }, true},
      {"a CGI alias switched off", [](shell::VHost& h) { h.CGIAliasNames[0] = "#/cgi-bin"; }, true},
      {"valid flag", [](shell::VHost& h) { h.Valid = 0; }, true},
      {"socket and bind state", [](shell::VHost& h) {
         // These describe the running listener rather than a setting, so changing all three must
         // not count as a difference.
         h.Socket = 7;
         h.Bound = h.Listening = 1;
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new pair for each case keeps one change from leaking into the next.
    shell::VHost a = Sample(), b = Sample();
    c.change(b);
    EXPECT_EQ(a.Differs(b), c.differs);
  }
}

TEST(VHost, CopySettingsToKeepsTheTargetsIdentity) {
  shell::VHost from = Sample();
  // Each value differs from the sample's, so one copied by mistake would show. Valid starts at 0
  // and must become 1, as it is copied along with the aliases.
  shell::VHost to("other", "10.0.0.1", 8080, "/srv/b", 0);
  from.CopySettingsTo(to);
  EXPECT_EQ(to.Name, "other");
  EXPECT_EQ(to.IPAddr, "10.0.0.1");
  EXPECT_EQ(to.Port, 8080u);
  EXPECT_EQ(to.DocRoot, "/srv/b");
  EXPECT_EQ(to.Valid, 1);
  EXPECT_EQ(to.AliasNames, from.AliasNames);
  EXPECT_EQ(to.UserName, "/~bob");
}

TEST(IPAccs, DiffersOnLetterCaseAndCopiesEmptyTexts) {
  shell::IPAccs a;
  a.Valid = 1;
  a.Path = "/";
  a.AllowIP = "host.example";
  shell::IPAccs b;
  b.CopyFrom(a);
  EXPECT_FALSE(a.Differs(b));
  // DenyIP was never set in the source, and the copy must carry it as empty.
  EXPECT_EQ(b.DenyIP, "");
  b.AllowIP = "HOST.example";
  EXPECT_TRUE(a.Differs(b));
}

class VHostRegistryTest : public testsupport::SandboxedTest {};

TEST_F(VHostRegistryTest, WrittenHostReadsBackAndAnEmptiedListStaysEmpty) {
  shelltest::Put(shelltest::P("VirtualHost"), "UseVirtualHost", shelltest::Sz("On"));
  // Matches the two hosts written below at indexes 0 and 1.
  shelltest::Put(shelltest::P("VirtualHost"), "Count", shelltest::Dword(2));
  shell::VHost written = Sample();
  written.WriteRegistry("default", 0, shell::kAdministratorAccess);
  shell::VHost empty("b.example", "*.*.*.*", 80, "/srv/b", 1);
  empty.WriteRegistry("default", 1, shell::kAdministratorAccess);

  shell::Settings s;
  s.KeyAccess = shell::kAdministratorAccess;
  shell::LoadSettings(s, shelltest::TestEnvironment());
  // Stops the test on a wrong size, since both hosts are indexed below.
  ASSERT_EQ(s.VirtualHosts.size(), 2u);
  EXPECT_FALSE(s.VirtualHosts[0]->Differs(written));
  // Host 1 was written without CGI aliases: it must not get the main host's two.
  EXPECT_EQ(s.VirtualHosts[1]->CGIAliasCount, 0u);
  EXPECT_TRUE(s.VirtualHosts[1]->CGIAliasNames.empty());
  // The main host does have a CGI alias after the same load, so host 1's empty list is its own and
  // not a lack of anything to take over.
  EXPECT_EQ(s.CGIAliasCount, 1u);

  // A read-only mask writes nothing.
  std::string before = testsupport::ReadFile(HklmPath());
  // Name, port and folder differ from what index 1 holds, so a write that got through would change
  // the file.
  shell::VHost other("c.example", "*.*.*.*", 81, "/srv/c", 1);
  other.WriteRegistry("default", 1, shell::kReadOnlyAccess);
  EXPECT_EQ(testsupport::ReadFile(HklmPath()), before);
}

}  // namespace
