// The platform choice, the Qt plugin check and the one application object.
#include "platform/owl/qt/backend_chooser.h"

#include <QApplication>
#include <QLibraryInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/owl/qt/display_probe.h"
#include "platform/owl/qt/qt_backend.h"
#include "platform/owl/qt/system_texts.h"

namespace owl::qt {
namespace {

// Decides whether Qt can start in this process and starts it once. MakeBackendIfUsable takes from
// ChoosePlatform the first candidate whose display answers and whose plugin file is found, passes
// it to MakeApplication and then builds the backend. The probes must stay ahead of
// MakeApplication, because nothing can turn back once QApplication is being constructed.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The folders Qt looks in for platform plugins.
std::vector<std::filesystem::path> PluginFolders() {
  std::vector<std::filesystem::path> folders;
  // This variable names the platform plugin folder itself, while entries of QT_PLUGIN_PATH are
  // plugin roots: "/a:/b" gives /a/platforms and /b/platforms.
  if (const char* path = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); path && *path) folders.emplace_back(path);
  if (const char* paths = std::getenv("QT_PLUGIN_PATH"); paths && *paths) {
    for (const std::string& folder : Split(paths, ':')) folders.push_back(std::filesystem::path(folder) / "platforms");
  }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
  const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
  folders.push_back(std::filesystem::path(plugins.toStdString()) / "platforms");
  return folders;
}

// Qt aborts on a platform whose plugin it cannot load.
bool PluginInstalled(const std::string& platform) {
  // Plain "wayland" accepts a suffixed file such as libqwayland-generic.so, but "wayland-egl"
  // needs exactly libqwayland-egl.so.
  const bool anyWayland = platform == "wayland";
  const std::string wanted = "libq" + platform + ".so";
  for (const std::filesystem::path& folder : PluginFolders()) {
    std::error_code error;
    // With the error_code argument a missing folder gives an empty range instead of an exception,
    // so the search goes on to the next folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (name == wanted || (anyWayland && name.rfind("libqwayland", 0) == 0)) return true;
    }
  }
  return false;
}

bool PlatformAnswers(const std::string& platform) {
  if (platform == "offscreen" || platform == "minimal") return PluginInstalled(platform);
  if (platform == "xcb") return XDisplayAnswers() && PluginInstalled(platform);
  if (platform.rfind("wayland", 0) == 0) return WaylandDisplayAnswers() && PluginInstalled(platform);
  return false;
}

// The platform to start Qt on (with its options, as QT_QPA_PLATFORM gives them), empty for none.
std::string ChoosePlatform() {
  const char* asked = std::getenv("QT_QPA_PLATFORM");
  // Split drops empty parts, so a value of ";" leaves no candidates and the result is empty.
  std::vector<std::string> candidates = asked && *asked ? Split(asked, ';') : std::vector<std::string>{"xcb", "wayland"};
  for (const std::string& candidate : candidates) {
    // Only the name before ':' is tested, but the options are returned with it: "xcb:a=b" is
    // probed as "xcb" and returned whole.
    if (PlatformAnswers(candidate.substr(0, candidate.find(':')))) return candidate;
  }
  return std::string();
}

void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  static const bool verbose = std::getenv("VONDREL_QT_LOG") != nullptr;
  if (!verbose && type != QtCriticalMsg && type != QtFatalMsg) return;
  std::fprintf(stderr, "qt: %s\n", message.toLocal8Bit().constData());
}

void MakeApplication(const std::string& platform) {
  if (QCoreApplication::instance() != nullptr) return;
  // Installed before the QApplication exists, so that messages from its constructor are filtered
  // too.
  qInstallMessageHandler(QuietMessages);
  // Qt keeps the arguments for its life, which is the process's.
  static std::string platformArgument;
  platformArgument = platform;
  static char program[] = "vondrel";
  static char option[] = "-platform";
  // QApplication keeps a reference to argc and the argv pointers, hence the statics. The string is
  // assigned first because assignment may move the buffer that data() points to.
  static char* argv[] = {program, option, platformArgument.data(), nullptr};
  static int argc = 3;
  auto* application = new QApplication(argc, argv);
  application->setQuitOnLastWindowClosed(false);
  InstallToolkitTranslations();
}

}  // namespace

std::unique_ptr<Backend> MakeBackendIfUsable(bool serviceMode) {
  if (serviceMode) return nullptr;
  if (const char* ui = std::getenv("VONDREL_UI"); ui && std::strcmp(ui, "headless") == 0) return nullptr;
  const std::string platform = ChoosePlatform();
  if (platform.empty()) return nullptr;
  MakeApplication(platform);
  // The name is read from the running application: a later call may choose another platform, yet
  // the first application stays.
  return std::make_unique<QtBackend>(QGuiApplication::platformName().toStdString());
}

}  // namespace owl::qt
