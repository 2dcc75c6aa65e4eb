// TFrameWindow, a top-level window with a caption, an icon, a menu bar and a client window, and
// TDecoratedFrame, a frame that also holds decorations such as message bars along its edges.
// Menu commands are posted to the frame and routed from there (TWindow) up to the application.
#pragma once

#include <utility>
#include <vector>

#include "platform/owl/menu.h"
#include "platform/owl/window.h"

class TFrameWindow : public TWindow {
 public:
  TFrameWindow(TWindow* parent, const char* title, TWindow* clientWnd = nullptr,
               bool shrinkToClient = false);

  owl::WindowKind Kind() const override { return owl::WindowKind::FrameWindow; }
  bool IsTopLevel() const override { return true; }

  TWindow* GetClientWindow() const { return client_; }
  // Makes `client` (a window made with this frame as parent) the client; returns the previous one.
  TWindow* SetClientWindow(TWindow* client);

  bool SetIcon(TResId iconResId);
  int GetIconId() const { return iconId_; }

  // Loads a menu resource as the menu bar; false when it does not exist.
  bool AssignMenu(TResId menuResId);
  void SetMenu(TMenu menu);
  const TMenu& GetMenu() const { return menu_; }

  // A menu bar item chosen: ignored when the bar has it grayed or disabled.
  bool UserCommand(UINT id) override;

 protected:
  void ChildRemoved(TWindow* child) override;

 private:
  TWindow* client_ = nullptr;
  int iconId_ = 0;
  TMenu menu_;
};

class TDecoratedFrame : public TFrameWindow {
 public:
  enum TLocation { Top, Bottom, Left, Right };

  TDecoratedFrame(TWindow* parent, const char* title, TWindow* clientWnd = nullptr,
                  bool trackMenuSelection = false);

  owl::WindowKind Kind() const override { return owl::WindowKind::DecoratedFrame; }

  // Adds a decoration (a TMessageBar made with this frame as parent) along an edge; the first
  // inserted lies nearest the client.
  void Insert(TWindow& decoration, TLocation location = Bottom);
  const std::vector<std::pair<TWindow*, TLocation>>& GetDecorations() const { return decorations_; }
  bool TracksMenuSelection() const { return trackMenuSelection_; }

 protected:
  void ChildRemoved(TWindow* child) override;

 private:
  std::vector<std::pair<TWindow*, TLocation>> decorations_;
  bool trackMenuSelection_;
};
