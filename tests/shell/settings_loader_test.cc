// The loader against whole stores: a new profile (compared with a golden store reviewed by hand),
// trees written by older releases (converted by their version), a store the process may not
// write, damaged values, URL error documents, the list rules that match rows by position, and
// the rotation at start.
#include "shell/settings_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/registry/registry_transfer.h"
#include "sandbox.h"
#include "shell/key_tree.h"
#include "shell/value_reader.h"
#include "store_fixture.h"

namespace {

using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

using Strings = std::vector<std::string>;

// Tests that seed a sandboxed registry store, run the settings loader on it, and then check two
// sides: the values in the returned settings and what the load left in the store. Each load builds
// a fresh settings object, so a second load in the same test can learn of the first one solely
// through the store. The key access must be set before the loader runs, because it decides whether
// defaults and repairs are written back. Tests about unchanged stores compare the raw text of the
// store file, so the snapshot has to be taken after the last seeding write.
class SettingsLoaderTest : public testsupport::SandboxedTest {
 protected:
  std::unique_ptr<shell::Settings> Load(REGSAM access = shell::kAdministratorAccess) {
    return Load(shelltest::TestEnvironment(), access);
  }
  // The settings live on the heap and pass to the caller, while the loader's own result stays in
  // the fixture and is overwritten by the next load.
  std::unique_ptr<shell::Settings> Load(const shell::LoaderEnvironment& env,
                                        REGSAM access = shell::kAdministratorAccess) {
    auto s = std::make_unique<shell::Settings>();
    s->KeyAccess = access;
    result_ = shell::LoadSettings(*s, env);
    return s;
  }
  std::string Store() const { return testsupport::ReadFile(HklmPath()); }

  shell::LoadResult result_;
};

TEST_F(SettingsLoaderTest, NewProfileMatchesTheGoldenStoreAndReloadChangesNothing) {
  auto s = Load();
  std::string exported;
  ASSERT_EQ(registry::ExportStore("SOFTWARE\\Vondrel\\default", &exported), ERROR_SUCCESS);
  const std::string golden = std::string(SHELL_TEST_ASSETS) + "/default_profile.reg";
  // With this variable set, the golden file is rewritten from the current export just before the
  // comparison, so such a run cannot fail here; the new file has to be read by a person.
  if (std::getenv("VONDREL_UPDATE_GOLDEN") != nullptr) testsupport::WriteFile(golden, exported);
  EXPECT_EQ(exported, testsupport::ReadFile(golden));
  // Taken after the first load has filled in the defaults. The reload below must therefore find
  // nothing left to add, convert or reorder.
  const std::string first = Store();

  // What the store alone does not show: the lists and values computed in memory.
  EXPECT_EQ(result_.HostName, "marlid-host");
  EXPECT_EQ(s->HttpVersionText, "HTTP/1.1");
  EXPECT_EQ(s->ProxyVersionShort, "1.1");
  EXPECT_EQ(s->CGIAliasNames, (Strings{"/scripts", "/cgi-bin"}));
  EXPECT_EQ(s->CGIAliasDirs, (Strings{"/srv/www/scripts", "/srv/www/cgi-bin"}));
  EXPECT_EQ(s->ProgsNames, (Strings{".dll", ".bat", ".exe", ".pl,.cgi"}));
  // Attributes are parallel to the names above: index 2 is ".exe" with 1, and index 3 is
  // ".pl,.cgi" with 3, the row whose program is perl.
  EXPECT_EQ(s->ProgsAttrs, (std::vector<DWORD>{3, 3, 1, 3}));
  EXPECT_EQ(s->ProgsPrograms[3], "/usr/bin/perl");
  EXPECT_EQ(s->MimeTypesExtensions, (Strings{"mid", "mov", "pdf", "dxr, dir, dcr", "xbm"}));
  EXPECT_EQ(s->LangNames, (Strings{" en", "*ja"}));
  EXPECT_EQ(s->EncodingExtensions, (Strings{"gz", ""}));
  EXPECT_EQ(s->SocksHosts, (Strings{"127.0.0.1"}));
  EXPECT_EQ(s->CacheLastModifiedFactor, 0.2);
  EXPECT_EQ(s->ProxyACL, 1);
  EXPECT_EQ(s->PerlISActiveWare, 1);
  ASSERT_EQ(s->VirtualHosts.size(), 1u);
  EXPECT_EQ(s->VirtualHosts[0]->PublicName, "alice/public_html");
  EXPECT_EQ(s->LogDate.wYear, 2026);

  // Lists are the likeliest thing to drift on a reload, since some are rebuilt from the order of
  // enumeration; equal bytes alone would not show a list read back in another order.
  auto again = Load();
  EXPECT_EQ(Store(), first);
  EXPECT_EQ(again->CGIAliasNames, s->CGIAliasNames);
  EXPECT_EQ(again->MimeTypesExtensions, s->MimeTypesExtensions);
  EXPECT_EQ(again->ProgsAttrs, s->ProgsAttrs);
}

TEST_F(SettingsLoaderTest, JapaneseSystemDefaultsToTheJapaneseInterface) {
  shell::LoaderEnvironment env = shelltest::TestEnvironment();
  env.JapaneseSystem = true;
  // Without a login name the part in front of the fixed text is empty, which leaves "/~" and
  // "/public_html"; with one, the virtual host's name in the test above is "alice/public_html".
  env.LoginName.reset();
  auto s = Load(env);
  EXPECT_EQ(s->English, 0);
  EXPECT_EQ(s->UserName, "/~");
  EXPECT_EQ(s->PublicName, "/public_html");
}

// A tree as older releases wrote it; its Version decides what is converted.
void PutOldTree(const std::optional<DWORD>& version) {
  // No version at all is a case of its own, distinct from a low number, so nothing is written for
  // it.
  if (version) Put(P(""), "Version", Dword(*version));
  Put(P(""), "MAX_THREAD", Dword(20));
  Put(P("CGI\\Alias"), "Count", Dword(1));
  // The old layout splits an alias over two keys: its name stands here, and its folder is a value
  // of that name under "Aliases". Both halves are needed for the folder to survive the conversion.
  Put(P("CGI\\Alias"), "name", Sz("/cgi-bin"));
  Put(P("Aliases"), "/cgi-bin", Sz("/old/cgi-bin"));
  Put(P("Script\\Alias"), nullptr, Sz("On"));
  Put(P("Script\\Alias"), "name", Sz("/old-scripts"));
  Put(P("Aliases"), "/old-scripts", Sz("/old/scripts"));
  Put(P("Cache"), "CacheSize", Dword(50));
  Put(P("ContentNegotiation"), "DefaultEncoding", Sz("gzip"));
  Put(P("ISAPI"), "Timeout", Sz("0"));
}

TEST_F(SettingsLoaderTest, OlderReleasesMigrateByTheirVersion) {
  struct Case {
    std::optional<DWORD> version;
    Strings cgiNames;
    DWORD cacheSize;
    const char* encoding;
    int timeout;
  };
  // Each row pins one side of a conversion step. The script alias is merged at 107 but not at 108,
  // the cache size is reset up to 108 but kept at 125, the timeout is replaced up to 125 but kept
  // at 133, and the encoding is replaced up to 133 but kept at 142. A tree without a version keeps
  // its values, as does one with the higher number 150.
  const Case cases[] = {
      {107, {"/old-scripts", "/cgi-bin"}, 0, "(identity)", 20},
      {108, {"/cgi-bin"}, 0, "(identity)", 20},
      {125, {"/cgi-bin"}, 50, "(identity)", 20},
      {133, {"/cgi-bin"}, 50, "(identity)", 0},
      {std::nullopt, {"/cgi-bin"}, 50, "gzip", 0},
      {142, {"/cgi-bin"}, 50, "gzip", 0},
      {150, {"/cgi-bin"}, 50, "gzip", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version ? std::to_string(*c.version) : "no Version");
    // The framework has already called SetUp for this test and will call TearDown after it, so
    // this order keeps the calls paired. Without a new sandbox, a case would start from the tree
    // the previous one had already converted and stamped with 142.
    TearDown();
    SetUp();
    PutOldTree(c.version);
    auto s = Load();
    EXPECT_EQ(s->CGIAliasNames, c.cgiNames);
    EXPECT_EQ(s->CacheSize, c.cacheSize);
    EXPECT_EQ(s->DefaultEncoding, c.encoding);
    EXPECT_EQ(s->ISAPITimeout, c.timeout);
    EXPECT_EQ(s->LogFormat, 1u);  // the profile's key existed
    EXPECT_EQ(s->MAX_THREAD, 20u);
    // The stamp is 142 whatever was there before: a missing version gains it, and 150 is set back
    // to it.
    EXPECT_EQ(Get(P(""), "Version"), Dword(142));
    // The converted values must reach the store together with the new version; otherwise the next
    // load would see 142, skip the conversion and read the old values.
    EXPECT_EQ(Get(P("Cache"), "CacheSize"), Dword(c.cacheSize));
    EXPECT_EQ(Get(P("ContentNegotiation"), "DefaultEncoding"), Sz(c.encoding));
    EXPECT_EQ(Get(P("ISAPI"), "Timeout"), Sz(std::to_string(c.timeout)));
    EXPECT_EQ(Get(P("CGI\\Alias"), "Count"), Dword(static_cast<DWORD>(c.cgiNames.size())));
    // Holds for the 107 case alone. With two rows, row 0 is stored as "name1" and the last row as
    // plain "name", so the existing "/cgi-bin" keeps its value name and moves to row 1.
    if (c.cgiNames.size() == 2) {
      // The old script alias became row 0 ("name1"), its folder kept.
      EXPECT_EQ(Get(P("CGI\\Alias"), "name1"), Sz("/old-scripts"));
      EXPECT_EQ(s->CGIAliasDirs, (Strings{"/old/scripts", "/old/cgi-bin"}));
    }
  }
}

TEST_F(SettingsLoaderTest, StoreThatMayNotBeWrittenStaysByteForByte) {
  Put(P("ServerPort"), nullptr, Sz("8000"));
  Put(P("Index"), "Sort", Sz("Off"));
  // Lower case on purpose: a load with write access rewrites this as "On", so it would betray a
  // write that slipped through.
  Put(P("SSI"), nullptr, Sz("on"));
  // Lies outside the profile, so the comparison also covers the rest of the store.
  Put("SOFTWARE\\Other", "x", Sz("y"));
  const std::string before = Store();
  auto s = Load(shell::kReadOnlyAccess);
  EXPECT_EQ(Store(), before);
  EXPECT_EQ(s->ServerPort, 8000);
  EXPECT_EQ(s->ServerPortProxy, 8000);  // the ServerPort key existed
  EXPECT_EQ(s->Sort, 0);
  EXPECT_EQ(s->SSI, 1);
  EXPECT_EQ(s->MAX_THREAD, 50u);
  EXPECT_EQ(s->DocumentRoot, "/srv/www");
  EXPECT_EQ(s->LogPathErrors, "/srv/www/errors.log");

  // A profile that does not exist yet gets every default and seed in memory only.
  shell::LoaderEnvironment env = shelltest::TestEnvironment();
  // The store file exists but holds no key for this profile. That is why the proxy port is 8080
  // here and not the server port, and the log format is 0 and not 1.
  env.ProfileName = "fresh";
  auto fresh = Load(env, shell::kReadOnlyAccess);
  EXPECT_EQ(Store(), before);
  EXPECT_EQ(fresh->ServerPortProxy, 8080);
  EXPECT_EQ(fresh->CGIAliasNames, (Strings{"/scripts", "/cgi-bin"}));
  EXPECT_EQ(fresh->ProgsAttrs, (std::vector<DWORD>{3, 3, 1, 3}));
  EXPECT_EQ(fresh->MimeTypesCount, 5u);
  EXPECT_EQ(fresh->SocksUsers, (Strings{"*"}));
  EXPECT_EQ(fresh->LogFormat, 0u);
}

TEST_F(SettingsLoaderTest, DamagedValuesAreRepairedNeverFatal) {
  // 80 is 0x50, stored lowest byte first as 50 00 00 00. Read as text that is "P" followed by its
  // terminator, which holds no digits and gives port 0.
  Put(P("ServerPort"), nullptr, Dword(80));       // a number where text is expected
  // Text too long for its value is dropped whole, not cut: the default takes its place in memory
  // and in the store.
  Put(P("Index"), "Default", Sz(std::string(10240, 'i')));
  Put(P("Index"), "Sort", Sz(std::string(10240, 's')));
  Put(P("DocumentRoot"), nullptr, Dword(0x412F));  // "/A": text read from a DWORD's bytes
  // The count is limited before rows are made, so 0xFFFFFFFF yields kMaxListRows rows, and the
  // names are filled up to that same number although none is stored.
  Put(P("Alias"), "Count", Dword(0xFFFFFFFF));
  // Of the two counted rows, the one with the 300-character name cannot be used. The list keeps
  // "ok" and the stored count is corrected from 2 to 1.
  Put(P("MimeTypes"), "Count", Dword(2));
  Put(P("MimeTypes"), std::string(300, 'e').c_str(), Sz("too/long"));
  Put(P("MimeTypes"), "ok", Sz("text/ok"));
  // The reverse mix-up, text where a number is expected: the bytes 02 00 read as a number give 2,
  // hence two virtual hosts.
  Put(P("VirtualHost"), "Count", Sz("\x02"));
  auto s = Load();
  EXPECT_EQ(s->ServerPort, 0);  // atoi of "P"
  EXPECT_EQ(s->DocumentRoot, "/A");
  EXPECT_EQ(s->IndexDefault, "index.html");
  EXPECT_EQ(Get(P("Index"), "Default"), Sz("index.html"));
  EXPECT_EQ(s->Sort, 1);
  EXPECT_EQ(Get(P("Index"), "Sort"), Sz("On"));
  EXPECT_EQ(s->AliasCount, shell::kMaxListRows);
  EXPECT_EQ(s->AliasNames.size(), shell::kMaxListRows);
  EXPECT_EQ(s->MimeTypesExtensions, (Strings{"ok"}));
  EXPECT_EQ(Get(P("MimeTypes"), "Count"), Dword(1));
  EXPECT_EQ(s->VirtualHosts.size(), 2u);
}

// Error documents may be URLs: their "//" is not a doubled separator. Loading such a store and
// writing the values back as the option pages do leaves every byte as it was.
TEST_F(SettingsLoaderTest, UrlErrorDocumentsLoadAndSaveByteForByte) {
  // Fills the store with the defaults first. Otherwise the load under test would add them itself,
  // and the byte comparison would fail for reasons unrelated to the URLs.
  Load();
  const struct {
    const char* name;
    // The member pointer serves twice: it reads the loaded field, and it finds the row of the
    // value table that writes this field back.
    std::string shell::Settings::*field;
    const char* url;
  } documents[] = {
      {"401File", &shell::Settings::Messages401File, "https://login.example/401.html"},
      {"403File", &shell::Settings::Messages403File, "ftp://files.example//403.txt"},
      {"404File", &shell::Settings::Messages404File, "http://other.example/404.html"},
      {"500File", &shell::Settings::Messages500File, "HTTP://other.example:8080/a//500.html"},
  };
  for (const auto& d : documents) Put(P("Messages"), d.name, Sz(d.url));
  const std::string before = Store();

  auto s = Load();
  for (const auto& d : documents) {
    EXPECT_EQ((*s).*d.field, d.url) << d.name;
    EXPECT_EQ(Get(P("Messages"), d.name), Sz(d.url));
  }
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not two whole
  // stores.
  EXPECT_TRUE(Store() == before) << "the load changed the store";
  for (const auto& d : documents) {
    EXPECT_EQ(shell::StoreValue(*s, *shell::FindValueDef(d.field)), ERROR_SUCCESS) << d.name;
  }
  EXPECT_TRUE(Store() == before) << "writing the values back changed the store";
}

TEST_F(SettingsLoaderTest, AccessAndLogRulesOfAnExistingTree) {
  std::string cwd;
  Put(P("DocumentRoot"), nullptr, Sz("/srv/site"));
  Put(P("ServerPort"), nullptr, Sz("8000"));
  Put(P("ACL\\HTPasswd"), "Count", Dword(2));
  // Has no mark in front, so the load puts a space there and stores the row again; the next row
  // already begins with "*" and stays as it is.
  Put(P("ACL\\HTPasswd"), "0", Sz("Members:/private:alice"));
  Put(P("ACL\\HTPasswd"), "1", Sz("*Staff:/staff:bob"));
  // The stored "Off" is left alone, yet the setting in memory ends as 1.
  Put(P("ProxyACL"), nullptr, Sz("Off"));
  Put(P("ProxyACL\\2\\IP"), nullptr, Sz("/"));
  // The old numbered rules under ACL are gone after the load, keys included, and the single IP
  // rule that remains allows "*.*.*.*".
  Put(P("ACL\\1\\Path"), nullptr, Sz("/"));
  Put(P("ACL\\1\\IP"), nullptr, Sz("*"));
  Put(P("ACL\\2\\IP"), nullptr, Sz("*"));
  Put(P("SSI"), nullptr, Sz("on"));
  // The two switches treat lower case differently: SSI accepts "on" and is rewritten as "On",
  // while Sort takes it as off and leaves the stored text.
  Put(P("Index"), "Sort", Sz("on"));
  Put(P("ErrorLog"), nullptr, Sz("Off"));
  Put(P("LogPath"), "Common", Sz("/var/log/vondrel/access.log"));
  shell::LoaderEnvironment env = shelltest::TestEnvironment();
  // Records the folder instead of changing the real working directory, which the rest of the test
  // process shares.
  env.SetCurrentDirectory = [&cwd](const std::string& folder) { cwd = folder; };
  auto s = Load(env);

  EXPECT_EQ(cwd, "/srv/site");
  EXPECT_EQ(s->ServerPortProxy, 8000);
  EXPECT_EQ(s->ProxySsl, 8000);
  EXPECT_EQ(s->HTPasswdRows, (Strings{" Members:/private:alice", "*Staff:/staff:bob"}));
  EXPECT_EQ(Get(P("ACL\\HTPasswd"), "0"), Sz(" Members:/private:alice"));
  EXPECT_EQ(s->ProxyACL, 1);
  EXPECT_EQ(Get(P("ProxyACL"), nullptr), Sz("Off"));
  EXPECT_EQ(s->ProxyACLDeny, "");
  EXPECT_EQ(Get(P("ProxyACL\\2\\IP"), nullptr), Sz(""));
  EXPECT_FALSE(shelltest::KeyExists(P("ACL\\1")));
  EXPECT_FALSE(shelltest::KeyExists(P("ACL\\2")));
  EXPECT_EQ(s->SSI, 1);
  EXPECT_EQ(Get(P("SSI"), nullptr), Sz("On"));
  EXPECT_EQ(s->Sort, 0);
  EXPECT_EQ(Get(P("Index"), "Sort"), Sz("on"));
  EXPECT_EQ(s->ErrorLog, 0);
  EXPECT_EQ(Get(P("Log"), "Error"), Sz("Off"));
  // The proxy log has no path of its own here and follows the common log, while the error log is
  // placed in the document root.
  EXPECT_EQ(s->LogPathProxy, "/var/log/vondrel/access.log");
  EXPECT_EQ(s->LogPathErrors, "/srv/site/errors.log");
  ASSERT_EQ(s->IPRules.size(), 1u);
  EXPECT_EQ(s->IPRules[0]->AllowIP, "*.*.*.*");
}

TEST_F(SettingsLoaderTest, ListsMatchedByPositionAndFilledRows) {
  // MIME list: count 5 but 3 values, kept in the reverse order of enumeration.
  Put(P("MimeTypes"), "Count", Dword(5));
  Put(P("MimeTypes"), "c", Sz("type/c"));
  Put(P("MimeTypes"), "b", Sz("type/b"));
  Put(P("MimeTypes"), "a", Sz("type/a"));
  // Program attributes belong to the rows by position, whatever their names.
  Put(P("Progs"), "Count", Dword(3));
  Put(P("Progs\\Names"), ".a", Sz("x"));
  Put(P("Progs\\Names"), ".b", Sz("y"));
  // Written in the opposite order to the names on purpose: ".a" is row 0 and gets the first
  // attribute, 5, although the value called ".a" holds 9. The third counted row has neither, so it
  // is filled with an empty name and 0, and both are stored.
  Put(P("Progs\\Attrs"), ".b", Dword(5));
  Put(P("Progs\\Attrs"), ".a", Dword(9));
  // SOCKS hosts belong to the users by position.
  Put(P("Socks"), "Count", Dword(2));
  Put(P("Socks\\Users"), "bob", Sz("abJnggxhB/yWI"));
  // The value name "x" matches no user; the host goes to "bob" because both come first. Row 2 of
  // the count is filled with empty text in both keys.
  Put(P("Socks\\Hosts"), "x", Sz("10.0.0.1"));
  // A virtual host with 3 CGI aliases stored as one: row 1 comes from the main host's row 1.
  Put(P("VirtualHost"), "UseVirtualHost", Sz("On"));
  Put(P("CGI\\Alias"), "Count", Dword(2));
  Put(P("CGI\\Alias"), "name1", Sz("/first"));
  Put(P("CGI\\Alias"), "name", Sz("/second"));
  // The value named by the row number is that row's switch, so this turns off "/second", which is
  // row 1.
  Put(P("CGI\\Alias"), "1", Sz("Off"));
  Put(P("VirtualHost\\0\\CGIAlias"), "Count", Dword(3));
  Put(P("VirtualHost\\0\\CGIAlias"), " /v", Sz("/v/cgi"));
  auto s = Load();

  EXPECT_EQ(s->MimeTypesExtensions, (Strings{"a", "b", "c"}));
  EXPECT_EQ(s->MimeTypesTypes, (Strings{"type/a", "type/b", "type/c"}));
  EXPECT_EQ(Get(P("MimeTypes"), "Count"), Dword(3));

  EXPECT_EQ(s->ProgsNames, (Strings{".a", ".b", ""}));
  EXPECT_EQ(s->ProgsAttrs, (std::vector<DWORD>{5, 9, 0}));
  EXPECT_EQ(Get(P("Progs\\Names"), ""), Sz(""));
  EXPECT_EQ(Get(P("Progs\\Attrs"), ""), Dword(0));

  EXPECT_EQ(s->SocksUsers, (Strings{"bob", ""}));
  EXPECT_EQ(s->SocksPasswords, (Strings{"abJnggxhB/yWI", ""}));
  EXPECT_EQ(s->SocksHosts, (Strings{"10.0.0.1", ""}));
  EXPECT_EQ(Get(P("Socks\\Users"), ""), Sz(""));
  EXPECT_EQ(Get(P("Socks\\Hosts"), ""), Sz(""));

  EXPECT_EQ(s->CGIAliasNames, (Strings{"/first", "/second"}));
  EXPECT_EQ(s->CGIAliasEnabled, (std::vector<BYTE>{1, 0}));
  const shell::VHost& host = *s->VirtualHosts[0];
  // Row 0 is the stored one. Row 1 borrows name and folder from the main host's row 1 and gets "#"
  // in front. The main host has no row 2, so that row is a bare "#" with no folder. Both "#" rows
  // load as not enabled.
  EXPECT_EQ(host.CGIAliasNames, (Strings{" /v", "#/second", "#"}));
  EXPECT_EQ(host.CGIAliasDirs, (Strings{"/v/cgi", "/srv/www/cgi-bin", ""}));
  EXPECT_EQ(host.CGIAliasEnabled, (std::vector<BYTE>{1, 0, 0}));
  EXPECT_EQ(Get(P("VirtualHost\\0\\CGIAlias"), "#/second"), Sz("/srv/www/cgi-bin"));
  // The borrowed row is written back, but the bare "#" row exists in memory alone.
  EXPECT_EQ(shelltest::ValueNames(P("VirtualHost\\0\\CGIAlias")),
            (Strings{"Count", " /v", "#/second"}));
}

TEST_F(SettingsLoaderTest, OldMimeListMigratesItsFirstTenUsableRows) {
  Put(P("MimeType"), "Count", Dword(12));
  // A value without a name is skipped and does not use up one of the ten places, so the rows taken
  // are t0 to t9, while t10 and t11 are left out.
  Put(P("MimeType"), "", Sz("empty/name"));
  for (int i = 0; i < 12; ++i) {
    // In this old list the type is the value's name and the extension its data.
    Put(P("MimeType"), ("type/t" + std::to_string(i)).c_str(), Sz("e" + std::to_string(i)));
  }
  auto s = Load();
  ASSERT_EQ(s->MimeTypesCount, 10u);
  EXPECT_EQ(s->MimeTypesExtensions.front(), "e0");
  EXPECT_EQ(s->MimeTypesTypes.back(), "type/t9");
  EXPECT_EQ(Get(P("MimeType"), "Count"), Dword(10));
  // The first load has already migrated the list, so a second one must neither add the rows again
  // nor turn their order round.
  auto again = Load();
  EXPECT_EQ(again->MimeTypesExtensions, s->MimeTypesExtensions);
}

TEST_F(SettingsLoaderTest, RotationAtStartByLogClear) {
  struct Call {
    std::string path;
    std::string mode;
  };
  std::vector<Call> calls;
  shell::LoaderEnvironment env = shelltest::TestEnvironment();
  // Stands in for the real rotation and notes the calls in order; the mode is copied into a
  // string, so the record does not depend on the caller's pointer.
  env.RotateLog = [&calls](const std::string& path, const char* mode, const SYSTEMTIME& now) {
    EXPECT_EQ(now.wYear, 2026);
    calls.push_back({path, mode});
    return true;
  };
  Put(P("LogPath"), "Common", Sz("/l/access.log"));  // the proxy log then shares it
  Put(P("Log"), "LogClear", Dword(111));
  Load(env);
  EXPECT_TRUE(calls.empty());

  Put(P("Log"), "LogClear", Dword(110));
  auto s = Load(env);
  Strings paths;
  for (const Call& c : calls) {
    EXPECT_EQ(c.mode, "every");
    paths.push_back(c.path);
  }
  // The path shared by the common and the proxy log appears once, so one start does not rotate the
  // same file twice.
  EXPECT_EQ(paths, (Strings{"/l/access.log", "/srv/www/errors.log", "/srv/www/cache.log",
                            "/srv/www/gateway.log", "/srv/www/referer.log", "/srv/www/ua.log",
                            "/srv/www/process.log", "/srv/www/isapi.log", "/srv/www/trace.log",
                            "/srv/www/socks.log"}));
  EXPECT_EQ(s->LogDate.wYear, 2026);

  // Drops the calls of the load before, so that the first entry below belongs to the new LogClear
  // value.
  calls.clear();
  Put(P("Log"), "LogClear", Dword(113));
  Load(env);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].mode, "day");
}

}  // namespace
