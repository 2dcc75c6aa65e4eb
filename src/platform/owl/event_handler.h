// Response tables: a class maps window messages, control notifications and command ids to its
// handlers, as the class library's tables do. A class declares its table with
// DECLARE_RESPONSE_TABLE(cls) (which ends in public access) and defines it in its .cc:
//
//   DEFINE_RESPONSE_TABLE1(httpOptions, TPropertyPage)
//     EV_BN_CLICKED(128, SetChanged),
//     EV_EN_CHANGE(125, SetChanged),
//     EV_LVN_ITEMCHANGED(103, SetChanged),
//     EV_COMMAND(24331, CmAdd),
//     EV_WM_LBUTTONDOWN,
//   END_RESPONSE_TABLE;
//
// Find looks an event up in the class's own table and runs the first matching handler; when none
// matches it asks the base class's table. Matching rules:
//   EV_COMMAND(id)            WM_COMMAND from a menu or accelerator, or a button's BN_CLICKED
//   EV_CHILD_NOTIFY(id, code) WM_COMMAND that control `id` sends with `code` (EV_BN_CLICKED...)
//   EV_NOTIFY(id, code)       WM_NOTIFY from control `id` with `code` (EV_LVN_ITEMCHANGED)
//   EV_WM_*, EV_MESSAGE       the window message, cracked into the handler's arguments
// A handler that wants the window's default behaviour too calls DefaultProcessing().
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/owl/win_messages.h"

struct TEventInfo {
  TEventInfo(UINT msg_, WPARAM wParam_, LPARAM lParam_);

  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  UINT id = 0;               // WM_COMMAND: LOWORD(wParam); WM_NOTIFY: idFrom
  UINT code = 0;             // WM_COMMAND: HIWORD(wParam); WM_NOTIFY: code
  bool fromControl = false;  // WM_COMMAND sent by a control (lParam is its handle)
  LRESULT result = 0;        // what the handler answers
};

class TEventHandler {
 public:
  virtual ~TEventHandler() = default;
  // Runs the handler of `ev` when this class (or a base) has one; true when one ran.
  virtual bool Find(TEventInfo& ev);
};

namespace owl {

enum class Match { Message, Command, ChildNotify, Notify };

template <class T>
struct TResponseEntry {
  Match match;
  UINT msg;
  UINT id;
  UINT code;
  std::function<void(T&, TEventInfo&)> handler;

  bool Matches(const TEventInfo& ev) const {
    switch (match) {
      case Match::Message:
        return ev.msg == msg;
      case Match::Command:
        return ev.msg == WM_COMMAND && ev.id == id && (!ev.fromControl || ev.code == BN_CLICKED);
      case Match::ChildNotify:
        return ev.msg == WM_COMMAND && ev.fromControl && ev.id == id && ev.code == code;
      case Match::Notify:
        return ev.msg == WM_NOTIFY && ev.id == id && ev.code == code;
    }
    return false;
  }
};

template <class T>
class TResponseTable {
 public:
  TResponseTable(std::initializer_list<TResponseEntry<T>> entries) : entries_(entries) {}

  bool Dispatch(T& self, TEventInfo& ev) const {
    for (const auto& entry : entries_) {
      if (entry.Matches(ev)) {
        entry.handler(self, ev);
        return true;
      }
    }
    return false;
  }

 private:
  std::vector<TResponseEntry<T>> entries_;
};

// Entry builders behind the EV_ macros; the macros pass TMyClass explicitly, so a handler that a
// base class declares converts to the derived class's member pointer.
namespace rt {

template <class T>
TResponseEntry<T> Command(UINT id, void (T::*m)()) {
  return {Match::Command, WM_COMMAND, id, 0, [m](T& t, TEventInfo&) { (t.*m)(); }};
}
template <class T>
TResponseEntry<T> ChildNotify(UINT id, UINT code, void (T::*m)()) {
  return {Match::ChildNotify, WM_COMMAND, id, code, [m](T& t, TEventInfo&) { (t.*m)(); }};
}
template <class T>
TResponseEntry<T> Notify(UINT id, UINT code, void (T::*m)()) {
  return {Match::Notify, WM_NOTIFY, id, code, [m](T& t, TEventInfo&) { (t.*m)(); }};
}
template <class T>
TResponseEntry<T> Notify(UINT id, UINT code, void (T::*m)(TNotify&)) {
  return {Match::Notify, WM_NOTIFY, id, code,
          [m](T& t, TEventInfo& ev) { (t.*m)(*reinterpret_cast<TNotify*>(ev.lParam)); }};
}
template <class T>
TResponseEntry<T> Notify(UINT id, UINT code, void (T::*m)(TLwNotify&)) {
  return {Match::Notify, WM_NOTIFY, id, code,
          [m](T& t, TEventInfo& ev) { (t.*m)(*reinterpret_cast<TLwNotify*>(ev.lParam)); }};
}
template <class T>
TResponseEntry<T> Message(UINT msg, LRESULT (T::*m)(WPARAM, LPARAM)) {
  return {Match::Message, msg, 0, 0,
          [m](T& t, TEventInfo& ev) { ev.result = (t.*m)(ev.wParam, ev.lParam); }};
}
template <class T>
TResponseEntry<T> Registered(const char* name, LRESULT (T::*m)(WPARAM, LPARAM)) {
  return Message<T>(RegisterWindowMessage(name), m);
}
template <class T>
TResponseEntry<T> Mouse(UINT msg, void (T::*m)(UINT, const TPoint&)) {
  return {Match::Message, msg, 0, 0, [m](T& t, TEventInfo& ev) {
            (t.*m)(static_cast<UINT>(ev.wParam), TPoint(GET_X_LPARAM(ev.lParam), GET_Y_LPARAM(ev.lParam)));
          }};
}
template <class T>
TResponseEntry<T> KeyDown(void (T::*m)(UINT key, UINT repeatCount, UINT flags)) {
  return {Match::Message, WM_KEYDOWN, 0, 0, [m](T& t, TEventInfo& ev) {
            (t.*m)(static_cast<UINT>(ev.wParam), LOWORD(ev.lParam), HIWORD(ev.lParam));
          }};
}
template <class T>
TResponseEntry<T> Focus(UINT msg, void (T::*m)(HWND other)) {
  return {Match::Message, msg, 0, 0,
          [m](T& t, TEventInfo& ev) { (t.*m)(reinterpret_cast<HWND>(ev.wParam)); }};
}
template <class T>
TResponseEntry<T> Timer(void (T::*m)(UINT timerId)) {
  return {Match::Message, WM_TIMER, 0, 0,
          [m](T& t, TEventInfo& ev) { (t.*m)(static_cast<UINT>(ev.wParam)); }};
}
template <class T>
TResponseEntry<T> HotKey(void (T::*m)(int idHotKey)) {
  return {Match::Message, WM_HOTKEY, 0, 0,
          [m](T& t, TEventInfo& ev) { (t.*m)(static_cast<int>(ev.wParam)); }};
}
template <class T>
TResponseEntry<T> SysCommand(void (T::*m)(UINT cmdType, const TPoint&)) {
  return {Match::Message, WM_SYSCOMMAND, 0, 0, [m](T& t, TEventInfo& ev) {
            (t.*m)(static_cast<UINT>(ev.wParam), TPoint(GET_X_LPARAM(ev.lParam), GET_Y_LPARAM(ev.lParam)));
          }};
}
template <class T>
TResponseEntry<T> QueryEndSession(bool (T::*m)()) {
  return {Match::Message, WM_QUERYENDSESSION, 0, 0, [m](T& t, TEventInfo& ev) { ev.result = (t.*m)(); }};
}

}  // namespace rt
}  // namespace owl

#define DECLARE_RESPONSE_TABLE(cls) \
 public:                            \
  bool Find(TEventInfo& ev) override

#define DEFINE_RESPONSE_TABLE1(cls, base)           \
  bool cls::Find(TEventInfo& ev) {                  \
    using TMyClass [[maybe_unused]] = cls;          \
    using TMyBase = base;                           \
    static const ::owl::TResponseTable<cls> table_ = {

#define END_RESPONSE_TABLE                                    \
  }                                                           \
  ;                                                           \
  return table_.Dispatch(*this, ev) || TMyBase::Find(ev);     \
  }                                                           \
  static_assert(true)

#define EV_COMMAND(id, method) ::owl::rt::Command<TMyClass>(id, &TMyClass::method)
#define EV_CHILD_NOTIFY(id, code, method) ::owl::rt::ChildNotify<TMyClass>(id, code, &TMyClass::method)
#define EV_BN_CLICKED(id, method) EV_CHILD_NOTIFY(id, BN_CLICKED, method)
#define EV_EN_CHANGE(id, method) EV_CHILD_NOTIFY(id, EN_CHANGE, method)
#define EV_CBN_SELCHANGE(id, method) EV_CHILD_NOTIFY(id, CBN_SELCHANGE, method)
#define EV_CBN_SELENDOK(id, method) EV_CHILD_NOTIFY(id, CBN_SELENDOK, method)
#define EV_CBN_EDITCHANGE(id, method) EV_CHILD_NOTIFY(id, CBN_EDITCHANGE, method)
#define EV_LBN_SELCHANGE(id, method) EV_CHILD_NOTIFY(id, LBN_SELCHANGE, method)
#define EV_LBN_SELCANCEL(id, method) EV_CHILD_NOTIFY(id, LBN_SELCANCEL, method)
#define EV_LBN_DBLCLK(id, method) EV_CHILD_NOTIFY(id, LBN_DBLCLK, method)
#define EV_NOTIFY(id, code, method) ::owl::rt::Notify<TMyClass>(id, code, &TMyClass::method)
#define EV_LVN_ITEMCHANGED(id, method) EV_NOTIFY(id, LVN_ITEMCHANGED, method)
#define EV_MESSAGE(msg, method) ::owl::rt::Message<TMyClass>(msg, &TMyClass::method)
#define EV_REGISTERED(name, method) ::owl::rt::Registered<TMyClass>(name, &TMyClass::method)
#define EV_WM_LBUTTONDOWN ::owl::rt::Mouse<TMyClass>(WM_LBUTTONDOWN, &TMyClass::EvLButtonDown)
#define EV_WM_LBUTTONDBLCLK ::owl::rt::Mouse<TMyClass>(WM_LBUTTONDBLCLK, &TMyClass::EvLButtonDblClk)
#define EV_WM_RBUTTONDOWN ::owl::rt::Mouse<TMyClass>(WM_RBUTTONDOWN, &TMyClass::EvRButtonDown)
#define EV_WM_KEYDOWN ::owl::rt::KeyDown<TMyClass>(&TMyClass::EvKeyDown)
#define EV_WM_SETFOCUS ::owl::rt::Focus<TMyClass>(WM_SETFOCUS, &TMyClass::EvSetFocus)
#define EV_WM_KILLFOCUS ::owl::rt::Focus<TMyClass>(WM_KILLFOCUS, &TMyClass::EvKillFocus)
#define EV_WM_TIMER ::owl::rt::Timer<TMyClass>(&TMyClass::EvTimer)
#define EV_WM_HOTKEY ::owl::rt::HotKey<TMyClass>(&TMyClass::EvHotKey)
#define EV_WM_SYSCOMMAND ::owl::rt::SysCommand<TMyClass>(&TMyClass::EvSysCommand)
#define EV_WM_QUERYENDSESSION ::owl::rt::QueryEndSession<TMyClass>(&TMyClass::EvQueryEndSession)
