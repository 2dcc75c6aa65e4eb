// When the program gets the Qt backend: only where a display answers (or on Qt's offscreen
// platform), never in service mode or with VONDREL_UI=headless; every refusal prints nothing,
// because Qt is never started for it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/owl/qt/backend_chooser.h"
#include "qt_fixture.h"

namespace owltest {
namespace {

// An X display number with no server behind it.
std::string DeadDisplay() {
  // Starts at 901 and takes the first number whose socket file stat cannot find: if X901 exists
  // and X902 does not, the result is ":902". The search has no upper end.
  for (int n = 901;; ++n) {
    struct stat info;
    if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &info) != 0) return ":" + std::to_string(n);
  }
}

TEST(BackendChooserTest, WithoutADisplayInServiceModeOrWhenHeadlessIsAskedItGivesNullSilently) {
  const std::string dead = DeadDisplay();
  // mkdtemp writes the real name over the X's, so this must be a writable array. The new directory
  // is empty, so "wayland-0" names no socket in it.
  char runtime[] = "/tmp/owl-qt-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(runtime), nullptr);
  // The last two cases ask for "offscreen", which the next test shows is accepted without a
  // display, so their refusal must come from serviceMode or VONDREL_UI alone.
  struct Case {
    const char* what;
    const char* display;
    const char* wayland;
    const char* platform;
    const char* ui;
    bool serviceMode;
  } cases[] = {
      {"no display at all", nullptr, nullptr, nullptr, nullptr, false},
      {"an X display nobody serves", dead.c_str(), nullptr, nullptr, nullptr, false},
      {"a Wayland socket nobody serves", nullptr, "wayland-0", nullptr, nullptr, false},
      {"xcb asked for, no server", dead.c_str(), nullptr, "xcb", nullptr, false},
      {"a platform that is not probed", nullptr, nullptr, "eglfs", nullptr, false},
      {"service mode", nullptr, nullptr, "offscreen", nullptr, true},
      {"VONDREL_UI=headless", nullptr, nullptr, "offscreen", "headless", false},
  };
  for (const Case& c : cases) {
    EnvironmentGuard environment;
    // All five variables are set on every pass, so no case depends on what the one before it left.
    environment.Set("DISPLAY", c.display);
    environment.Set("WAYLAND_DISPLAY", c.wayland);
    environment.Set("XDG_RUNTIME_DIR", runtime);
    environment.Set("QT_QPA_PLATFORM", c.platform);
    environment.Set("VONDREL_UI", c.ui);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<owl::Backend> backend = owl::qt::MakeBackendIfUsable(c.serviceMode);
    // Both captures end before the first EXPECT, or gtest's own failure message would be swallowed
    // with the output under test.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(backend, nullptr) << c.what;
    EXPECT_EQ(out + err, "") << c.what;
  }
  // rmdir removes only an empty directory.
  rmdir(runtime);
}

TEST(BackendChooserTest, QtsOffscreenPlatformNeedsNoDisplay) {
  EnvironmentGuard environment;
  environment.Set("DISPLAY", nullptr);
  environment.Set("QT_QPA_PLATFORM", "offscreen");
  environment.Set("VONDREL_UI", nullptr);
  std::unique_ptr<owl::Backend> backend = owl::qt::MakeBackendIfUsable(false);
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(std::string(backend->Name()).substr(0, 2), "qt");
}

}  // namespace
}  // namespace owltest
