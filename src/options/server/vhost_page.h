// httpOptVHost: the Virtual Host page. It keeps the working copy of the virtual hosts for the
// whole sheet: the General and Aliases pages show and edit one host at a time in it, through
// their host combos, and are told whenever the list changes. Its Apply tests the document roots of
// changed hosts, stops the server, replaces the settings' hosts with copies of the working ones,
// writes the VirtualHost key and starts the server again; turning virtual hosts off alone builds a
// fresh application. Nothing on the page marks it changed: the sheet's OK applies it all the same.
//
// Each working host remembers the settings host it was copied from (none for a host added here and
// not yet applied), so a page that stores one host while the server runs stores into that host
// and no other. The pane's rows show {name, address pattern, port, document root} with the box for
// the host's switch; each row also carries its host's key, so the working hosts follow the rows
// through every Add, Delete and box click.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "options/entry_dialog.h"
#include "options/list_pane.h"
#include "options/option_page.h"

namespace shell {
class VHost;
}  // namespace shell

namespace options_server {

using options::EntryDialog;
using options::ListPane;
using options::OptionPage;
using options::PaneKind;
using options::WorkingEntry;
using options::WorkingList;

enum VHostIds {
  kVHostPage = 1600, kVHostEntry = 3401,
  kVHostBox = 101, kVHostPane = 102, kVHostAdd = 103, kVHostDelete = 104, kVHostEdit = 105,
  kHostName = 101, kHostAddress = 102, kHostUse = 103, kHostPort = 105, kHostRoot = 107,
};

// A page that shows one host of the working list (the General and Aliases pages).
class HostListViewer {
 public:
  virtual ~HostListViewer() = default;
  // The working list changed: the host combo is filled again and a host shown.
  virtual void HostListChanged() = 0;
};

// "Directory %s NOT Found" in the stop box, when `path` names no directory; false then.
bool DirectoryFoundOrSaid(OptionPage& page, TWindow& owner, const std::string& path);

class httpOptVHost;

// InputVHost and EditVHost.
class VHostDialog : public EntryDialog {
 public:
  VHostDialog(httpOptVHost& page, WorkingEntry& entry);
  void SetupWindow() override;

 protected:
  bool Accept(WorkingEntry& entry) override;

 private:
  httpOptVHost& page_;
};

class VHostList : public ListPane {
 public:
  VHostList(httpOptVHost& page, WorkingList& entries);

 protected:
  bool RunInput(WorkingEntry& entry) override;
  bool RunEdit(WorkingEntry& entry) override;
  std::vector<std::string> Cells(const WorkingEntry& entry) const override;

 private:
  httpOptVHost& page_;
};

class httpOptVHost : public OptionPage {
 public:
  httpOptVHost(TPropertySheet* sheet, int resource);
  ~httpOptVHost() override;

  void SetupWindow() override;
  void ApplyChanges() override;
  void WriteRegistry() override;

  // The working hosts, in array order (the last is the top row).
  int HostCount();
  shell::VHost* Host(int index);
  int IndexOf(const shell::VHost* host);
  // The settings host a working host was copied from, or null for a new one.
  shell::VHost* Origin(const shell::VHost* host);

  void CmAddHost() { pane_->Add(); }
  void CmEditHost() { pane_->Edit(); }
  void CmDeleteHost() { pane_->Delete(); }
  void EvHostListChanged();
  void CmVHostBox() { CmApplyAndClose(); }
  // Box 101 cleared by the General page when it turns virtual hosts off.
  void ClearVHostBox();

  // A new working host for the Add dialog's fields: the other settings from the host in the top
  // row, or the main host's without one; returns the row key it is found by.
  std::string NewHost(const std::string& name, const std::string& address, DWORD port,
                      const std::string& root, BYTE valid);

  DECLARE_RESPONSE_TABLE(httpOptVHost);

 private:
  struct WorkingHost {
    std::string key;
    std::unique_ptr<shell::VHost> host;
    shell::VHost* origin = nullptr;
  };
  // The working hosts in the rows' order, with the rows' fields.
  void Follow();
  void ReplaceSettingsHosts();
  WorkingEntry EntryOf(const WorkingHost& host) const;

  VHostList* pane_;
  WorkingList rows_;
  std::vector<WorkingHost> hosts_;
  std::vector<WorkingHost> added_;  // made by the Add dialog, not yet in a row
  int nextKey_ = 0;
  bool filled_ = false;
};

// The Virtual Host page of the sheet this page belongs to, when there is one.
httpOptVHost* VHostPageOf(const OptionPage& page);

}  // namespace options_server
