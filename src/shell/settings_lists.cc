// The loader's list procedures: virtual hosts and their rows, CGI aliases and the old script
// alias, aliases, the program lists, authorization rows, gateways, MIME types, content
// negotiation, the tray icon's own value, IP rules and SOCKS. Rows missing from the store are
// filled as each list's rule says, and written back where it says so.
#include <algorithm>

#include "shell/auth_rows.h"
#include "shell/settings_loader_internal.h"

namespace shell {
namespace loader {
namespace {

// Size limits for row enumeration. EnumValues drops a row reported as ERROR_MORE_DATA instead of
// cutting it short, so lowering these makes long stored rows vanish from the lists.
constexpr std::size_t kRowNameCapacity = 1024;
constexpr std::size_t kRowDataCapacity = 8192;

// Gives the path relative to the profile, for instance VirtualHost\2 for host 2, and callers pass
// it through Key. The number is also the host's index in s.VirtualHosts, so the two must stay in
// step.
std::string HostKey(int i) { return "VirtualHost\\" + std::to_string(i); }

// Fills a list to count rows from the values found; missing rows come from fill(j, name, dir),
// which says whether the filled row is to be written.
template <typename Fill>
void FillRows(const RegKey& key, DWORD count, const std::vector<EnumeratedValue>& found,
              std::vector<std::string>& names, std::vector<std::string>& dirs, Fill fill) {
  // Both lists get exactly count rows whatever the store holds, and assign discards rows of an
  // earlier load. Callers index them up to count without checking sizes.
  names.assign(count, std::string());
  dirs.assign(count, std::string());
  for (DWORD j = 0; j < count; ++j) {
    // Stored rows take the low indexes without gaps. With count 3 and one value found, row 0 comes
    // from the store and fill is called for rows 1 and 2.
    if (j < found.size()) {
      names[j] = found[j].name;
      dirs[j] = found[j].data;
    } else if (fill(j, names[j], dirs[j])) {
      // Writing happens only after the caller has finished enumerating, so new values cannot shift
      // the enumeration index. When fill returns false the row exists in memory only, which is
      // also how callers may pass a key that did not open.
      key.SetText(names[j].c_str(), dirs[j]);
    }
  }
}

// The state is carried in the first character of the name: "#" and "#/docs" give 0, " /docs" and
// "/docs" give 1. An empty name counts as enabled. The result has one entry per name, in the same
// order.
std::vector<BYTE> EnabledByState(const std::vector<std::string>& names) {
  std::vector<BYTE> enabled;
  for (const std::string& name : names) enabled.push_back(name.empty() || name[0] != '#');
  return enabled;
}

// The raw bytes of a REG_DWORD arrive in a string. At most four are copied and the rest of the
// number stays zero, so short or empty data cannot cause a read past its end. The bytes 0F 00 00
// 00 give 15.
DWORD DwordOf(const EnumeratedValue& value) {
  DWORD number = 0;
  std::copy_n(value.data.begin(), std::min<std::size_t>(value.data.size(), sizeof number),
              reinterpret_cast<char*>(&number));
  return number;
}

}  // namespace

// Collects up to limit values of one type, in enumeration order. Several loaders pair lists by
// position in this result, so filtering or sorting here would change which rows belong together. A
// closed key gives an empty list.
std::vector<EnumeratedValue> EnumValues(const RegKey& key, DWORD type, DWORD limit,
                                        std::size_t nameCapacity, std::size_t dataCapacity,
                                        bool needName, bool needData) {
  std::vector<EnumeratedValue> values;
  if (!key.IsOpen()) return values;
  // The index counts all values looked at, while the limit counts only those kept. With a limit of
  // 2 and a value of another type at index 0, indexes 1 and 2 can still both be returned.
  for (DWORD index = 0; values.size() < limit; ++index) {
    EnumeratedValue value;
    LONG rc = key.EnumValue(index, nameCapacity, dataCapacity, value);
    // An oversized value is passed over and the scan goes on. The other errors, including the
    // normal end of the list, stop it and keep what was collected so far.
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) break;
    if (value.type != type) continue;
    // The unnamed default value of a key has an empty name, so needName keeps it from taking up a
    // row.
    if ((needName && value.name.empty()) || (needData && value.data.empty())) continue;
    values.push_back(std::move(value));
  }
  return values;
}

// One record per VirtualHost\<i>, read whether or not virtual hosts are on.
void Loader::LoadVirtualHosts() {
  // The records are rebuilt from scratch, so anything other loaders put into a host is lost.
  // LoadHostIndexes, LoadHostUserDirs and the alias loaders must therefore run after this one.
  s.VirtualHosts.clear();
  DWORD count = Bounded(s.VirtualHostCount);
  for (DWORD i = 0; i < count; ++i) {
    std::string key = Key(HostKey(static_cast<int>(i)));
    std::string name, address, docRoot;
    DWORD port = 0;
    BYTE valid = 0;
    reader.ReadText(key, "Name", name, 1024, "*");
    reader.ReadText(key, "IPAddr", address, 64, "*.*.*.*");
    reader.ReadDword(key, "Port", port, 80);
    // The main document root is the default, so it must be loaded before the hosts are.
    reader.ReadText(key, "DocRoot", docRoot, 1024, s.DocumentRoot);
    // The switch sits in a subkey of its own, not in a value beside Name and Port. A host without
    // it counts as valid.
    reader.ReadSwitchValue(key + "\\Valid", valid, 1);
    s.VirtualHosts.push_back(std::make_unique<VHost>(name, address, port, docRoot, valid));
  }
}

// Each host's index names, by default the main host's.
void Loader::LoadHostIndexes() {
  for (std::size_t i = 0; i < s.VirtualHosts.size(); ++i) {
    std::string index;
    // The loop goes over the records, not the stored count, so s.VirtualHosts must be filled and
    // s.IndexDefault set beforehand.
    reader.ReadText(Key(HostKey(static_cast<int>(i))), "Index", index, 8192, s.IndexDefault);
    s.VirtualHosts[i]->SetIndex(index);
  }
}

// Each host's user directories, by default the main host's.
void Loader::LoadHostUserDirs() {
  for (std::size_t i = 0; i < s.VirtualHosts.size(); ++i) {
    std::string key = Key(HostKey(static_cast<int>(i)));
    std::string userName, publicName;
    BYTE subHome = 0;
    // The three defaults come from the main host's settings, which have to be loaded by now.
    // SetUserDir takes both names together, so they are read first and handed over in one call.
    reader.ReadText(key, "UserName", userName, 1024, s.UserName);
    reader.ReadText(key, "PublicName", publicName, 1024, s.PublicName);
    reader.ReadSwitchValue(key + "\\SubHome", subHome, s.SubHome);
    s.VirtualHosts[i]->SetUserDir(userName, publicName);
    s.VirtualHosts[i]->SubHome = subHome;
  }
}

// A host's CGI alias or alias rows: the REG_SZ values of its key, then the missing rows from the
// main host's row of the same index (written), then disabled empty rows (not written).
static void LoadHostRows(const std::string& path, REGSAM access, DWORD count, bool cgi,
                         const std::vector<std::string>& mainNames,
                         const std::vector<std::string>& mainDirs,
                         const std::vector<BYTE>& mainEnabled, std::vector<std::string>& names,
                         std::vector<std::string>& dirs, std::vector<BYTE>& enabled) {
  RegKey key;
  names.clear();
  dirs.clear();
  enabled.clear();
  // A count of zero or a key that does not open leaves all three lists empty, and nothing is
  // copied from the main host.
  if (count == 0 || key.Open(path, access) != ERROR_SUCCESS) return;
  std::vector<EnumeratedValue> found =
      EnumValues(key, REG_SZ, count, kRowNameCapacity, kRowDataCapacity);
  FillRows(key, count, found, names, dirs, [&](DWORD j, std::string& name, std::string& dir) {
    if (j < mainNames.size()) {
      // Main CGI names carry no state character because their state is held in mainEnabled, so one
      // is put in front here. An enabled "/cgi-bin" becomes " /cgi-bin" and a disabled one
      // "#/cgi-bin", which EnabledByState reads below. Plain alias names already hold their state
      // and are copied as they are.
      name = cgi ? std::string(j < mainEnabled.size() && mainEnabled[j] ? " " : "#") + mainNames[j]
                 : mainNames[j];
      dir = j < mainDirs.size() ? mainDirs[j] : std::string();
      return true;
    }
    // The main list has no row at this index, as when a host has 3 rows and the main list 2. The
    // bare "#" makes EnabledByState report the row as disabled.
    name = "#";
    return false;
  });
  // Must follow FillRows, since the state of copied rows is known only from their finished names.
  enabled = EnabledByState(names);
}

// The CGI aliases. Row s is "name" when it is the last row, else "name<k>" with k = count - 1 - s.
// A tree written by version 107 or earlier, and a new profile, get the old script alias as row 0.
void Loader::LoadCgiAliases() {
  const std::string aliasKey = Key("CGI\\Alias");
  DWORD count = 0;
  {
    RegKey key;
    // Stored means that the key opens and its Count can be read. A key that opens without a Count
    // is kept and gets only the starting count.
    bool stored = key.Open(aliasKey, s.KeyAccess) == ERROR_SUCCESS &&
                  key.QueryDword("Count", count) == ERROR_SUCCESS;
    if (!key.IsOpen()) key.Create(aliasKey, s.KeyAccess);
    if (!stored) {
      // One row for the default alias, plus one for the old script alias when it is to be moved.
      count = st.MoveScriptAliasToCgiAliases ? 2 : 1;
      key.SetDword("Count", count);
    } else if (st.MoveScriptAliasToCgiAliases) {
      // The grown count is stored, or the migrated row would be lost at the next start.
      ++count;
      key.SetDword("Count", count);
    }
  }
  // The count passes through Bounded before it sizes a list or serves as the default for the
  // hosts.
  count = Bounded(count);
  s.CGIAliasCount = count;

  if (s.UseVirtualHost) {
    for (std::size_t i = 0; i < s.VirtualHosts.size(); ++i) {
      VHost& host = *s.VirtualHosts[i];
      // A host without a count of its own takes the main list's, so that LoadHostRows can later
      // copy the main rows one for one.
      reader.ReadDword(Key(HostKey(static_cast<int>(i)) + "\\CGIAlias"), "Count",
                       host.CGIAliasCount, count);
      host.CGIAliasCount = Bounded(host.CGIAliasCount);
    }
  }

  s.CGIAliasEnabled.assign(count, 0);
  // Row 0 keeps its switch on the alias key itself, and row m from 1 up in the subkey named m. The
  // check protects element 0 when the count is zero.
  if (count > 0) {
    BYTE flag = 0;
    reader.ReadSwitch(aliasKey, flag, 1);
    s.CGIAliasEnabled[0] = flag;
  }
  for (DWORD m = 1; m < count; ++m) {
    BYTE flag = 0;
    reader.ReadSwitchValue(aliasKey + "\\" + std::to_string(m), flag, 1);
    s.CGIAliasEnabled[m] = flag;
  }

  // Has to come before the next read, which uses the script alias name as the name of the value to
  // look up.
  ReadGroup(LoadGroup::OldScriptAlias);  // the old script alias switch and name
  reader.ReadText(Key("Aliases"), s.ScriptAliasName.c_str(), s.ScriptAliasDir, 256,
                  JoinPath(s.DocumentRoot, "scripts"));

  // Numbers run backwards so that stored names stay valid when a row is put in front. With 2 rows
  // the values are name1 and name; with 3 they are name2, name1 and name, so the earlier rows move
  // to indexes 1 and 2 without being renamed.
  auto valueName = [count](DWORD row) {
    return row + 1 == count ? std::string("name") : "name" + std::to_string(count - 1 - row);
  };
  s.CGIAliasNames.assign(count, std::string());
  DWORD first = 0;
  if (st.MoveScriptAliasToCgiAliases && count > 0) {
    s.CGIAliasNames[0] = s.ScriptAliasName;
    RegKey key;
    if (key.Open(aliasKey, s.KeyAccess) == ERROR_SUCCESS) {
      // With a count of 2 this writes name1, the value that valueName(0) stands for, so the next
      // start reads the moved alias back as row 0.
      key.SetText(("name" + std::to_string(count - 1)).c_str(), s.ScriptAliasName);
    }
    // Row 0 is already set, and reading it again from the store is skipped.
    first = 1;
  }
  for (DWORD row = first; row < count; ++row) {
    reader.ReadText(aliasKey, valueName(row).c_str(), s.CGIAliasNames[row], 8192, "/cgi-bin");
  }

  s.CGIAliasDirs.assign(count, std::string());
  for (DWORD row = 0; row < count; ++row) {
    // Directories are looked up by alias name, so the names must be complete first. Two rows with
    // the same name share one directory value, and a moved row 0 uses the same value as
    // ScriptAliasDir above.
    reader.ReadText(Key("Aliases"), s.CGIAliasNames[row].c_str(), s.CGIAliasDirs[row], 8192,
                    JoinPath(s.DocumentRoot, "cgi-bin"));
  }

  if (s.UseVirtualHost) {
    for (std::size_t i = 0; i < s.VirtualHosts.size(); ++i) {
      VHost& host = *s.VirtualHosts[i];
      // Runs last because hosts fill their missing rows from the finished main names, directories
      // and states.
      LoadHostRows(Key(HostKey(static_cast<int>(i)) + "\\CGIAlias"), s.KeyAccess,
                   host.CGIAliasCount, true, s.CGIAliasNames, s.CGIAliasDirs, s.CGIAliasEnabled,
                   host.CGIAliasNames, host.CGIAliasDirs, host.CGIAliasEnabled);
    }
  }
}

// The global alias list, then each host's.
void Loader::LoadAliases() {
  ReadField(&Settings::AliasCount);
  DWORD count = Bounded(s.AliasCount);
  s.AliasCount = count;
  if (s.UseVirtualHost) {
    for (std::size_t i = 0; i < s.VirtualHosts.size(); ++i) {
      VHost& host = *s.VirtualHosts[i];
      // The default is the main count after Bounded, not the raw stored number.
      reader.ReadDword(Key(HostKey(static_cast<int>(i)) + "\\Alias"), "Count", host.AliasCount,
                       count);
      host.AliasCount = Bounded(host.AliasCount);
    }
  }
  RegKey key;
  std::vector<EnumeratedValue> found;
  // If the key does not open, found stays empty and FillRows makes every row a disabled "#". That
  // rule writes nothing, so the closed key does no harm.
  if (count > 0 && key.Open(Key("Alias"), s.KeyAccess) == ERROR_SUCCESS) {
    found = EnumValues(key, REG_SZ, count, kRowNameCapacity, kRowDataCapacity);
  }
  FillRows(key, count, found, s.AliasNames, s.AliasDirs, [](DWORD, std::string& name,
                                                            std::string&) {
    name = "#";
    return false;
  });
  s.AliasEnabled = EnabledByState(s.AliasNames);

  if (s.UseVirtualHost) {
    for (std::size_t i = 0; i < s.VirtualHosts.size(); ++i) {
      VHost& host = *s.VirtualHosts[i];
      // Main names already start with their state character, hence false for the CGI argument.
      LoadHostRows(Key(HostKey(static_cast<int>(i)) + "\\Alias"), s.KeyAccess, host.AliasCount,
                   false, s.AliasNames, s.AliasDirs, s.AliasEnabled, host.AliasNames,
                   host.AliasDirs, host.AliasEnabled);
    }
  }
}

// Sh (never written) and the old program list.
void Loader::LoadOldPrograms() {
  s.Sh.clear();
  {
    RegKey key;
    // A failed query may leave text behind, so Sh is cleared again. It must be settled before the
    // rows below, where it becomes the program of row 0.
    if (key.Open(Key("Sh"), s.KeyAccess) == ERROR_SUCCESS &&
        key.QueryText(nullptr, 256, s.Sh) != ERROR_SUCCESS) {
      s.Sh.clear();
    }
  }
  ReadField(&Settings::ProgCount);
  DWORD count = Bounded(s.ProgCount);
  s.ProgCount = count;
  RegKey key;
  std::vector<EnumeratedValue> found;
  if (count > 0 && key.Open(Key("Prog"), s.KeyAccess) == ERROR_SUCCESS) {
    found = EnumValues(key, REG_SZ, count, kRowNameCapacity, kRowDataCapacity);
  }
  FillRows(key, count, found, s.ProgNames, s.ProgPrograms,
           [&](DWORD j, std::string& name, std::string& program) {
             // Only row 0 has a default, ".sh" run by Sh, and it applies only when no row at all
             // was found. Other missing rows stay empty.
             if (j == 0) {
               name = ".sh";
               program = s.Sh;
             }
             return true;
           });
}

// Realm, user and group rows, named by their number.
void Loader::LoadAuthorizationRows() {
  // Ties a registry key to the settings members that hold its count and rows, so one loop serves
  // the three lists. The realm flag marks the list whose rows go through MendRealmRow.
  struct List {
    const char* key;
    DWORD Settings::*count;
    std::vector<std::string> Settings::*rows;
    bool realm;
  };
  const List lists[] = {
      {"ACL\\HTPasswd", &Settings::HTPasswdCount, &Settings::HTPasswdRows, true},
      {"ACL\\Passwd", &Settings::PasswdCount, &Settings::PasswdRows, false},
      {"ACL\\Group", &Settings::GroupCount, &Settings::GroupRows, false},
  };
  for (const List& list : lists) {
    ReadField(list.count);
    DWORD count = Bounded(s.*list.count);
    s.*list.count = count;
    std::vector<std::string>& rows = s.*list.rows;
    rows.assign(count, std::string());
    std::string key = Key(list.key);
    for (DWORD j = 0; j < count; ++j) {
      std::string name = std::to_string(j);
      reader.ReadText(key, name.c_str(), rows[j], 8192, "");
      // A row for which MendRealmRow returns true is stored again under the same number, so the
      // store and memory agree. The flag is tested first, which keeps user and group rows out of
      // it.
      if (list.realm && MendRealmRow(rows[j])) {
        RegKey open;
        if (open.Open(key, s.KeyAccess) == ERROR_SUCCESS) open.SetText(name.c_str(), rows[j]);
      }
    }
  }
}

// The four gateways' rows.
void Loader::LoadGateways() {
  // This table and the ones below are indexed by protocol number together with the Gateway arrays
  // in the settings. Their order must stay the same: index 1 is POP3, port 110 and the delimiters
  // "#@".
  static const char* const kNames[kGatewayProtocols] = {"SMTP", "POP3", "FTP", "TELNET"};
  static const int kPorts[kGatewayProtocols] = {25, 110, 21, 23};
  static const char* const kDelimiters[kGatewayProtocols] = {"", "#@", "@", "@"};
  const std::string* servers[kGatewayProtocols] = {&s.ServersSMTP, &s.ServersPOP3, &s.ServersFTP,
                                                   &s.ServersTELNET};
  for (int p = 0; p < kGatewayProtocols; ++p) {
    std::string key = Key(std::string("Gateway\\") + kNames[p]);
    reader.ReadDword(key, "Count", s.GatewayCount[p], 1);
    DWORD count = Bounded(s.GatewayCount[p]);
    s.GatewayCount[p] = count;
    // All five lists get count rows before the loop, which writes to them by index.
    s.GatewayPort[p].assign(count, 0);
    s.GatewayPortGw[p].assign(count, 0);
    s.GatewayHost[p].assign(count, std::string());
    s.GatewayDelimiters[p].assign(count, std::string());
    s.GatewayUser[p].assign(count, std::string());
    for (DWORD j = 0; j < count; ++j) {
      std::string n = std::to_string(j);
      reader.ReadNumberText(key, ("Port" + n).c_str(), s.GatewayPort[p][j], kPorts[p]);
      // The default is the port just read, so the order of these two reads matters. If Port0 is
      // 2525 and PortGw0 is absent, both become 2525.
      reader.ReadNumberText(key, ("PortGw" + n).c_str(), s.GatewayPortGw[p][j],
                            s.GatewayPort[p][j]);
      // The single server setting serves as the default host of row 0 only; further rows default
      // to an empty host.
      reader.ReadText(key, ("Host" + n).c_str(), s.GatewayHost[p][j], 1024,
                      j == 0 ? *servers[p] : std::string());
      reader.ReadText(key, ("Delimiters" + n).c_str(), s.GatewayDelimiters[p][j], 1024,
                      kDelimiters[p]);
      reader.ReadText(key, ("User" + n).c_str(), s.GatewayUser[p][j], 1024, "*");
    }
  }
}

// The MIME list. An empty list is migrated from the old one (type -> extensions) or
// seeded. The list is kept in the reverse order of enumeration, so rows are written last first.
void Loader::LoadMimeTypes() {
  s.MimeTypeCount = Bounded(s.MimeTypeCount);
  s.MimeTypesCount = Bounded(s.MimeTypesCount);
  s.MimeTypesExtensions.clear();
  s.MimeTypesTypes.clear();
  RegKey list;
  list.Create(Key("MimeTypes"), s.KeyAccess);
  // Only a zero count leads to migration or seeding. Both branches leave MimeTypesCount equal to
  // the length of the two lists.
  if (s.MimeTypesCount == 0) {
    RegKey old;
    std::vector<EnumeratedValue> found;
    if (s.MimeTypeCount > 0 && old.Open(Key("MimeType"), s.KeyAccess) == ERROR_SUCCESS) {
      // At most ten old rows are taken, and those with an empty type or extension list are
      // skipped.
      found = EnumValues(old, REG_SZ, std::min<DWORD>(10, s.MimeTypeCount), 64, 32, true, true);
    }
    if (found.size() < s.MimeTypeCount) {
      s.MimeTypeCount = static_cast<DWORD>(found.size());
      old.SetDword("Count", s.MimeTypeCount);
    }
    for (const EnumeratedValue& row : found) {
      // The two layouts are mirrored: the old key has the type as value name and the extensions as
      // data, the new one the extensions as name and the type as data.
      s.MimeTypesExtensions.push_back(row.data);
      s.MimeTypesTypes.push_back(row.name);
    }
    if (found.empty()) {
      s.MimeTypesExtensions = {"mid", "mov", "pdf", "dxr, dir, dcr", "xbm"};
      s.MimeTypesTypes = {"audio/x-midi", "video/quicktime", "application/pdf",
                          "application/x-director", "image/x-xbitmap"};
    }
    s.MimeTypesCount = static_cast<DWORD>(s.MimeTypesTypes.size());
    list.SetDword("Count", s.MimeTypesCount);
    // Counts down from the last row: with the five seeds it writes index 4, "xbm", first and index
    // 0, "mid", last. If the values come back in the order written, the reversed read below
    // restores "mid" to index 0. The test before the decrement also ends the unsigned loop
    // correctly at zero.
    for (std::size_t j = s.MimeTypesTypes.size(); j-- > 0;) {
      list.SetText(s.MimeTypesExtensions[j].c_str(), s.MimeTypesTypes[j]);
    }
  } else {
    std::vector<EnumeratedValue> found =
        EnumValues(list, REG_SZ, s.MimeTypesCount, 256, 256, true, true);
    for (std::size_t j = found.size(); j-- > 0;) {
      s.MimeTypesExtensions.push_back(found[j].name);
      s.MimeTypesTypes.push_back(found[j].data);
    }
    // Rows that are empty, oversized or of another type were not collected, so the count is
    // lowered to match the lists and stored.
    if (found.size() < s.MimeTypesCount) {
      s.MimeTypesCount = static_cast<DWORD>(found.size());
      list.SetDword("Count", s.MimeTypesCount);
    }
  }

  std::string defaults = Key("MimeDefType");
  for (int i = 0; i < kMimeDefTypeRows; ++i) {
    // The extensions are fixed by the table and serve as value names; only the type beside each
    // can differ in the store.
    s.MimeDefTypeExtensions[i] = kMimeDefTypeExtensions[i];
    reader.ReadText(defaults, kMimeDefTypeExtensions[i], s.MimeDefTypeTypes[i], 64,
                    kMimeDefTypeDefaults[i]);
  }
}

// The program associations. A new Progs key is seeded from the old list and from the
// CGI, ISAPI and Perl settings; an existing one is read, its attributes matched by position.
void Loader::LoadPrograms() {
  // The result decides between seeding and reading, so it is taken before the Progs subkeys are
  // created.
  bool created = ReadField(&Settings::ProgsCount);
  DWORD count = Bounded(s.ProgsCount);
  s.ProgsCount = count;
  s.ProgsNames.clear();
  s.ProgsPrograms.clear();
  s.ProgsAttrs.clear();
  RegKey names, attrs;
  names.Create(Key("Progs\\Names"), s.KeyAccess);
  if (created) {
    // Four places are kept for the fixed rows below. A count of 6 gives 2 rows from the old list,
    // while a count of 3 gives none. LoadOldPrograms must have run, since those rows come from
    // ProgNames.
    DWORD plain = count >= 4 ? count - 4 : 0;
    for (DWORD j = 0; j < plain; ++j) {
      bool fromProg = j < s.ProgNames.size();
      s.ProgsNames.push_back(fromProg ? s.ProgNames[j] : std::string());
      s.ProgsPrograms.push_back(fromProg ? s.ProgPrograms[j] : std::string());
      s.ProgsAttrs.push_back(7);
    }
    const std::string& perlProgram = s.UsePerlIS ? s.PerlIS : s.Perl;
    // The flags are combined bit by bit: with CGI on and shebang parsing on, but the other
    // conditions off, the result is 3 | 8 = 11. The value 4 depends on the chosen path equalling
    // PerlIS, which can also hold when UsePerlIS is off and both paths are the same.
    DWORD perlAttrs = (s.CgiOn ? 3 : 0) | (s.ParseShebang ? 8 : 0) | (s.CheckCgiExe ? 0x10 : 0) |
                      (perlProgram == s.PerlIS && s.PerlISActiveWare ? 4 : 0);
    const struct {
      const char* name;
      std::string program;
      DWORD attrs;
    } fixed[] = {
        {".dll", "--self--", s.UseISAPI ? 3u : 0u},
        {".bat", "--self--", s.CgiOn ? 3u : 0u},
        {".exe", "--self--", (s.CgiOn ? 1u : 0u) | (s.NotExecExe ? 0u : 2u)},
        {".pl,.cgi", perlProgram, perlAttrs},
    };
    for (const auto& row : fixed) {
      // A count below 4 cuts the fixed rows from the end, so a count of 3 stores .dll, .bat and
      // .exe but no Perl row.
      if (s.ProgsNames.size() >= count) break;
      s.ProgsNames.push_back(row.name);
      s.ProgsPrograms.push_back(row.program);
      s.ProgsAttrs.push_back(row.attrs);
    }
    for (std::size_t j = 0; j < s.ProgsNames.size(); ++j) {
      names.SetText(s.ProgsNames[j].c_str(), s.ProgsPrograms[j]);
    }
    attrs.Create(Key("Progs\\Attrs"), s.KeyAccess);
    // Attributes go in under the same names and in the same order as the programs, because a later
    // start pairs the two keys by position and not by name.
    for (std::size_t j = 0; j < s.ProgsNames.size(); ++j) {
      attrs.SetDword(s.ProgsNames[j].c_str(), s.ProgsAttrs[j]);
    }
    return;
  }
  std::vector<EnumeratedValue> found =
      EnumValues(names, REG_SZ, count, kRowNameCapacity, kRowDataCapacity);
  FillRows(names, count, found, s.ProgsNames, s.ProgsPrograms,
           [](DWORD, std::string&, std::string&) { return true; });
  attrs.Create(Key("Progs\\Attrs"), s.KeyAccess);
  // Eight bytes are ample for a REG_DWORD, whose data is four bytes long.
  std::vector<EnumeratedValue> bits = EnumValues(attrs, REG_DWORD, count, kRowNameCapacity, 8);
  for (DWORD j = 0; j < count; ++j) {
    if (j < bits.size()) {
      s.ProgsAttrs.push_back(DwordOf(bits[j]));
    } else {
      // A program without attributes gets 0, which is stored under its name.
      s.ProgsAttrs.push_back(0);
      attrs.SetDword(s.ProgsNames[j].c_str(), 0);
    }
  }
}

// The content-negotiation paths, then the language, type and encoding lists.
void Loader::LoadNegotiation() {
  DWORD count = Bounded(s.NegotiationPathCount);
  s.NegotiationPathCount = count;
  RegKey key;
  key.Create(Key("ContentNegotiation\\Paths"), s.KeyAccess);
  std::vector<EnumeratedValue> found = EnumValues(key, REG_DWORD, count, kRowNameCapacity, 8);
  s.NegotiationPaths.assign(count, std::string());
  s.NegotiationPathFlags.assign(count, 0);
  for (DWORD j = 0; j < count; ++j) {
    if (j < found.size()) {
      s.NegotiationPaths[j] = found[j].name;
      s.NegotiationPathFlags[j] = DwordOf(found[j]);
    } else if (j == 0) {
      s.NegotiationPaths[0] = "/";
      s.NegotiationPathFlags[0] = 15;
      key.SetDword("/", 15);
    }
  }

  // Each count is read just before its list because LoadNegotiationList takes it by value. The
  // function applies Bounded to its own copy, so the members are bounded separately at the end to
  // match the list sizes.
  ReadField(&Settings::LangCount);
  LoadNegotiationList(s, "Lang", s.LangCount, s.LangExtensions, s.LangNames);
  ReadField(&Settings::TypeCount);
  LoadNegotiationList(s, "Type", s.TypeCount, s.TypeExtensions, s.TypeNames);
  ReadField(&Settings::EncodingCount);
  LoadNegotiationList(s, "Encoding", s.EncodingCount, s.EncodingExtensions, s.EncodingNames);
  s.LangCount = Bounded(s.LangCount);
  s.TypeCount = Bounded(s.TypeCount);
  s.EncodingCount = Bounded(s.EncodingCount);
}

// The tray icon's own value is On only as exactly "On" and is never rewritten, except on
// Windows NT 3.x, which has no tray.
void Loader::LoadNotifyIcon() {
  std::string path = Key("NotifyIcon");
  BYTE def = st.IsNT3 ? 0 : 1;
  RegKey key;
  if (key.Open(path, s.KeyAccess) != ERROR_SUCCESS) {
    key.Create(path, s.KeyAccess);
    s.NotifyIcon = def;
    key.SetText(nullptr, def ? "On" : "Off");
    return;
  }
  std::string text;
  // The comparison is case sensitive: "on", other text or a failed query all give 0, and the
  // stored text is left alone.
  s.NotifyIcon = key.QueryText(nullptr, 64, text) == ERROR_SUCCESS && text == "On";
  if (st.IsNT3 && s.NotifyIcon) {
    s.NotifyIcon = 0;
    key.SetText(nullptr, "Off");
  }
}

// The old IP-rule keys go, then one rule per ACL\IP\<i>.
void Loader::LoadIpRules() {
  // Subkeys are listed ahead of their parents, since Windows NT refuses to delete a key that still
  // has subkeys. These paths do not overlap with ACL\IP, where the current rules live.
  for (const char* old : {"ACL\\1\\Path", "ACL\\1\\IP", "ACL\\2\\IP", "ACL\\1", "ACL\\2"}) {
    DeleteRegKey(Key(old), s.KeyAccess);
  }
  ReadField(&Settings::ACLCount);
  DWORD count = Bounded(s.ACLCount);
  s.ACLCount = count;
  s.IPRules.clear();
  for (DWORD i = 0; i < count; ++i) {
    std::string key = Key("ACL\\IP\\" + std::to_string(i));
    auto rule = std::make_unique<IPAccs>();
    // A rule with nothing stored is valid, covers "/" and has an allow pattern of *.*.*.* with an
    // empty deny pattern.
    reader.ReadSwitchValue(key + "\\Valid", rule->Valid, 1);
    reader.ReadText(key, "Path", rule->Path, 8192, "/");
    reader.ReadText(key, "AllowIP", rule->AllowIP, 8192, "*.*.*.*");
    reader.ReadText(key, "DenyIP", rule->DenyIP, 8192, "");
    s.IPRules.push_back(std::move(rule));
  }
}

// SOCKS. A new Socks key gets count rows "*" = "*" and "*" = "127.0.0.1" (one value
// each, the names being equal); an existing one is read, the hosts matched to the users by
// position.
void Loader::LoadSocks() {
  // Must be taken before the Users and Hosts keys are created, as it tells a new profile from an
  // existing one.
  bool created = ReadField(&Settings::SocksCount);
  DWORD count = Bounded(s.SocksCount);
  s.SocksCount = count;
  ReadGroup(LoadGroup::Socks);
  RegKey users, hosts;
  users.Create(Key("Socks\\Users"), s.KeyAccess);
  hosts.Create(Key("Socks\\Hosts"), s.KeyAccess);
  if (created) {
    s.SocksUsers.assign(count, "*");
    s.SocksPasswords.assign(count, "*");
    s.SocksHosts.assign(count, "127.0.0.1");
    for (DWORD j = 0; j < count; ++j) users.SetText("*", "*");
    for (DWORD j = 0; j < count; ++j) hosts.SetText("*", "127.0.0.1");
    return;
  }
  std::vector<EnumeratedValue> found =
      EnumValues(users, REG_SZ, count, kRowNameCapacity, kRowDataCapacity);
  // Each value name is a user and its data the password. Users must be complete before the hosts
  // below, which use their names for missing rows.
  FillRows(users, count, found, s.SocksUsers, s.SocksPasswords,
           [](DWORD, std::string&, std::string&) { return true; });
  std::vector<EnumeratedValue> allowed =
      EnumValues(hosts, REG_SZ, count, kRowNameCapacity, kRowDataCapacity);
  s.SocksHosts.assign(count, std::string());
  for (DWORD j = 0; j < count; ++j) {
    if (j < allowed.size()) {
      // Only the data is used, and the value name is not compared with the user. Removing a value
      // from one key alone therefore shifts the pairing of the rows after it.
      s.SocksHosts[j] = allowed[j].data;
    } else {
      hosts.SetText(s.SocksUsers[j].c_str(), "");
    }
  }
}

}  // namespace loader

// Loads one negotiation list by registry name, with tokens as value names and extensions as data.
// Missing rows are taken from the seed at the same index and stored. For "Type" with a count of 6
// and one stored row, rows 1 to 3 come from seeds 1 to 3, and rows 4 and 5 stay empty and
// unwritten.
void LoadNegotiationList(const Settings& settings, const char* name, DWORD count,
                         std::vector<std::string>& extensions, std::vector<std::string>& names) {
  struct Seed {
    const char* name;
    const char* extensions;
  };
  // The leading space or star is part of the token and is stored with it, so it must be kept when
  // a seed is edited.
  static const std::vector<Seed> kLang = {{" en", "en"}, {"*ja", "ja"}};
  static const std::vector<Seed> kType = {{" image/jpeg", "jpg, jpeg"},
                                          {" text/plain", "txt, text"},
                                          {" image/gif", "gif"},
                                          {"*text/html", "html, htm"}};
  static const std::vector<Seed> kEncoding = {{" gzip", "gz"}, {"*(identity)", ""}};
  const std::string list = name;
  // Any name other than Lang or Type selects the encoding seeds, so a new list needs its own case
  // here.
  const std::vector<Seed>& seeds = list == "Lang" ? kLang : list == "Type" ? kType : kEncoding;

  count = loader::Bounded(count);
  RegKey key;
  key.Create(ProfileKey(settings.ProfileName) + "\\ContentNegotiation\\" + list + "\\Exts",
             settings.KeyAccess);
  // The last argument leaves out the key's unnamed default value, which would otherwise take a row
  // and displace a seed.
  std::vector<EnumeratedValue> found = loader::EnumValues(
      key, REG_SZ, count, loader::kRowNameCapacity, loader::kRowDataCapacity, true);
  loader::FillRows(key, count, found, names, extensions,
                   [&](DWORD j, std::string& token, std::string& exts) {
                     if (j >= seeds.size()) return false;
                     token = seeds[j].name;
                     exts = seeds[j].extensions;
                     return true;
                   });
}

}  // namespace shell
