// The Qt fixture and the environment guard.
#include "qt_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "owl_fixture.h"
#include "platform/owl/qt/backend_chooser.h"
#include "resources/icon_resources.h"

namespace owltest {
namespace {

// Without XDG_RUNTIME_DIR, Qt makes a runtime folder in the temporary folder at the application's
// start and leaves it there: the tests' process gets a private one, removed at its end.
struct PrivateRuntimeFolder {
  PrivateRuntimeFolder() {
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
    std::string folder = (std::filesystem::temp_directory_path() / "owl-qt-runtime-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return;
    path = folder;
    setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  }
  ~PrivateRuntimeFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};
const PrivateRuntimeFolder runtimeFolder;

}  // namespace

EnvironmentGuard::~EnvironmentGuard() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

void EnvironmentGuard::Set(const char* name, const char* value) {
  if (saved_.find(name) == saved_.end()) {
    const char* old = std::getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

QtOwlTest::QtOwlTest() {
  environment_.Set("QT_QPA_PLATFORM", "offscreen");
  environment_.Set("VONDREL_UI", nullptr);
  RegisterSampleResources();
  // The program's pictures replace the sample's empty icons.
  resources::RegisterIconResources();
  backend_ = owl::qt::MakeBackendIfUsable(false);
  qt_ = dynamic_cast<owl::qt::QtBackend*>(backend_.get());
  if (qt_ == nullptr) {
    ADD_FAILURE() << "no Qt backend on the offscreen platform";
    std::abort();
  }
  owl::SetBackend(backend_.get());
}

QtOwlTest::~QtOwlTest() {
  owl::SetBackend(nullptr);
  backend_.reset();
}

}  // namespace owltest

// The sanitizer build reads its leak suppressions (lsan.supp) through this hook; other builds
// never call it.
extern "C" const char* __lsan_default_options() { return "suppressions=" OWL_QT_LSAN_SUPPRESSIONS; }
