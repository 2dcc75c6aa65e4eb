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

}  // namespace

void RegisterDialogResources() {
  owl::AddDialogResource(AboutDialog());
  AddGeneralDialogResources();
  AddAliasDialogResources();
  AddMimeDialogResources();
  AddNegotiationDialogResources();
  AddCacheDialogResources();
  AddLogDialogResources();
  AddAppearanceDialogResources();
  AddServiceDialogResources();
  AddVHostDialogResources();
  AddAccessDialogResources();
  AddProxyDialogResources();
  AddGatewayDialogResources();
  AddSocksDialogResources();
}

std::vector<int> DialogResourceIds() {
  return {
      22000,                                                  // About
      1000, 1001, 1002, 3501, 3502,                           // General
      1110, 1111, 1112, 3301, 3302,                           // Aliases
      1100, 1101, 1102,                                       // Appearance/Index
      1120, 1121, 1122, 3701, 3702,                           // File Types
      1500, 1501, 1502, 4001, 4002, 4101, 4102,               // Content Negotiation
      1300, 1301, 1302,                                       // Log
      1400, 1401, 1402,                                       // Service
      1600, 1601, 1602, 3401, 3402,                           // Virtual Host
      1150, 1151, 1152, 3051, 3052, 3001, 3002, 3101, 3102,   // User Authorization
      3201, 3202,                                             //   its realm dialog
      1160, 1161, 1162, 3601, 3602,                           // Access Control
      1200, 1201, 1202,                                       // Proxy
      1170, 1171, 1172,                                       // proxy Access Control
      1210, 1211, 1212,                                       // Cache
      1220, 1221, 1222, 3801, 3802,                           // Gateway
      1230, 1231, 1232, 3901, 3902,                           // SOCKS
  };
}

}  // namespace resources
