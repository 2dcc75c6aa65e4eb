// Account tokens: the user database entry of an account, read once at logon.
#include "platform/win32/account_token.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>

#include "platform/win32/file_object.h"
#include "platform/win32/sys.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

// Turns an account name into a token handle and a handle back into the account. LogonAccount
// copies the user and group entries into an Account that is constant once wrapped here, so later
// calls work from that snapshot and not from the database. GiveFileToAccount resolves its token
// through LookupAccountToken.
class AccountToken : public KernelObject {
 public:
  explicit AccountToken(std::shared_ptr<const Account> account) : account(std::move(account)) {}
  const std::shared_ptr<const Account> account;
};

}  // namespace

HANDLE LogonAccount(const char* name) {
  if (name == nullptr || *name == '\0') return Fail(ERROR_LOGON_FAILURE, nullptr);
  std::vector<char> buffer(4096);
  struct passwd entry;
  struct passwd* found = nullptr;
  auto lookUp = [&] {
    return sys::calls.getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found);
  };
  int rc;
  // The lambda rereads the buffer's address and size on each try; doubling runs from 4096 to at
  // most 1048576 bytes, after which ERANGE counts as a failed logon.
  while ((rc = lookUp()) == ERANGE && buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr) return Fail(ERROR_LOGON_FAILURE, nullptr);

  auto account = std::make_shared<Account>();
  account->name = found->pw_name;
  account->uid = found->pw_uid;
  account->gid = found->pw_gid;
  std::vector<gid_t> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (sys::calls.getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
      groups.resize(count);
      break;
    }
    // A short array makes getgrouplist store the needed count: with 40 groups, 32 grows to 40 and
    // the loop retries. A count that did not grow would repeat forever, so it fails.
    if (count <= static_cast<int>(groups.size()) || count > 65536) {
      return Fail(ERROR_LOGON_FAILURE, nullptr);
    }
    groups.resize(count);
  }
  account->groups.assign(groups.begin(), groups.end());
  return RegisterHandle(std::make_shared<AccountToken>(std::move(account)));
}

std::shared_ptr<const Account> LookupAccountToken(HANDLE token) {
  auto object = LookupHandleAs<AccountToken>(token);
  if (!object) return nullptr;
  // Shared ownership keeps the account valid for the caller even after the handle is closed.
  return object->account;
}

BOOL GiveFileToAccount(HANDLE file, HANDLE token) {
  std::shared_ptr<const Account> account = LookupAccountToken(token);
  if (!account) return FALSE;
  std::shared_ptr<FileObject> object = LookupFile(file);
  if (!object) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (sys::calls.fchown(object->fd, account->uid, account->gid) != 0) {
    return Fail(errno == EPERM ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno), FALSE);
  }
  return TRUE;
}

}  // namespace win32
