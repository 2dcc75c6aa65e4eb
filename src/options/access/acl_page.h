// httpOptAcl: the User Authorization page. It switches Basic authentication on and off and edits
// the users (name and password hash), the groups (name and members) and the realms (a URL path
// with its AuthName and the names it admits) that the server authenticates from. The three lists
// are list boxes holding the stored row texts, working copies until Apply, which stops the
// server, stores the switch and the lists, writes them and starts the server.
//
// The page can be locked by an options password: while locked, its switches, lists and Add
// buttons stay disabled until the password is typed into the masked edit. Setting or clearing
// the lock is written to the store at once, outside Apply.
#pragma once

#include <string>
#include <vector>

#include "options/option_page.h"
#include "platform/owl/dialog.h"
#include "platform/owl/list_box.h"

namespace options_access {

using options::OptionPage;

enum AclIds {
  kAclPage = 1150, kOptionsPasswordDialog = 3051, kOptionsPasswordEdit = 102,
  kAclSwitch = 101, kUsePassword = 121, kPasswordEdit = 122,
  kUserList = 103, kUserAdd = 110, kUserEdit = 106, kUserDelete = 109,
  kGroupList = 105, kGroupAdd = 107, kGroupEdit = 108, kGroupDelete = 112,
  kRealmList = 116, kRealmAdd = 113, kRealmEdit = 114, kRealmDelete = 115, kRealmSort = 120,
};

// The popup's commands of the three lists.
inline constexpr UINT kCmAclAdd = 24331;
inline constexpr UINT kCmAclEdit = 24333;
inline constexpr UINT kCmAclDelete = 24334;

enum class AclListKind { kUsers, kGroups, kRealms };

class httpOptAcl;

// What the three list boxes share: the tracked row (the row a press, a double click or the gain of
// focus last pointed at; the Edit dialogs edit it), the presses, the popup and its commands.
class AclListBox : public TListBox {
 public:
  AclListBox(httpOptAcl* page, int id, AclListKind kind);

  AclListKind ListKind() const { return kind_; }
  int TrackedRow() const { return tracked_; }
  void SetTrackedRow(int row) { tracked_ = row; }
  std::vector<std::string> Rows() const;

  void EvLButtonDown(UINT modKeys, const TPoint& point);
  void EvRButtonDown(UINT modKeys, const TPoint& point);
  void EvLButtonDblClk(UINT modKeys, const TPoint& point);
  void EvSetFocus(HWND lostFocus);
  void CmAdd();
  void CmEdit();
  void CmDelete();

  DECLARE_RESPONSE_TABLE(AclListBox);

 private:
  // The row under a client point, or -1 for a point below the last row.
  int RowUnder(const TPoint& point) const;
  // The row becomes the tracked one and the list's Edit and Delete are enabled; without
  // modifier keys it is also the only selected row.
  void Track(int row, UINT modKeys);

  httpOptAcl& page_;
  AclListKind kind_;
  int tracked_ = 0;
};

class AclPasswd : public AclListBox {
 public:
  explicit AclPasswd(httpOptAcl* page) : AclListBox(page, kUserList, AclListKind::kUsers) {}
};
class AclGroup : public AclListBox {
 public:
  explicit AclGroup(httpOptAcl* page) : AclListBox(page, kGroupList, AclListKind::kGroups) {}
};
class AclHTPasswd : public AclListBox {
 public:
  explicit AclHTPasswd(httpOptAcl* page) : AclListBox(page, kRealmList, AclListKind::kRealms) {}
};

// The dialog that sets the options password: OK puts the hash of what was typed (with a fresh
// salt) into `hash`, or leaves it empty for an empty password; Cancel leaves it empty.
class InputAclPass : public TDialog {
 public:
  InputAclPass(httpOptAcl* page, bool english, std::string& hash);
  void SetupWindow() override;
  void CmOk() override;

 private:
  httpOptAcl& page_;
  std::string& hash_;
};

class httpOptAcl : public OptionPage {
 public:
  httpOptAcl(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  void WriteRegistry() override;

  // Enables or disables what the lock holds: the two switches, the sort, the lists and their
  // Add buttons (the masked edit, Edit and Delete buttons stay as they are).
  void EnableControls(bool on);
  void CmUsePassword();
  void CmPasswordTyped();
  bool Locked() const { return locked_; }

  void CmAddUser() { RunInput(*users_); }
  void CmChangePasswd() { RunEdit(*users_); }
  void CmDeleteUser() { DeleteSelected(*users_); }
  void CmAddGroup() { RunInput(*groups_); }
  void CmEditMembers() { RunEdit(*groups_); }
  void CmDeleteGroup() { DeleteSelected(*groups_); }
  void CmAddAuthInfo() { RunInput(*realms_); }
  void CmEditAuthInfo() { RunEdit(*realms_); }
  void CmDeleteAuthInfo() { DeleteSelected(*realms_); }
  void CmSortAuthInfo();
  void EvChanged() { SetChanged(); }
  void EvSelCancel() { SetUnchanged(); }

  // The list's Input and Edit dialogs, and Delete of its selected rows (the buttons' and the
  // popup's operations).
  void RunInput(AclListBox& list);
  void RunEdit(AclListBox& list);
  void DeleteSelected(AclListBox& list);
  void EnableEditDelete(const AclListBox& list, bool enable);

  DECLARE_RESPONSE_TABLE(httpOptAcl);

 protected:
  std::string Question() override;
  void StoreSettings() override;

 private:
  bool ListsDiffer() const;
  // Writes ACL "SetPass" (and "Password" when given) at once.
  void WriteLock(bool on, const std::string* hash);

  AclPasswd* users_;
  AclGroup* groups_;
  AclHTPasswd* realms_;
  BYTE sortDirection_ = 0;
  bool locked_ = false;
  std::string newHash_;
};

// Puts a row from an Input dialog directly after the first selected row, or at the end.
void PlaceInputRow(TListBox& list, const std::string& row);
// Puts a row from an Edit dialog over the first selected row (or at the end) and selects it.
void PlaceEditRow(TListBox& list, const std::string& row);

}  // namespace options_access
