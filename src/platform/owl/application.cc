// TApplication: the main window, the run of the message loop, posting and PostQuitMessage.
#include "platform/owl/application.h"

#include <atomic>

#include "platform/owl/backend.h"
#include "platform/owl/frame_window.h"
#include "platform/owl/ui_thread.h"

namespace owl {
namespace {

// Tracks the live application by pointer and by id while it owns its main window and runs the
// backend's loop. The constructor publishes both, and the destructor withdraws them. Run makes a
// window only when none exists yet, then blocks in the loop. Posted work checks the id before it
// runs.
std::atomic<TApplication*> current{nullptr};
std::atomic<std::uint64_t> currentId{0};
std::atomic<std::uint64_t> lastId{0};

}  // namespace

TApplication* CurrentApplication() { return current.load(); }

}  // namespace owl

TApplication::TApplication(const char* name) : name_(name ? name : ""), id_(++owl::lastId) {
  owl::current.store(this);
  owl::currentId.store(id_);
  owl::SetUiThread();
}

TApplication::~TApplication() {
  std::uint64_t id = id_;
  // Withdrawn before the window goes, so work run from here on is dropped; the exchange leaves a
  // newer application's id alone.
  owl::currentId.compare_exchange_strong(id, 0);
  delete mainWindow_;  // clears mainWindow_ through the window's destructor
  mainWindow_ = nullptr;
  TApplication* self = this;
  owl::current.compare_exchange_strong(self, nullptr);
}

TFrameWindow* TApplication::SetMainWindow(TFrameWindow* window) {
  TFrameWindow* previous = mainWindow_;
  // The previous window is only unmarked, not deleted; it passes back to the caller.
  if (previous) previous->isMainWindow_ = false;
  mainWindow_ = window;
  if (window) window->isMainWindow_ = true;
  return previous;
}

void TApplication::InitMainWindow() { SetMainWindow(new TFrameWindow(nullptr, name_.c_str())); }

void TApplication::InitInstance() {
  InitMainWindow();
  if (mainWindow_) {
    mainWindow_->Create();
    mainWindow_->ShowWindow(nCmdShow);
  }
}

bool TApplication::CanClose() { return mainWindow_ == nullptr || mainWindow_->CanClose(); }

int TApplication::Run() {
  owl::SetUiThread();
  owl::Backend& backend = owl::GetBackend();
  if (mainWindow_ == nullptr || !mainWindow_->IsWindow()) {
    InitApplication();
    InitInstance();
  }
  // Clears the flag before TermInstance runs, and also when RunLoop throws.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  };
  int status;
  {
    Running running(running_);
    status = backend.RunLoop();
  }
  return TermInstance(status);
}

int TApplication::MessageBox(HWND owner, const char* text, const char* caption, UINT type) const {
  return ::MessageBox(owner, text, caption ? caption : name_.c_str(), type);
}

// Captures the id, not this, because queued work can outlive the object. Work posted by
// application 1 finds id 2 once a second one exists, or 0 with none, and does nothing; ids start
// at 1.
void TApplication::Post(std::function<void()> work) {
  const std::uint64_t id = id_;
  owl::PostToUiThread([id, work = std::move(work)] {
    if (owl::currentId.load() == id) work();
  });
}

void PostQuitMessage(int status) {
  if (owl::Backend* backend = owl::CurrentBackend()) backend->QuitLoop(status);
}
