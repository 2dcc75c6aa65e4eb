// The headless backend: the window layer without a screen, for tests, service mode and machines
// without a display. It runs the message loop, timers and posted work; it records what a person
// would have seen (captions, message bar texts, the tray icon, boxes, menus, dialogs, paints);
// and it answers what a person would have answered: message boxes, modal dialogs and sheets,
// popup menus and the file dialog take the next answer a test has scripted. Without a script a
// box takes its default button and (unless echo is off) is written to standard error; a modal
// dialog or sheet is cancelled; a menu or file dialog is dismissed.
//
// Scripts and records are thread-safe (a box may come from any thread); the rest runs on the UI
// thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/owl/backend.h"
#include "platform/owl/headless/event_queue.h"
#include "platform/owl/menu.h"
#include "platform/owl/window_kind.h"

namespace owl::headless {

struct BoxRecord {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
  int answer;
  bool scripted;
};

struct MenuRecord {
  std::vector<TMenuItem> items;
  UINT flags;
  TPoint point;
  HWND owner;
  UINT answer;
};

struct TrayRecord {
  DWORD op;  // NIM_ADD, NIM_MODIFY, NIM_DELETE
  UINT id;
  int iconId;
  std::string tip;
  bool accepted;
};

struct DialogRecord {
  WindowKind kind;  // Dialog or PropertySheet
  int resourceId;   // 0 for a sheet
  std::string caption;
  bool scripted;
};

struct TextRecord {
  const TWindow* window;  // a top-level window (its caption) or a message bar
  WindowKind kind;
  std::string text;
};

class HeadlessBackend : public Backend {
 public:
  struct Options {
    bool echoToStderr = true;  // write unscripted boxes and dialogs to standard error
    bool virtualTime = false;  // timers fire as soon as the loop is idle, in due order
    // Keep the history of window texts and tray changes that tests read (Texts, TrayLog). A
    // server that runs for months changes its status text with every connection: without
    // readers the history would only grow.
    bool keepHistory = true;
  };
  HeadlessBackend();
  explicit HeadlessBackend(Options options);

  // --- Scripts: the answers of the next boxes, modal windows, menus and file dialogs, in order.
  void AnswerBox(int answer);
  // `script` drives the modal dialog or sheet (by control id, through ui_driver.h or the model's
  // User* calls) and ends it, e.g. by clicking OK; one left open is cancelled once idle.
  void ScriptModal(std::function<void(TWindow& modal)> script);
  void AnswerMenu(UINT command);  // 0: dismissed
  void AnswerFileDialog(std::optional<std::string> fileName);
  void SetTrayAvailable(bool available);
  void SetHotKeysAvailable(bool available);
  void SetCursorPos(TPoint point);

  // --- A person's input from outside the windows.
  bool ClickTray(UINT mouseMessage);       // the first tray icon (UI thread)
  void RestartTrayHost();                  // UI thread
  bool PressHotKey(UINT modifiers, UINT vk);  // any thread
  void RunPendingWork();                   // runs posted work now, e.g. inside a script

  // --- Records.
  std::vector<BoxRecord> Boxes() const;
  std::vector<MenuRecord> Menus() const;
  std::vector<TrayRecord> TrayLog() const;
  std::vector<DialogRecord> Dialogs() const;
  std::vector<FileDialogRequest> FileDialogs() const;
  std::vector<TextRecord> Texts() const;
  std::vector<std::string> TextsOf(const TWindow* window) const;
  // The texts the window drew at its last paint, and how often it painted.
  std::vector<std::string> LastPaint(const TWindow* window) const;
  int PaintCount(const TWindow* window) const;
  int Beeps() const;
  int UnscriptedBoxes() const;
  int UnscriptedModals() const;

  // --- Backend.
  const char* Name() const override { return "headless"; }
  int RunLoop() override;
  void QuitLoop(int status) override;
  void Post(std::function<void()> work) override;
  void RunModal(TWindow& window, ModalLoop& loop) override;
  void ModalEnded(ModalLoop&) override {}
  int StartTimer(UINT milliseconds, std::function<void()> fire) override;
  void StopTimer(int timer) override;
  void Update(TWindow& window, Change change, int index) override;
  TRect ItemRect(const TListWindow& list, int row, int part) override;
  TEXTMETRIC TextMetrics(const TWindow& window) override;
  TPoint ClientOrigin(const TWindow&) override { return TPoint(0, 0); }
  TPoint CursorPos() override;
  int MessageBox(const MessageBoxRequest& request) override;
  void Beep(UINT type) override;
  UINT TrackPopupMenu(const TMenu& menu, UINT flags, TPoint screen, HWND owner) override;
  bool OpenFileDialog(FileDialogRequest& request) override;
  bool TrayAdd(const TrayIconState& icon) override;
  bool TrayModify(const TrayIconState& icon) override;
  void TrayDelete(const TrayIconState& icon) override;
  bool GrabHotKey(int hotKey, UINT modifiers, UINT vk) override;
  void ReleaseHotKey(int hotKey) override;

 private:
  void RecordText(TWindow& window, bool created);
  void SchedulePaint(TWindow& window);
  bool PaintOne();  // idle work of the loops
  void Echo(const std::string& line) const;

  const Options options_;
  EventQueue queue_;

  mutable std::mutex mutex_;  // scripts and records
  std::deque<int> boxAnswers_;
  std::deque<std::function<void(TWindow&)>> modalScripts_;
  std::deque<UINT> menuAnswers_;
  std::deque<std::optional<std::string>> fileAnswers_;
  bool trayAvailable_ = true;
  bool hotKeysAvailable_ = true;
  TPoint cursor_;
  std::map<int, std::pair<UINT, UINT>> hotKeys_;  // handle -> modifiers, vk
  std::vector<BoxRecord> boxes_;
  std::vector<MenuRecord> menus_;
  std::vector<TrayRecord> tray_;
  std::vector<DialogRecord> dialogs_;
  std::vector<FileDialogRequest> fileDialogs_;
  std::vector<TextRecord> texts_;
  std::map<const TWindow*, std::vector<std::string>> lastPaint_;
  std::map<const TWindow*, int> paintCount_;
  int beeps_ = 0;
  int unscriptedBoxes_ = 0;
  int unscriptedModals_ = 0;

  std::vector<TWindow*> paintPending_;  // UI thread
};

}  // namespace owl::headless
