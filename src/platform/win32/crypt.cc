// getrandom and crypt_r behind the small interface of crypt.h.
#include "platform/win32/crypt.h"

#include <crypt.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>

#include "platform/win32/sys.h"

namespace win32 {

bool RandomBytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = sys::calls.getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::string Crypt(const std::string& password, const std::string& setting) {
  // crypt_data is about 32 KiB: too big for a small thread stack.
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), setting.c_str(), data.get());
  return hash != nullptr ? std::string(hash) : std::string("*0");
}

}  // namespace win32
