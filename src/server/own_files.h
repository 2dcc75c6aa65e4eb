// The server's own files, which the web side never serves, writes or deletes: every log (access,
// proxy, error, cache, gateway, referer, user agent, process, ISAPI, trace, dial-up, SOCKS) with
// the copies that log rotation makes of it, the registry store with its lock and temporary files,
// and everything in the runtime folder and in the processes' temporary folders inside it. By
// default the logs lie in the document root, and the trace log holds every Authorization header.
//
// A request's file is told apart by what it is, never by the URL's text: its folder's identity
// (device and inode, so that every spelling, link or alias of the folder is the same) and its
// name, compared without letter case; a link is followed to what it names, and a file with
// several names is compared with the own files themselves. The folders are looked up once, when
// the set is made; a request then costs one look at its file, and one at its folder only for a
// file of an own name, a file on the runtime folder's device, or a file not made yet.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/file_identity.h"

namespace shell {
struct Settings;
}

namespace server {

class OwnFiles {
 public:
  // The own files of these settings (the log paths read under their ListLock), the store and the
  // runtime folder, as the file system has them now. A folder that does not exist is left out.
  static std::shared_ptr<const OwnFiles> Resolve(const shell::Settings& settings);

  // Whether `path` (a file path in the ANSI code page, as a URL maps to it) is one of the own
  // files, or would become one when written (a log not made yet, a rotated name).
  // `seen`, when given, is what a look at the name itself (its link not followed) found just
  // before, which the check then takes instead of looking again.
  bool Holds(const std::string& path, const std::optional<win32::FileFacts>* seen = nullptr) const;
  // Whether a log lies in `folder` (a path in the ANSI code page).
  bool HoldsLogsIn(const std::string& folder) const;

 private:
  // A folder that holds own files: the names in it (without letter case), the logs among them
  // that rotation renames (their name split at its first '.'), or every name.
  struct Place {
    win32::FileIdentity folder;
    bool everything = false;
    bool logs = false;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> rotated;
    bool Names(const std::string& key) const;
  };

  enum class Kind { kLog, kRotatedLog, kStoreFile };
  void AddFile(const std::string& osPath, Kind kind);
  void AddName(const std::string& osPath, Kind kind);
  void AddFolder(const std::string& osPath);
  Place* PlaceOf(const win32::FileIdentity& folder);
  bool IsAnOwnFile(const win32::FileIdentity& id) const;

  std::vector<Place> places_;
  std::vector<std::string> files_;               // the own files by name (logs and the store)
  std::vector<win32::FileIdentity> folders_;     // folders of which every file is own
  std::vector<std::uint64_t> volumes_;           // the devices of all places
  std::vector<std::uint64_t> sealedVolumes_;     // the devices of the folders of folders_
  std::optional<win32::FileIdentity> runtime_;   // the runtime folder
};

// The set that requests are checked against: made at every start of the server, and to be made
// again by whatever changes the log paths while the server runs. A complete new set replaces the
// old one at once; a request keeps the one it took.
void ResolveOwnFiles(const shell::Settings& settings);
// True when the set in force holds `path` (an ANSI file path); false before a set was made.
bool IsOwnFile(const std::string& path, const std::optional<win32::FileFacts>* seen = nullptr);
// Every document root (the main one and the virtual hosts') that holds a log gets the error-log
// line "Warning: DocumentRoot <root> holds the server's logs, which are refused to clients".
std::vector<std::string> DocumentRootsHoldingLogs(const shell::Settings& settings);

}  // namespace server
