// The proxy access control page on a running program (headless): the switch and the path shown
// and not editable, an emptied allow list and a new deny list stored as typed around a restart,
// and an unchanged Apply that asks nothing.
#include <gtest/gtest.h>

#include "access_page_fixture.h"
#include "options/access/proxy_acl_page.h"
#include "platform/owl/headless/ui_driver.h"
#include "shell/sdi_dec_frame.h"

namespace optionstest {
namespace {

using namespace options_access;
using owl::headless::Click;
using owl::headless::Type;
using shelltest::Get;
using shelltest::P;
using shelltest::Sz;

class ProxyAclPageTest : public AccessPageTest {};

TEST_F(ProxyAclPageTest, TheListsAreStoredAsTypedAndTheRuleItselfCannotChange) {
  OnPage<httpOptPAcl>(kProxyAclPage + 1, [&](httpOptPAcl& page, shell::Settings& s) {
    EXPECT_EQ(page.IsDlgButtonChecked(kAclBox), BST_CHECKED);
    EXPECT_EQ(page.GetDlgItemText(kAclPathEdit), "/");
    EXPECT_EQ(page.GetDlgItemText(kAclAllowEdit), "127.0.0.1, 192.168.*.*");
    EXPECT_FALSE(Click(page, kAclBox));
    EXPECT_FALSE(Type(page, kAclPathEdit, "/x"));
    Type(page, kAclAllowEdit, "");
    Type(page, kAclDenyEdit, "127.0.0.1,10.*.*.*");
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    EXPECT_EQ(s.ProxyACLAllow, "");
    EXPECT_EQ(s.ProxyACLDeny, "127.0.0.1,10.*.*.*");
  });
  EXPECT_EQ(BoxTexts().back(), "Access control will be changed");
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("ProxyACL"), ""), Sz("On"));
  EXPECT_EQ(Get(P("ProxyACL\\1\\Path"), ""), Sz("/"));
  EXPECT_EQ(Get(P("ProxyACL\\1\\IP"), ""), Sz(""));
  EXPECT_EQ(Get(P("ProxyACL\\2\\IP"), ""), Sz("127.0.0.1,10.*.*.*"));
  // The next start keeps the empty allow list.
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              const shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              EXPECT_EQ(s.ProxyACLAllow, "");
              EXPECT_EQ(s.ProxyACLDeny, "127.0.0.1,10.*.*.*");
            }),
            0);
}

TEST_F(ProxyAclPageTest, AnUnchangedApplyAsksNothingAndLeavesTheStoreAsItWas) {
  ExpectUnchangedApplyLeavesTheStore<httpOptPAcl>(kProxyAclPage + 1);
}

}  // namespace
}  // namespace optionstest
