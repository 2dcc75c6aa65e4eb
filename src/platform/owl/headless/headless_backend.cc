// The headless backend: loop, records, scripted answers and paints.
#include "platform/owl/headless/headless_backend.h"

#include <algorithm>
#include <cstdio>

#include "platform/owl/ansi_codec.h"
#include "platform/owl/dc.h"
#include "platform/owl/dialog.h"
#include "platform/owl/list_window.h"
#include "platform/owl/message_box.h"
#include "platform/owl/tray_icon.h"
#include "platform/owl/window.h"
#include "platform/owl/window_registry.h"

namespace owl::headless {
namespace {

const char* ButtonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
  }
  return "?";
}

}  // namespace

HeadlessBackend::HeadlessBackend() : HeadlessBackend(Options()) {}

// The choice of clock is handed to the queue here and stays fixed for its lifetime.
HeadlessBackend::HeadlessBackend(Options options) : options_(options), queue_(options.virtualTime) {}

// --- Scripts and input

void HeadlessBackend::AnswerBox(int answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Answers are used in the order given, one for each box, so they must be queued before the box
  // opens.
  boxAnswers_.push_back(answer);
}

void HeadlessBackend::ScriptModal(std::function<void(TWindow&)> script) {
  std::lock_guard<std::mutex> lock(mutex_);
  modalScripts_.push_back(std::move(script));
}

void HeadlessBackend::AnswerMenu(UINT command) {
  std::lock_guard<std::mutex> lock(mutex_);
  menuAnswers_.push_back(command);
}

void HeadlessBackend::AnswerFileDialog(std::optional<std::string> fileName) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty optional scripts a cancel. It has the same outcome as no answer at all, but it uses
  // up a place in the queue.
  fileAnswers_.push_back(std::move(fileName));
}

void HeadlessBackend::SetTrayAvailable(bool available) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Affects the result of later TrayAdd calls; TrayModify doesn't consult it.
  trayAvailable_ = available;
}

void HeadlessBackend::SetHotKeysAvailable(bool available) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked when a key is grabbed, so keys already held stay in the table and can still be
  // pressed.
  hotKeysAvailable_ = available;
}

void HeadlessBackend::SetCursorPos(TPoint point) {
  std::lock_guard<std::mutex> lock(mutex_);
  cursor_ = point;
}

bool HeadlessBackend::ClickTray(UINT mouseMessage) {
  // TrayIcons is called without holding mutex_, and the click goes to the first icon it returns.
  std::vector<TrayIconState> icons = TrayIcons();
  if (icons.empty()) return false;
  TrayIconClicked(icons.front().owner, icons.front().id, mouseMessage);
  return true;
}

void HeadlessBackend::RestartTrayHost() { TrayHostRestarted(); }

bool HeadlessBackend::PressHotKey(UINT modifiers, UINT vk) {
  int handle = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [h, key] : hotKeys_) {
      // Modifiers must match exactly: a key grabbed with MOD_CONTROL isn't found by MOD_CONTROL |
      // MOD_SHIFT.
      if (key.first == modifiers && key.second == vk) handle = h;
    }
  }
  // Zero can mean "not found" because RegisterHotKey hands out handles from 1 upwards.
  if (handle == 0) return false;
  // The mutex is released by now. HotKeyPressed only posts the delivery, so WM_HOTKEY arrives when
  // the loop runs or RunPendingWork is called.
  HotKeyPressed(handle);
  return true;
}

// Runs posted work only: no paints and no timers, which need the loop.
void HeadlessBackend::RunPendingWork() { queue_.RunPending(); }

// --- Records

std::vector<BoxRecord> HeadlessBackend::Boxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The records are returned as a copy made under the lock, so a caller can keep them while the
  // loop adds more.
  return boxes_;
}

std::vector<MenuRecord> HeadlessBackend::Menus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return menus_;
}

std::vector<TrayRecord> HeadlessBackend::TrayLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tray_;
}

std::vector<DialogRecord> HeadlessBackend::Dialogs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dialogs_;
}

std::vector<FileDialogRequest> HeadlessBackend::FileDialogs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fileDialogs_;
}

std::vector<TextRecord> HeadlessBackend::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

std::vector<std::string> HeadlessBackend::TextsOf(const TWindow* window) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const TextRecord& record : texts_) {
    // The pointer is only compared, so asking about a window that has since been destroyed is
    // possible; its text records are kept.
    if (record.window == window) texts.push_back(record.text);
  }
  return texts;
}

std::vector<std::string> HeadlessBackend::LastPaint(const TWindow* window) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = lastPaint_.find(window);
  // An empty list means either no paint yet or a paint without text; PaintCount tells the two
  // apart.
  return it == lastPaint_.end() ? std::vector<std::string>() : it->second;
}

int HeadlessBackend::PaintCount(const TWindow* window) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = paintCount_.find(window);
  return it == paintCount_.end() ? 0 : it->second;
}

int HeadlessBackend::Beeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return beeps_;
}

int HeadlessBackend::UnscriptedBoxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unscriptedBoxes_;
}

int HeadlessBackend::UnscriptedModals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unscriptedModals_;
}

void HeadlessBackend::Echo(const std::string& line) const {
  if (!options_.echoToStderr) return;
  std::string out = "[headless] " + AnsiToUtf8(line) + "\n";
  std::fputs(out.c_str(), stderr);
}

// --- Loop

int HeadlessBackend::RunLoop() {
  // Painting is the loop's idle work, one window at a time, so posted work gets its turn between
  // two paints.
  return queue_.Run([this] { return PaintOne(); });
}

void HeadlessBackend::QuitLoop(int status) { queue_.Quit(status); }

void HeadlessBackend::Post(std::function<void()> work) { queue_.Post(std::move(work)); }

void HeadlessBackend::RunModal(TWindow& window, ModalLoop& loop) {
  // Copied before the script runs, because the script may delete the window and the caption
  // couldn't be read afterwards.
  DialogRecord record{window.Kind(), 0, window.GetWindowText(), false};
  // Windows that aren't a TDialog keep resource id 0 in the record.
  if (const TDialog* dialog = dynamic_cast<const TDialog*>(&window)) record.resourceId = dialog->GetResourceId();
  std::function<void(TWindow&)> script;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!modalScripts_.empty()) {
      // Moved out so that it can run after the lock is released: a script that queues answers or
      // reads records takes the same non-recursive mutex.
      script = std::move(modalScripts_.front());
      modalScripts_.pop_front();
    } else {
      ++unscriptedModals_;
    }
    record.scripted = static_cast<bool>(script);
    dialogs_.push_back(record);
  }
  if (script) {
    script(window);  // may end, or even delete, the window
  } else {
    Echo(std::string(KindName(record.kind)) + " \"" + record.caption + "\": nobody to answer it here, cancelled");
  }
  // Handles what the script posted and the paints it caused, until the modal loop has ended or
  // nothing is left to run. Without a script this returns as soon as the queue is dry, so an
  // unanswered dialog can't hang the run. A quit seen here stays pending for the outer loop.
  queue_.RunNested([&loop] { return loop.ended; }, [this] { return PaintOne(); });
}

int HeadlessBackend::StartTimer(UINT milliseconds, std::function<void()> fire) {
  return queue_.StartTimer(milliseconds, std::move(fire));
}

void HeadlessBackend::StopTimer(int timer) { queue_.StopTimer(timer); }

// --- Views

void HeadlessBackend::Update(TWindow& window, Change change, int) {
  switch (change) {
    case Change::Destroyed: {
      // The window may be half-destructed here: it is only a key.
      paintPending_.erase(std::remove(paintPending_.begin(), paintPending_.end(), &window), paintPending_.end());
      // The lock guards the records that other threads may read. paintPending_ is used without it
      // here, in SchedulePaint and in PaintOne, so these must all run on one thread.
      std::lock_guard<std::mutex> lock(mutex_);
      lastPaint_.erase(&window);
      paintCount_.erase(&window);
      return;
    }
    case Change::Created:
    case Change::Visible:
      // Becoming visible schedules a paint but adds no text record, since the text hasn't changed.
      if (change == Change::Created) RecordText(window, true);
      SchedulePaint(window);
      return;
    case Change::Text:
      RecordText(window, false);
      return;
    case Change::Invalidate:
      // Queues this window alone, whereas SchedulePaint also takes its children. A window already
      // waiting isn't added again, so three invalidations before the next PaintOne give one paint.
      if (window.IsWindowVisible() && !window.GetTopLevel()->IsIconic() &&
          std::find(paintPending_.begin(), paintPending_.end(), &window) == paintPending_.end()) {
        paintPending_.push_back(&window);
      }
      return;
    default:
      return;
  }
}

void HeadlessBackend::RecordText(TWindow& window, bool created) {
  // What a person reads: captions of top-level windows and the message bars' texts.
  if (!window.IsTopLevel() && window.Kind() != WindowKind::MessageBar) return;
  std::string text = window.GetWindowText();
  // A window created without a caption leaves no record, but a later change to an empty text does.
  if (created && text.empty()) return;
  if (!options_.keepHistory) return;
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.push_back(TextRecord{&window, window.Kind(), std::move(text)});
}

void HeadlessBackend::SchedulePaint(TWindow& window) {
  // A window paints when it is shown on the screen: visible with its parents, and its top-level
  // window not minimised. Controls are drawn by the toolkit and never paint.
  if (!window.IsWindowVisible() || window.GetTopLevel()->IsIconic()) return;
  // Returning here also leaves out whatever children the control has.
  if (IsControlKind(window.Kind())) return;
  if (std::find(paintPending_.begin(), paintPending_.end(), &window) == paintPending_.end()) {
    paintPending_.push_back(&window);
  }
  // The parent is queued before its children and so paints first. Top-level children are left to
  // their own Created and Visible changes.
  for (TWindow* child : window.GetChildren()) {
    if (!child->IsTopLevel()) SchedulePaint(*child);
  }
}

bool HeadlessBackend::PaintOne() {
  while (!paintPending_.empty()) {
    TWindow* window = paintPending_.front();
    // Taken off the list before painting, so that a window invalidated during its own ViewPaint is
    // queued for another round.
    paintPending_.erase(paintPending_.begin());
    // The window may have been hidden or minimised since it was queued. It is dropped rather than
    // kept, because showing it again schedules a new paint.
    if (!window->IsWindowVisible() || window->GetTopLevel()->IsIconic()) continue;
    // Read before ViewPaint, since the pointer may be dead afterwards.
    const std::uint64_t serial = window->Serial();
    TDC dc(TextMetrics(*window));
    window->ViewPaint(dc);
    // The paint handler may have destroyed the window. Recording it then would put back the
    // entries that Change::Destroyed erased. The result is still true, because work was done.
    if (detail::FindWindow(serial) != window) return true;
    std::vector<std::string> texts;
    for (const TDC::TextRun& run : dc.Runs()) texts.push_back(run.text);
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the texts of the previous paint, while the count below adds up over the window's
    // life.
    lastPaint_[window] = std::move(texts);
    ++paintCount_[window];
    return true;
  }
  // Lets the loop move on to timers, or a nested loop return.
  return false;
}

TRect HeadlessBackend::ItemRect(const TListWindow& list, int row, int part) {
  return DefaultItemRect(list, row, part);
}

// The same metrics for every window keep layouts independent of the fonts installed.
TEXTMETRIC HeadlessBackend::TextMetrics(const TWindow&) { return TEXTMETRIC{16, 8, 0}; }

TPoint HeadlessBackend::CursorPos() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cursor_;
}

// --- Modal interaction

int HeadlessBackend::MessageBox(const MessageBoxRequest& request) {
  int answer;
  bool scripted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted = !boxAnswers_.empty();
    if (scripted) {
      answer = boxAnswers_.front();
      boxAnswers_.pop_front();
    } else {
      // With no scripted answer the box takes its default button at once instead of waiting, and
      // the counter lets a test notice it.
      answer = DefaultMessageBoxButton(request.type);
      ++unscriptedBoxes_;
    }
    boxes_.push_back(BoxRecord{request.owner, request.text, request.caption, request.type, answer, scripted});
  }
  if (!scripted) {
    int buttons[3];
    int count = MessageBoxButtons(request.type, buttons);
    std::string names;
    // Joins the names with a slash before all but the first: IDYES and IDNO give "Yes/No".
    for (int i = 0; i < count; ++i) names += std::string(i ? "/" : "") + ButtonName(buttons[i]);
    Echo("message box \"" + request.caption + "\": " + request.text + " [" + names + "] -> " + ButtonName(answer));
  }
  return answer;
}

void HeadlessBackend::Beep(UINT) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++beeps_;
}

UINT HeadlessBackend::TrackPopupMenu(const TMenu& menu, UINT flags, TPoint screen, HWND owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stays 0 when no answer is queued, the value Win32 uses for a menu closed without a choice.
  UINT answer = 0;
  if (!menuAnswers_.empty()) {
    answer = menuAnswers_.front();
    menuAnswers_.pop_front();
  }
  menus_.push_back(MenuRecord{menu.Items(), flags, screen, owner, answer});
  return answer;
}

bool HeadlessBackend::OpenFileDialog(FileDialogRequest& request) {
  std::optional<std::string> answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the answer is filled in, so the record shows the file name the caller
    // proposed.
    fileDialogs_.push_back(request);
    if (!fileAnswers_.empty()) {
      answer = std::move(fileAnswers_.front());
      fileAnswers_.pop_front();
    }
  }
  // A cancel leaves the request as it came.
  if (!answer) return false;
  request.fileName = *answer;
  return true;
}

// --- Shell

bool HeadlessBackend::TrayAdd(const TrayIconState& icon) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The last field holds the outcome, so an add refused for want of a tray is logged too, as
  // false.
  if (options_.keepHistory) tray_.push_back(TrayRecord{NIM_ADD, icon.id, icon.iconId, icon.tip, trayAvailable_});
  return trayAvailable_;
}

bool HeadlessBackend::TrayModify(const TrayIconState& icon) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.keepHistory) tray_.push_back(TrayRecord{NIM_MODIFY, icon.id, icon.iconId, icon.tip, true});
  return true;
}

void HeadlessBackend::TrayDelete(const TrayIconState& icon) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.keepHistory) tray_.push_back(TrayRecord{NIM_DELETE, icon.id, icon.iconId, icon.tip, true});
}

bool HeadlessBackend::GrabHotKey(int hotKey, UINT modifiers, UINT vk) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!hotKeysAvailable_) return false;
  // Two handles with the same key aren't checked for here; RegisterHotKey refuses the second
  // before it gets this far.
  hotKeys_[hotKey] = {modifiers, vk};
  return true;
}

void HeadlessBackend::ReleaseHotKey(int hotKey) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing a handle that isn't in the table does nothing.
  hotKeys_.erase(hotKey);
}

}  // namespace owl::headless
