// TApplication: the application object. Run makes the main window (InitInstance calls
// InitMainWindow, then creates and shows it) and runs the message loop until PostQuitMessage ends
// it; Run returns that status. The process may then delete the application and build a new one,
// which runs the loop again on the same backend. Commands that no window handles reach the
// application's response table.
//
// Ending the loop: PostQuitMessage(status) from any thread. As in Win32 the quit is taken once no
// posted work is left, so work posted before it still runs; open modal dialogs and sheets end
// first (as cancelled). A quit posted while no loop runs ends the next loop at once. Destroying
// the main window while the loop runs ends it with 0.
//
// Posting: Post(work) from any thread runs work on the UI thread, in posting order; work still
// queued when the application is deleted is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/owl/event_handler.h"
#include "platform/owl/message_box.h"
#include "platform/owl/win_styles.h"

class TFrameWindow;

class TApplication : public TEventHandler {
 public:
  // The name is the main frame's first caption and the caption of the application's boxes.
  explicit TApplication(const char* name = nullptr);
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  // Deletes the main window.
  ~TApplication() override;

  int Run();
  virtual void InitApplication() {}
  virtual void InitInstance();
  virtual void InitMainWindow();  // the default makes a plain frame with the application's name
  virtual int TermInstance(int status) { return status; }
  virtual bool CanClose();        // the main window's answer

  TFrameWindow* GetMainWindow() const { return mainWindow_; }
  TFrameWindow* SetMainWindow(TFrameWindow* window);  // returns the previous one
  const std::string& GetName() const { return name_; }
  bool IsRunning() const { return running_; }

  // A box captioned with the application's name unless a caption is given (any thread).
  int MessageBox(HWND owner, const char* text, const char* caption = nullptr, UINT type = MB_OK) const;

  void Post(std::function<void()> work);

  int nCmdShow = SW_SHOWNORMAL;  // how InitInstance shows the main window

 private:
  friend class TWindow;  // a main window that goes away clears mainWindow_
  std::string name_;
  TFrameWindow* mainWindow_ = nullptr;
  bool running_ = false;
  std::uint64_t id_;  // tells this application's posted work from a later one's
};

// Ends the running message loop with `status` (any thread; see TApplication).
void PostQuitMessage(int status);

namespace owl {

// The application object now alive, or null.
TApplication* CurrentApplication();

}  // namespace owl
