// libquelda.so's Service loaded as the program loads it, with the unit folder and the store in
// the sandbox: -CHECK before and after, the unit an install writes (which systemd-analyze
// verify accepts), SVC\Account naming the account without a password, and the failed installs
// that leave no unit: an unknown account (1057) and a folder that cannot be written (5).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/win32/dynamic_library.h"
#include "sandbox.h"

namespace {

using ServiceFn = int (*)(const char*, const char*, const char*, const char*, const char*);

class QueldaTest : public testsupport::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    std::filesystem::create_directories(Path("units"));
    setenv("VONDREL_UNIT_DIR", Path("units").c_str(), 1);
    library_ = LoadLibrary("QUELDA.DLL");
    ASSERT_NE(library_, nullptr) << win32::LastLibraryError();
    service_ = win32::GetProcAddressAs<ServiceFn>(library_, "Service");
    ASSERT_NE(service_, nullptr);
  }
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
    unsetenv("VONDREL_UNIT_DIR");
    SandboxedTest::TearDown();
  }
  std::string Unit() const { return testsupport::ReadFile(Path("units/vondrel.service")); }

  HMODULE library_ = nullptr;
  ServiceFn service_ = nullptr;
};

TEST_F(QueldaTest, AnInstallWritesAUnitThatSystemdAcceptsAndTheAccount) {
  EXPECT_EQ(service_("-CHECK", nullptr, "", nullptr, nullptr), 0);
  // /bin/true stands in for vondsvc: where systemd does not run, the library starts the unit's
  // program itself. A '$' and a '%' in a word stay literal.
  ASSERT_EQ(service_("/bin/true nobody $HOME%h ", "", "", "nobody", "secret"), 0);
  EXPECT_EQ(service_("-CHECK", nullptr, "", nullptr, nullptr), 1073);
  const std::string unit = Unit();
  EXPECT_NE(unit.find("ExecStart=\"/bin/true\" \"nobody\" \"$$HOME%%h\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("KillMode=mixed\n"), std::string::npos);
  EXPECT_NE(unit.find("Environment=\"VONDREL_HKLM=" + HklmPath() + "\"\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("secret"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(Path("units/multi-user.target.wants/vondrel.service")));
  const std::string store = testsupport::ReadFile(HklmPath());
  EXPECT_NE(store.find("[SOFTWARE\\Vondrel\\default\\SVC\\Account]\n\"nobody\"=sz:\"\"\n"), std::string::npos) << store;
  EXPECT_EQ(store.find("secret"), std::string::npos);

  REQUIRE_TOOL("systemd-analyze");
  const std::string verify = "systemd-analyze verify " + Path("units/vondrel.service") + " >" + Path("verify.txt") + " 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0) << testsupport::ReadFile(Path("verify.txt"));
}

TEST_F(QueldaTest, FailedInstallsLeaveNoUnit) {
  EXPECT_EQ(service_("/bin/true no-such-account-here ", "", "", "no-such-account-here", ""), 1057);
  EXPECT_FALSE(std::filesystem::exists(Path("units/vondrel.service")));
  setenv("VONDREL_UNIT_DIR", Path("no/such/folder").c_str(), 1);
  EXPECT_EQ(service_("/bin/true SYSTEM ", "", "", "SYSTEM", ""), 5);
  EXPECT_EQ(service_("-CHECK", nullptr, "", nullptr, nullptr), 0);
  EXPECT_EQ(service_("relative/vondsvc SYSTEM ", "", "", "SYSTEM", ""), 87);
}

}  // namespace
