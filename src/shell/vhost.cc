// VHost's operations.
#include "shell/vhost.h"

#include "shell/registry_key.h"

namespace shell {
namespace {

// Fills, compares, copies and stores the settings of one virtual host. Both list setters go
// through SetList, which gives names, folders and enabled flags one common length, and
// WriteRegistry passes the same arrays through WriteList. CopySettingsTo hands over what Differs
// compares except name, address, port and document root, so after a copy two hosts can differ in
// those four alone.
void SetList(const std::vector<std::string>& names, const std::vector<std::string>& folders,
             DWORD& count, std::vector<std::string>& outNames, std::vector<std::string>& outDirs,
             std::vector<BYTE>& outEnabled) {
  count = static_cast<DWORD>(names.size());
  outNames = names;
  outDirs = folders;
  // The names decide the length: three names with one folder give that folder and two empty texts,
  // and surplus folders are dropped.
  outDirs.resize(names.size());
  outEnabled.clear();
  // The empty test comes first so that name[0] is a real character. " /cgi-bin" gives 1, "#/old"
  // and "" give 0.
  for (const std::string& name : names) outEnabled.push_back(!name.empty() && name[0] == ' ');
}

void WriteList(const std::string& path, DWORD count, const std::vector<std::string>& names,
               const std::vector<std::string>& dirs, REGSAM access) {
  RegKey key;
  if (key.Create(path, access) != ERROR_SUCCESS) return;
  key.SetDword("Count", count);
  // Count is a public field beside the vector, so both bounds are needed to stay inside names.
  for (DWORD i = 0; i < count && i < names.size(); ++i) {
    // The value is named by the whole row name, its state character included, so on or off is
    // stored without a field of its own.
    key.SetText(names[i].c_str(), i < dirs.size() ? dirs[i] : std::string());
  }
}

}  // namespace

// Without a ':' find gives npos and substr keeps the whole name; "h:8080" becomes "h".
VHost::VHost(const std::string& name, const std::string& ipAddr, DWORD port,
             const std::string& docRoot, BYTE valid)
    : Name(name.substr(0, name.find(':'))),
      IPAddr(ipAddr),
      Port(port),
      PortText(std::to_string(port)),
      DocRoot(docRoot),
      Valid(valid) {}

void VHost::SetIndex(const std::string& index) { Index = index; }

void VHost::SetUserDir(const std::string& userName, const std::string& publicName) {
  UserName = userName;
  PublicName = publicName;
}

void VHost::SetCgiAliases(const std::vector<std::string>& names,
                          const std::vector<std::string>& folders) {
  SetList(names, folders, CGIAliasCount, CGIAliasNames, CGIAliasDirs, CGIAliasEnabled);
}

void VHost::SetAliases(const std::vector<std::string>& names,
                       const std::vector<std::string>& folders) {
  SetList(names, folders, AliasCount, AliasNames, AliasDirs, AliasEnabled);
}

bool VHost::Differs(const VHost& o) const {
  if (Name != o.Name || IPAddr != o.IPAddr || Port != o.Port || DocRoot != o.DocRoot ||
      Index != o.Index || UserName != o.UserName || PublicName != o.PublicName ||
      SubHome != o.SubHome || Valid != o.Valid || CGIAliasCount != o.CGIAliasCount ||
      AliasCount != o.AliasCount) {
    return true;
  }
  // Rows beyond a short vector compare as empty texts, so a malformed record never reads past
  // its arrays.
  auto row = [](const std::vector<std::string>& v, DWORD i) {
    return i < v.size() ? v[i] : std::string();
  };
  // The counts were found equal above, so this host's count serves for both sides.
  for (DWORD i = 0; i < CGIAliasCount; ++i) {
    if (row(CGIAliasNames, i) != row(o.CGIAliasNames, i)) return true;
    if (row(CGIAliasDirs, i) != row(o.CGIAliasDirs, i)) return true;
  }
  for (DWORD i = 0; i < AliasCount; ++i) {
    if (row(AliasNames, i) != row(o.AliasNames, i)) return true;
    if (row(AliasDirs, i) != row(o.AliasDirs, i)) return true;
  }
  return false;
}

void VHost::CopySettingsTo(VHost& target) const {
  target.Valid = Valid;
  target.Index = Index;
  target.SubHome = SubHome;
  target.UserName = UserName;
  target.PublicName = PublicName;
  target.CGIAliasCount = CGIAliasCount;
  target.CGIAliasNames = CGIAliasNames;
  target.CGIAliasDirs = CGIAliasDirs;
  target.CGIAliasEnabled = CGIAliasEnabled;
  target.AliasCount = AliasCount;
  target.AliasNames = AliasNames;
  target.AliasDirs = AliasDirs;
  target.AliasEnabled = AliasEnabled;
}

void VHost::WriteRegistry(const std::string& profile, int n, REGSAM access) const {
  std::string path = ProfileKey(profile) + "\\VirtualHost\\" + std::to_string(n);
  {
    RegKey key;
    if (key.Create(path, access) == ERROR_SUCCESS) {
      key.SetText("Name", Name);
      key.SetText("IPAddr", IPAddr);
      key.SetDword("Port", Port);
      key.SetText("DocRoot", DocRoot);
      key.SetText("Valid", Valid ? "On" : "Off");
      key.SetText("Index", Index);
      key.SetText("SubHome", SubHome ? "On" : "Off");
      key.SetText("UserName", UserName);
      key.SetText("PublicName", PublicName);
    }
  }
  // Creating a key that exists keeps its values. Without the deletion a row switched from " /a" to
  // "#/a" would leave its old value beside the new one.
  DeleteRegKey(path + "\\CGIAlias", access);
  DeleteRegKey(path + "\\Alias", access);
  WriteList(path + "\\CGIAlias", CGIAliasCount, CGIAliasNames, CGIAliasDirs, access);
  WriteList(path + "\\Alias", AliasCount, AliasNames, AliasDirs, access);
}

}  // namespace shell
