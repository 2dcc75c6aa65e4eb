// gethostname, gethostbyname and gethostbyaddr over the host lookups, with the host entry kept
// in one record per thread, as WinSock keeps it: valid until the thread's next lookup, freed
// when the thread ends.
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/thread.h"
#include "platform/winsock/host_lookup.h"
#include "platform/winsock/socket_table.h"
#include "platform/winsock/winsock.h"

namespace {

// Owns every byte a hostent of this thread points to.
class ThreadHostEntry {
 public:
  hostent* Fill(winsock::HostRecord record) {
    record_ = std::move(record);
    addressPointers_.clear();
    for (std::uint32_t& address : record_.addresses) {
      addressPointers_.push_back(reinterpret_cast<char*>(&address));
    }
    addressPointers_.push_back(nullptr);
    noAliases_[0] = nullptr;
    entry_.h_name = record_.name.data();
    entry_.h_aliases = noAliases_;
    entry_.h_addrtype = AF_INET;
    entry_.h_length = 4;
    entry_.h_addr_list = addressPointers_.data();
    return &entry_;
  }

 private:
  winsock::HostRecord record_;
  std::vector<char*> addressPointers_;
  char* noAliases_[1] = {nullptr};
  hostent entry_ = {};
};

thread_local ThreadHostEntry tHostEntry;
// A thread kept for the next CreateThread keeps no host of the last function it ran.
const bool hostEntryResets =
    (win32::RegisterThreadResetHook([] { tHostEntry = ThreadHostEntry(); }), true);

}  // namespace

int gethostname(char* name, int namelen) { return winsock::LocalHostName(name, namelen); }

hostent* gethostbyname(const char* name) {
  char local[256];
  if (!name || !*name) {
    if (winsock::LocalHostName(local, sizeof local) != 0) return nullptr;
    name = local;
  }
  winsock::HostRecord record;
  if (!winsock::LookupHostByName(name, &record)) return nullptr;
  return tHostEntry.Fill(std::move(record));
}

hostent* gethostbyaddr(const char* addr, int len, int type) {
  if (!winsock::RequireStartup()) return nullptr;
  if (type != AF_INET) {
    winsock::Fail(WSAEAFNOSUPPORT);
    return nullptr;
  }
  if (!addr || len < 4) {
    winsock::Fail(WSAEFAULT);
    return nullptr;
  }
  std::uint32_t address;
  std::memcpy(&address, addr, sizeof address);
  winsock::HostRecord record;
  if (!winsock::LookupHostByAddress(address, &record)) return nullptr;
  return tHostEntry.Fill(std::move(record));
}
