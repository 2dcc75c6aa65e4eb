// httpOptGateway: the Gateway page of the proxy and cache sheet. Per protocol (SMTP, POP3, FTP,
// TELNET) it edits the switch and the list of gateways (the port a gateway listens on, the
// server it relays to and that server's port, the delimiters and the user names), and the
// gateway log. The gateways run in the proxy library from what the server hands it at start,
// so Apply stops the server, stores, writes the registry and starts it again.
//
// The working lists are indexed like the settings' arrays (SMTP, POP3, FTP, TELNET); the entry
// dialog names the protocols by their entry type (SMTP 0, POP3 1, TELNET 2, FTP 3), which
// decides its delimiter default and the fields it disables. A working entry's texts are
// {listen port, delimiters, host, server port, users}, the ports in decimal as read.
#pragma once

#include <array>
#include <string>

#include "options/entry_dialog.h"
#include "options/list_pane.h"
#include "options/option_page.h"
#include "shell/settings.h"

namespace options_access {

using options::WorkingEntry;
using options::WorkingList;

enum GatewayIds {
  kGatewayPage = 1220, kGatewayEntry = 3801,
  kSmtpBox = 101, kGwFtpBox = 102, kGatewayLogBox = 103, kFtpList = 104, kFtpAdd = 105, kFtpEdit = 106,
  kFtpDelete = 107, kTelnetBox = 108, kTelnetList = 109, kPop3Box = 110, kSmtpList = 111, kPop3List = 112,
  kGatewayLogEdit = 113, kTelnetAdd = 114, kTelnetEdit = 115, kSmtpAdd = 116, kSmtpEdit = 117, kTelnetDelete = 118,
  kSmtpDelete = 119, kPop3Add = 120, kPop3Edit = 122, kPop3Delete = 124,
  // The entry dialog.
  kEntryListenPort = 101, kEntryHost = 102, kEntryServerPort = 103, kEntryUsers = 104, kEntryDelimiterLabel = 105,
  kEntryDelimiters = 106,
};

enum GatewayType { kTypeSmtp = 0, kTypePop3 = 1, kTypeTelnet = 2, kTypeFtp = 3 };

// The cells of a working entry.
enum GatewayCell { kCellListenPort = 0, kCellDelimiters = 1, kCellHost = 2, kCellServerPort = 3, kCellUsers = 4 };

// One protocol of the page, in the settings' order.
struct GatewayProtocolForm {
  const char* name;  // "SMTP"..., also its key below Gateway
  GatewayType type;
  int box, list, add, edit, del;
  shell::Switch shell::Settings::*pass;
  const char* passKey;  // the key whose own value stores the switch
};
extern const std::array<GatewayProtocolForm, shell::kGatewayProtocols> kGatewayProtocolForms;

// The working list of protocol p (settings index) from the settings.
WorkingList WorkingGateways(const shell::Settings& settings, int p);
// Replaces the settings' list of protocol p with a working list.
void StoreGateways(shell::Settings& settings, int p, const WorkingList& entries);

// InputGateway and EditGateway: the entry dialog of a type; an empty entry is a new one.
class GatewayDialog : public options::EntryDialog {
 public:
  GatewayDialog(TWindow* parent, bool english, WorkingEntry& entry, GatewayType type)
      : EntryDialog(parent, kGatewayEntry, english, entry), type_(type) {}
  void SetupWindow() override;

 protected:
  bool Accept(WorkingEntry& entry) override;

 private:
  GatewayType type_;
};

// The list of one protocol. Add leaves Edit and Delete off when the new row is not one of the
// rows the list had before.
class GatewayList : public options::ListPane {
 public:
  GatewayList(TWindow* page, const GatewayProtocolForm& form, WorkingList& entries);
  void AddEntry();

  DECLARE_RESPONSE_TABLE(GatewayList);

 protected:
  bool RunInput(WorkingEntry& entry) override;
  bool RunEdit(WorkingEntry& entry) override;

 private:
  GatewayType type_;
};

class httpOptGateway : public options::OptionPage {
 public:
  httpOptGateway(TPropertySheet* sheet, int resource);

  void SetupWindow() override;
  void ApplyChanges() override;
  void WriteRegistry() override;

  void CmAddSmtp() { lists_[shell::kSmtp]->AddEntry(); }
  void CmEditSmtp() { lists_[shell::kSmtp]->Edit(); }
  void CmDeleteSmtp() { lists_[shell::kSmtp]->Delete(); }
  void CmAddPop3() { lists_[shell::kPop3]->AddEntry(); }
  void CmEditPop3() { lists_[shell::kPop3]->Edit(); }
  void CmDeletePop3() { lists_[shell::kPop3]->Delete(); }
  void CmAddFtp() { lists_[shell::kFtp]->AddEntry(); }
  void CmEditFtp() { lists_[shell::kFtp]->Edit(); }
  void CmDeleteFtp() { lists_[shell::kFtp]->Delete(); }
  void CmAddTelnet() { lists_[shell::kTelnet]->AddEntry(); }
  void CmEditTelnet() { lists_[shell::kTelnet]->Edit(); }
  void CmDeleteTelnet() { lists_[shell::kTelnet]->Delete(); }
  void EvChanged() { SetChanged(); }

  const WorkingList& Working(int p) const { return working_[static_cast<std::size_t>(p)]; }

  DECLARE_RESPONSE_TABLE(httpOptGateway);

 private:
  std::string GatewayQuestion(const std::array<BYTE, shell::kGatewayProtocols>& passes, BYTE log,
                              const std::string& logPath) const;

  std::array<WorkingList, shell::kGatewayProtocols> working_;
  std::array<GatewayList*, shell::kGatewayProtocols> lists_{};
};

}  // namespace options_access
