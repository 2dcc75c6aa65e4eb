// The Service page: the service switch, the status (written by the page only), the CGI account
// switch with the account's name and password, and a note that the password is not needed here;
// the account dialog of a failed start: the name and the password.
#include "resources/service_dialogs.h"

#include "platform/owl/win_messages.h"
#include "platform/owl/win_styles.h"
#include "resources/dialog_variants.h"

namespace resources {
namespace {

using K = owl::WindowKind;

DialogForm ServicePage() {
  return {"Service",
          "サービス",
          252,
          150,
          {
              {K::CheckBox, 101, "Service", "サービス", 10, 10, 120, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::Static, -1, "Status :", "状態 :", 10, 28, 50, 9},
              {K::Edit, 102, "", nullptr, 62, 26, 180, 12, ES_AUTOHSCROLL | ES_READONLY},
              {K::GroupBox, -1, "", nullptr, 4, 44, 244, 100},
              {K::CheckBox, 105, "CGI Account", "CGI アカウント", 10, 54, 120, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
              {K::Static, -1, "username :", "ユーザ名 :", 18, 72, 50, 9},
              {K::Edit, 103, "", nullptr, 70, 70, 120, 12, ES_AUTOHSCROLL | WS_TABSTOP},
              {K::Static, -1, "password:", "パスワード:", 18, 88, 50, 9},
              {K::Edit, 104, "", nullptr, 70, 86, 120, 12, ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP},
              {K::Static, -1,
               "The service runs as root and switches to the account without a password: the password "
               "is neither stored nor passed on.",
               "サービスは root で動き、パスワードなしでアカウントに切り替えます。パスワードは保存も受け渡しもされません。",
               18, 106, 224, 32},
          },
          {}};
}

}  // namespace

std::vector<int> AddServiceDialogResources() {
  // The account dialog is the user/password dialog 3001/3002 that the user list's entries use too
  // (registered with the access dialogs).
  return AddPageResources(1400, ServicePage());
}

}  // namespace resources
