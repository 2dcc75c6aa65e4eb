// The dialogs that add and edit the rows of the User Authorization page: a user (name and
// password, stored as "name:" and the password's hash with a fresh salt), a group ("name:" and
// the members, one per line in the dialog, joined by ", " in the row) and a realm (the write flag
// '*' or ' ', "AuthName:Path:" and the admitted names, one per line, joined by ", ").
//
// OK asks the administrator check (a refusal keeps the dialog open), reads the fields, and closes
// with the row built in `row`; an empty name shows its "No Input" box and closes without a row. A
// group or realm row longer than the loader reads back (8191 bytes) is refused with a box and the
// dialog stays open, so a realm never loses its protection at the next start.
#pragma once

#include <string>

#include "platform/owl/dialog.h"
#include "shell/local_text.h"

namespace options_access {

enum AclDialogIds {
  kUserDialog = 3001, kGroupDialog = 3101, kRealmDialog = 3201,
  kUserName = 101, kUserPassword = 102,
  kGroupName = 101, kGroupMembers = 102,
  kRealmPath = 101, kRealmAuthName = 102, kRealmNames = 103, kRealmWrite = 104,
};

// The longest row the loader reads back.
inline constexpr std::size_t kLongestRow = 8191;

// CR LF to ", " (what a multi-line field holds, as a row stores it) and back.
std::string LinesToList(const std::string& lines);
std::string ListToLines(const std::string& list);

// The base of the six: `shown` is the row an Edit dialog opens with (null for an Input dialog);
// after IDOK `row` holds the built row.
class AclRowDialog : public TDialog {
 public:
  AclRowDialog(TWindow* parent, int englishResource, bool english, const std::string* shown, std::string& row,
               const shell::LocalText& noInput);
  void CmOk() override;

 protected:
  // Builds the row from the fields; false when the name field is empty.
  virtual bool BuildRow(std::string& row) = 0;
  const std::string* Shown() const { return shown_; }
  bool Japanese() const { return !english_; }

 private:
  bool english_;
  const std::string* shown_;
  std::string& row_;
  const shell::LocalText& noInput_;
};

class UserDialog : public AclRowDialog {
 public:
  UserDialog(TWindow* parent, bool english, const std::string* shown, std::string& row);
  void SetupWindow() override;

 protected:
  bool BuildRow(std::string& row) override;
};

class GroupDialog : public AclRowDialog {
 public:
  GroupDialog(TWindow* parent, bool english, const std::string* shown, std::string& row);
  void SetupWindow() override;

 protected:
  bool BuildRow(std::string& row) override;
};

class RealmDialog : public AclRowDialog {
 public:
  RealmDialog(TWindow* parent, bool english, const std::string* shown, std::string& row,
              const shell::LocalText& noInput);
  void SetupWindow() override;

 protected:
  bool BuildRow(std::string& row) override;
};

class InputPassword : public UserDialog {
 public:
  InputPassword(TWindow* parent, bool english, std::string& row) : UserDialog(parent, english, nullptr, row) {}
};
class EditPassword : public UserDialog {
 public:
  EditPassword(TWindow* parent, bool english, const std::string& shown, std::string& row)
      : UserDialog(parent, english, &shown, row) {}
};
class InputGroup : public GroupDialog {
 public:
  InputGroup(TWindow* parent, bool english, std::string& row) : GroupDialog(parent, english, nullptr, row) {}
};
class EditGroup : public GroupDialog {
 public:
  EditGroup(TWindow* parent, bool english, const std::string& shown, std::string& row)
      : GroupDialog(parent, english, &shown, row) {}
};
class InputAcl : public RealmDialog {
 public:
  InputAcl(TWindow* parent, bool english, std::string& row);
};
class EditAcl : public RealmDialog {
 public:
  EditAcl(TWindow* parent, bool english, const std::string& shown, std::string& row);
};

}  // namespace options_access
