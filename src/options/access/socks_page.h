// httpOptSocks: the SOCKS page of the proxy and cache sheet. It edits the SOCKS server's switch,
// port and connection time-out, the protocol versions 4 and 5, the SOCKS log and the users (name,
// password entry, allowed addresses). A password entry is "*" or the DES crypt hash of the
// password; a password box left as the Edit dialog filled it keeps the stored entry, only a typed
// password is hashed. The proxy library gets the settings at server start, so Apply stops the
// server, stores, writes the registry and starts it again.
#pragma once

#include <string>

#include "options/entry_dialog.h"
#include "options/list_pane.h"
#include "options/option_page.h"

namespace options_access {

using options::WorkingEntry;
using options::WorkingList;

enum SocksIds {
  kSocksPage = 1230, kSocksEntry = 3901,
  kSocksServerBox = 101, kSocksPortEdit = 102, kSocksV4Box = 103, kSocksV5Box = 104, kSocksList = 105,
  kSocksAdd = 106, kSocksEdit = 107, kSocksDelete = 108, kSocksLogBox = 109, kSocksLogEdit = 110,
  kSocksTimeoutEdit = 111,
  // The user dialog.
  kEntryPassword = 101, kEntryUserName = 102, kEntryAddresses = 103,
};

// A working user's texts: {name, password entry, addresses joined by ", "}.
WorkingList WorkingSocksUsers(const shell::Settings& settings);
// The entry stored for a typed password: "*" stays "*", anything else (also "") is hashed with
// a fresh salt.
std::string SocksPasswordEntry(const std::string& typed);

// InputSocks and EditSocks: the user dialog; an empty entry is a new user.
class SocksDialog : public options::EntryDialog {
 public:
  SocksDialog(TWindow* parent, bool english, WorkingEntry& entry) : EntryDialog(parent, kSocksEntry, english, entry) {}
  void SetupWindow() override;

 protected:
  bool Accept(WorkingEntry& entry) override;
};

class SocksList : public options::ListPane {
 public:
  SocksList(TWindow* page, WorkingList& entries)
      : ListPane(page, kSocksList, entries, options::PaneKind{kSocksAdd, kSocksEdit, kSocksDelete}) {}

 protected:
  bool RunInput(WorkingEntry& entry) override;
  bool RunEdit(WorkingEntry& entry) override;
};

class httpOptSocks : public options::OptionPage {
 public:
  httpOptSocks(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  void WriteRegistry() override;

  void CmAddUser() { users_->Add(); }
  void CmEditUser() { users_->Edit(); }
  void CmDeleteUser() { users_->Delete(); }
  void EvChanged() { SetChanged(); }

  const WorkingList& WorkingUsers() const { return working_; }

  DECLARE_RESPONSE_TABLE(httpOptSocks);

 protected:
  std::string Question() override;
  void StoreSettings() override;

 private:
  struct Shown {
    BYTE server = 0, v4 = 0, v5 = 0, log = 0;
    int port = 0, timeout = 0;
    std::string logPath;
  };
  Shown ReadControls() const;

  WorkingList working_;
  SocksList* users_;
};

}  // namespace options_access
