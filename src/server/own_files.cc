// The own files: the places made from the settings, the store and the runtime folder, and the
// check of a request's file against them.
#include "server/own_files.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <shared_mutex>

#include "platform/registry/registry.h"
#include "platform/win32/os_path.h"
#include "platform/win32/runtime_dir.h"
#include "platform/win32/thread.h"
#include "server/ansi_scan.h"
#include "shell/log_rotation.h"
#include "shell/settings.h"

namespace server {
namespace {

using win32::FileIdentity;
using win32::FileKind;

// A name as it is compared: the letters of ASCII in lower case (file systems that ignore the
// case of names exist, and a Windows program's names never differ in case alone).
std::string NameKey(std::string_view name) { return AnsiScan(false).LowerAscii(name); }

// The folder and the name of a path ("." for a name without a folder).
std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// A rotated copy of the log whose name (split at its first '.') is stem and rest: the stem, '.',
// the date in digits, a counter ".NN" or not, and the rest.
bool IsRotatedName(std::string_view key, const std::string& stem, const std::string& rest) {
  if (key.size() <= stem.size() || key.compare(0, stem.size(), stem) != 0 ||
      key[stem.size()] != '.') {
    return false;
  }
  std::string_view after = key.substr(stem.size() + 1);
  const std::size_t digits = std::min(after.find_first_not_of("0123456789"), after.size());
  // The shortest date is a year of one digit and a month: "%d%02d".
  if (digits < 3) return false;
  after.remove_prefix(digits);
  if (after == rest) return true;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  return after.size() >= 3 && after[0] == '.' && isDigit(after[1]) && isDigit(after[2]) &&
         after.substr(3) == rest;
}

template <typename T>
bool Contains(const std::vector<T>& items, const T& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

std::atomic<std::shared_ptr<const OwnFiles>> current;
// Counts the sets made. Every request asks for the set, and an atomic shared_ptr is loaded under
// a lock of its own that a thousand connection threads would queue on: each thread keeps a copy
// and loads the set again only when the count has moved.
std::atomic<std::uint64_t> generation{0};

// The thread's copy stays until this thread takes a new one, so the pointer holds for the call.
const OwnFiles* CurrentSet() {
  thread_local std::uint64_t seen = 0;  // 0: none taken yet (the count starts at 1)
  thread_local std::shared_ptr<const OwnFiles> copy;
  const std::uint64_t now = generation.load(std::memory_order_acquire);
  if (now != seen) {
    copy = current.load();
    seen = now;
  }
  return copy.get();
}

}  // namespace

bool OwnFiles::Place::Names(const std::string& key) const {
  if (everything || Contains(names, key)) return true;
  return std::any_of(rotated.begin(), rotated.end(),
                     [&](const auto& form) { return IsRotatedName(key, form.first, form.second); });
}

OwnFiles::Place* OwnFiles::PlaceOf(const FileIdentity& folder) {
  for (Place& place : places_) {
    if (place.folder == folder) return &place;
  }
  places_.emplace_back();
  places_.back().folder = folder;
  if (!Contains(volumes_, folder.volume)) volumes_.push_back(folder.volume);
  return &places_.back();
}

void OwnFiles::AddName(const std::string& osPath, Kind kind) {
  const auto [folder, name] = Split(osPath);
  const std::optional<win32::FileFacts> facts = win32::LookThroughName(folder);
  if (!facts || name.empty()) return;
  Place& place = *PlaceOf(facts->id);
  const std::string key = NameKey(name);
  if (!Contains(place.names, key)) place.names.push_back(key);
  if (kind == Kind::kStoreFile) return;
  place.logs = true;
  if (kind != Kind::kRotatedLog) return;
  const std::size_t dot = key.find('.');
  std::pair<std::string, std::string> form{key.substr(0, dot),
                                           dot == std::string::npos ? "" : key.substr(dot)};
  if (!Contains(place.rotated, form)) place.rotated.push_back(std::move(form));
}

void OwnFiles::AddFile(const std::string& osPath, Kind kind) {
  if (osPath.empty()) return;
  files_.push_back(osPath);
  AddName(osPath, kind);
  // A log that is a link is written where the link leads: that file is the log too (rotation
  // renames the link, never its target).
  const std::optional<win32::FileFacts> facts = win32::LookAtName(osPath);
  if (facts && facts->kind == FileKind::kLink) {
    const std::optional<std::string> target = win32::FollowFinalLinks(osPath);
    if (target) AddName(*target, kind == Kind::kRotatedLog ? Kind::kLog : kind);
  }
}

void OwnFiles::AddFolder(const std::string& osPath) {
  const std::optional<win32::FileFacts> facts = win32::LookThroughName(osPath);
  if (!facts || facts->kind != FileKind::kFolder) return;
  PlaceOf(facts->id)->everything = true;
  if (!Contains(folders_, facts->id)) folders_.push_back(facts->id);
  if (!Contains(sealedVolumes_, facts->id.volume)) sealedVolumes_.push_back(facts->id.volume);
}

std::shared_ptr<const OwnFiles> OwnFiles::Resolve(const shell::Settings& s) {
  auto own = std::make_shared<OwnFiles>();
  std::vector<std::string> rotated;
  std::string dialUp;
  {
    std::shared_lock<std::shared_mutex> lock(s.ListLock);
    // The logs in the order and under the rule that rotation has.
    shell::RotateLogs(s, "every", SYSTEMTIME{},
                      [&](const std::string& path, const char*, const SYSTEMTIME&) {
                        rotated.push_back(path);
                        return true;
                      });
    dialUp = s.LogPathRAS;
  }
  auto add = [&](const std::string& ansiPath, Kind kind) {
    const std::optional<std::string> os = win32::OsPathFromAnsi(ansiPath.c_str());
    if (os) own->AddFile(*os, kind);
  };
  for (const std::string& path : rotated) add(path, Kind::kRotatedLog);
  add(dialUp, Kind::kLog);
  const std::string store = registry::StorePath();
  for (const char* suffix : {"", ".lock", ".tmp"}) own->AddFile(store + suffix, Kind::kStoreFile);
  if (const std::optional<std::string> run = win32::RuntimeDirectory()) {
    own->AddFolder(*run);
    if (!own->folders_.empty()) own->runtime_ = own->folders_.back();
    own->AddFolder(*run + "/tmp." + std::to_string(GetCurrentProcessId()));
  }
  return own;
}

bool OwnFiles::IsAnOwnFile(const FileIdentity& id) const {
  return std::any_of(files_.begin(), files_.end(), [&](const std::string& file) {
    const std::optional<win32::FileFacts> facts = win32::LookThroughName(file);
    return facts && facts->id == id;
  });
}

bool OwnFiles::Holds(const std::string& ansiPath,
                     const std::optional<win32::FileFacts>* seen) const {
  if (places_.empty()) return false;
  std::optional<std::string> path = win32::OsPathFromAnsi(ansiPath.c_str());
  if (!path) return false;
  std::optional<win32::FileFacts> facts = seen != nullptr ? *seen : win32::LookAtName(*path);
  if (facts && facts->kind == FileKind::kLink) {
    // What the link names decides, wherever it lies.
    path = win32::FollowFinalLinks(*path);
    if (!path) return false;
    facts = win32::LookAtName(*path);
  }
  const auto [folder, name] = Split(*path);
  const std::string key = NameKey(name);
  if (facts) {
    if (facts->kind == FileKind::kFolder) return Contains(folders_, facts->id);
    // Another name of an own file, in a folder of its own.
    if (facts->links > 1 && IsAnOwnFile(facts->id)) return true;
    // Outside the devices of the runtime folder only a file of an own name can be own, and only
    // on a device that holds own files: the folder need not be looked at.
    if (!Contains(sealedVolumes_, facts->id.volume)) {
      if (!Contains(volumes_, facts->id.volume)) return false;
      const bool ownName = std::any_of(places_.begin(), places_.end(), [&](const Place& place) {
        return !place.everything && place.Names(key);
      });
      if (!ownName) return false;
    }
  }
  const std::optional<win32::FileFacts> folderFacts = win32::LookThroughName(folder);
  if (!folderFacts) return false;
  const bool named = std::any_of(places_.begin(), places_.end(), [&](const Place& place) {
    return place.folder == folderFacts->id && place.Names(key);
  });
  if (named || !runtime_) return named;
  // The temporary folders of this and other processes in the runtime folder ("tmp.<pid>",
  // made when first needed): their files are the runtime folder's too.
  const auto [parent, folderName] = Split(folder);
  if (!NameKey(folderName).starts_with("tmp.")) return false;
  const std::optional<win32::FileFacts> parentFacts = win32::LookThroughName(parent);
  return parentFacts && parentFacts->id == *runtime_;
}

bool OwnFiles::HoldsLogsIn(const std::string& folder) const {
  const std::optional<std::string> path = win32::OsPathFromAnsi(folder.c_str());
  const std::optional<win32::FileFacts> facts = path ? win32::LookThroughName(*path) : std::nullopt;
  if (!facts) return false;
  return std::any_of(places_.begin(), places_.end(),
                     [&](const Place& place) { return place.logs && place.folder == facts->id; });
}

void ResolveOwnFiles(const shell::Settings& settings) {
  current.store(OwnFiles::Resolve(settings));
  generation.fetch_add(1, std::memory_order_release);
}

bool IsOwnFile(const std::string& path, const std::optional<win32::FileFacts>* seen) {
  const OwnFiles* own = CurrentSet();
  return own != nullptr && own->Holds(path, seen);
}

std::vector<std::string> DocumentRootsHoldingLogs(const shell::Settings& s) {
  const std::shared_ptr<const OwnFiles> own = current.load();
  std::vector<std::string> roots;
  if (own == nullptr) return roots;
  std::vector<std::string> candidates{s.DocumentRoot};
  {
    std::shared_lock<std::shared_mutex> lock(s.ListLock);
    if (s.UseVirtualHost) {
      for (const auto& host : s.VirtualHosts) {
        if (host) candidates.push_back(host->DocRoot);
      }
    }
  }
  for (const std::string& root : candidates) {
    if (!Contains(roots, root) && own->HoldsLogsIn(root)) roots.push_back(root);
  }
  return roots;
}

}  // namespace server
