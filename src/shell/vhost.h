// VHost: one virtual host (the name, address and port that select it, its document root, index
// names, user-directory settings and its own CGI alias and alias lists), with the comparison and
// copy the Virtual Host page needs and the writer of its registry key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace shell {

class VHost {
 public:
  // Copies the fields (the name cut at its first ':'), makes the port text; the index, user
  // prefix and public folder start empty, both lists empty, the bind state clear. SubHome and the
  // socket are the creator's to set.
  VHost(const std::string& name, const std::string& ipAddr, DWORD port,
        const std::string& docRoot, BYTE valid);
  virtual ~VHost() = default;
  VHost(const VHost&) = default;
  VHost& operator=(const VHost&) = default;

  void SetIndex(const std::string& index);
  void SetUserDir(const std::string& userName, const std::string& publicName);
  // Replace a list with copies; a row is enabled when its name begins with ' '. Missing folders
  // are empty.
  void SetCgiAliases(const std::vector<std::string>& names,
                     const std::vector<std::string>& folders);
  void SetAliases(const std::vector<std::string>& names, const std::vector<std::string>& folders);

  // True when any setting differs (texts compared with letter case; the enabled flags follow from
  // the names, the socket and bind state are not settings).
  bool Differs(const VHost& other) const;
  // Copies Valid, Index, SubHome, UserName, PublicName and both lists; the target keeps its name,
  // address, port and document root.
  void CopySettingsTo(VHost& target) const;
  // Writes the record as VirtualHost\<n> of the profile. Both lists are always written with their
  // count, 0 included: a host whose lists were emptied must stay empty at the next start rather
  // than be filled from the main host's lists.
  void WriteRegistry(const std::string& profile, int n, REGSAM access) const;

  std::string Name;        // Host header name or pattern, "*" = any
  std::string IPAddr;      // local address pattern, "*.*.*.*" = any
  DWORD Port = 0;          // local port
  std::string PortText;    // Port in decimal
  std::string DocRoot;
  BYTE Valid = 0;          // the host is in use
  std::string Index;       // index file names
  BYTE SubHome = 0;        // user directories on
  std::string UserName;    // URL prefix of user directories
  std::string PublicName;  // folder name of user directories

  // Names begin with the state character ' ' (on) or '#' (off), then the URL path.
  DWORD CGIAliasCount = 0;
  std::vector<std::string> CGIAliasNames;
  std::vector<std::string> CGIAliasDirs;
  std::vector<BYTE> CGIAliasEnabled;
  DWORD AliasCount = 0;
  std::vector<std::string> AliasNames;
  std::vector<std::string> AliasDirs;
  std::vector<BYTE> AliasEnabled;

  // Set by the server start.
  std::int32_t Socket = -1;       // the host's listening socket, -1 when none
  void* AcceptThread = nullptr;   // the host's accept thread
  BYTE Bound = 0;
  BYTE Listening = 0;
};

}  // namespace shell
