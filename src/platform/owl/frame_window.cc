// TFrameWindow and TDecoratedFrame: client window, icon, menu bar and decorations.
#include "platform/owl/frame_window.h"

#include "platform/owl/backend.h"
#include "platform/owl/resources.h"

using owl::Change;

TFrameWindow::TFrameWindow(TWindow* parent, const char* title, TWindow* clientWnd, bool)
    : TWindow(parent, title) {
  Attr.Style = WS_OVERLAPPEDWINDOW;
  // The client may have been made with another parent; SetClientWindow moves it under this frame.
  if (clientWnd) SetClientWindow(clientWnd);
}

// The client that is replaced is neither deleted nor detached here: it stays a child of the frame,
// and the caller gets it back to decide. Null leaves the frame without a client.
TWindow* TFrameWindow::SetClientWindow(TWindow* client) {
  TWindow* previous = client_;
  if (client && client->GetParent() != this) client->SetParent(this);
  client_ = client;
  NotifyView(Change::Geometry);
  return previous;
}

void TFrameWindow::ChildRemoved(TWindow* child) {
  // client_ is a plain pointer, so it has to be cleared when that child leaves the frame.
  if (child == client_) client_ = nullptr;
}

bool TFrameWindow::SetIcon(TResId iconResId) {
  iconId_ = iconResId;
  NotifyView(Change::Images);
  return true;
}

bool TFrameWindow::AssignMenu(TResId menuResId) {
  auto items = owl::FindMenuResource(menuResId);
  // Returning before SetMenu keeps the present menu bar when the resource is missing.
  if (!items) return false;
  SetMenu(TMenu(*items));
  return true;
}

void TFrameWindow::SetMenu(TMenu menu) {
  menu_ = std::move(menu);
  NotifyView(Change::Menu);
}

bool TFrameWindow::UserCommand(UINT id) {
  const TMenuItem* item = menu_.FindItem(id);
  // An id that the bar doesn't contain is refused just like a grayed item, so neither reaches the
  // routing in TWindow.
  if (item == nullptr || (item->flags & (MF_GRAYED | MF_DISABLED))) return false;
  return TWindow::UserCommand(id);
}

TDecoratedFrame::TDecoratedFrame(TWindow* parent, const char* title, TWindow* clientWnd,
                                 bool trackMenuSelection)
    : TFrameWindow(parent, title, clientWnd), trackMenuSelection_(trackMenuSelection) {}

void TDecoratedFrame::Insert(TWindow& decoration, TLocation location) {
  if (decoration.GetParent() != this) decoration.SetParent(this);
  decorations_.emplace_back(&decoration, location);
  NotifyView(Change::Geometry);
}

void TDecoratedFrame::ChildRemoved(TWindow* child) {
  // The base class clears the client pointer; the decoration list is this class's own part.
  TFrameWindow::ChildRemoved(child);
  for (auto it = decorations_.begin(); it != decorations_.end(); ++it) {
    if (it->first == child) {
      decorations_.erase(it);
      // erase invalidates the iterator, so the loop must stop here.
      break;
    }
  }
}
