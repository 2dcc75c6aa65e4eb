// The process's backend pointer.
#include "platform/owl/backend.h"

#include <atomic>

#include "platform/owl/exceptions.h"

namespace owl {
namespace {

// Holds the backend pointer without owning it: replacing or clearing it deletes nothing.
std::atomic<Backend*> installed{nullptr};

}  // namespace

void SetBackend(Backend* backend) { installed.store(backend); }

Backend* CurrentBackend() { return installed.load(); }

Backend& GetBackend() {
  // Loaded once, so the pointer tested is the one returned.
  Backend* backend = installed.load();
  if (backend == nullptr) throw TXOwl("no window backend is installed");
  return *backend;
}

}  // namespace owl
