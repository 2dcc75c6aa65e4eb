// The dialog templates: controls with ids, kinds, texts, styles and positions in dialog units.
#include "resources/dialog_resources.h"

#include "resources/access_dialogs.h"
#include "resources/alias_dialogs.h"
#include "resources/appearance_dialogs.h"
#include "resources/cache_dialogs.h"
#include "resources/gateway_dialogs.h"
#include "resources/general_dialogs.h"
#include "resources/log_dialogs.h"
#include "resources/mime_dialogs.h"
#include "resources/negotiation_dialogs.h"
#include "resources/proxy_dialogs.h"
#include "resources/service_dialogs.h"
#include "resources/socks_dialogs.h"
#include "resources/vhost_dialogs.h"

#include "platform/owl/resources.h"
#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"

namespace resources {
namespace {

using K = owl::WindowKind;

// The About box: the program's icon, its name and version (22001 gets the version record's name
// and number around its own text), the copyright (22002) and the special build (22003), OK.
owl::DialogTemplate AboutDialog() {
  return {22000,
          "About VONDREL",
          200,
          96,
          "MS Sans Serif",
          8,
          0,
          {
              {K::Icon, -1, "1001", 8, 8, 20, 20},
              {K::Static, 22001, " Version 1.42m", 36, 8, 156, 10},
              {K::Static, -1, "VONDREL Daemon", 36, 20, 156, 10},
              {K::Static, 22002, "", 36, 32, 156, 10},
              {K::Static, 22003, "", 36, 44, 156, 10},
              {K::Static, -1, "HTTP server and forwarding proxy for Linux", 8, 58, 184, 10},
              {K::Button, IDOK, "OK", 75, 74, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP},
          }};
}

// The numbers the last RegisterDialogResources registered, as each table's registration returns
// them.
std::vector<int>& RegisteredIds() {
  static std::vector<int> ids;
  return ids;
}

}  // namespace

void RegisterDialogResources() {
  std::vector<int>& ids = RegisteredIds();
  ids.clear();
  owl::AddDialogResource(AboutDialog());
  ids.push_back(22000);
  for (std::vector<int> (*add)() :
       {AddGeneralDialogResources, AddAliasDialogResources, AddMimeDialogResources, AddNegotiationDialogResources,
        AddCacheDialogResources, AddLogDialogResources, AddAppearanceDialogResources, AddServiceDialogResources,
        AddVHostDialogResources, AddAccessDialogResources, AddProxyDialogResources, AddGatewayDialogResources,
        AddSocksDialogResources}) {
    for (int id : add()) ids.push_back(id);
  }
}

std::vector<int> DialogResourceIds() { return RegisteredIds(); }

}  // namespace resources
