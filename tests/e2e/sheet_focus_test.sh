#!/usr/bin/env bash
# A modal sheet keeps the keyboard when the program brings its main window forward, under Xvfb
# with the Qt backend: with the main window on the screen, the hot key's tray menu opened and
# closed over the general sheet; with the tray icon, a click on it while the sheet is up (the
# main window shows). Each time the sheet stays the active window and Escape alone then cancels
# it; a dialog the sheet opens takes the keyboard. Screenshots of each step.
#
#   tests/e2e/sheet_focus_test.sh [BUILD_DIR]     BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshots go (default BUILD_DIR/e2e-artifacts)
#
# Skips with exit 77 when a tool is missing or the program shows no window (built without Qt);
# under CI=true each of these fails instead.
set -euo pipefail

build=${1:-build}
name=sheet_focus
# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

need "xvfb jwm xdotool x11-utils imagemagick curl" Xvfb jwm xdotool xwininfo import curl
find_program

start_x_desktop_session 171

lang=en
sheet_title='^Option/General'
shot() { mkdir -p "$artifacts"; import -window root "$artifacts/sheet_focus_$1.png" || fail "no screenshot"; }
active_name() { xdotool getwindowname "$(xdotool getactivewindow 2>/dev/null)" 2>/dev/null || true; }
open_sheet() {
  sheet=$(menu_sheet "$sheet_title")
  [ -n "$sheet" ] || fail "$1: the general sheet did not open"
}
# The sheet is the active window, and Escape alone cancels it.
sheet_keeps_keyboard() {
  local active
  active=$(xdotool getactivewindow 2>/dev/null || true)
  [ "$active" = "$sheet" ] || fail "$1: the sheet lost the keyboard to \"$(active_name)\""
  xdotool key Escape
  await_gone "$sheet"
}
start() {
  dir="$work/$1"
  mkdir -p "$dir/www"
  echo "home" >"$dir/www/index.html"
  reg "$dir/hklm.reg" DocumentRoot /ve /t REG_SZ /d "$dir/www"
  [ "$1" = window ] && reg "$dir/hklm.reg" 'NotifyIcon\Window' /ve /t REG_SZ /d On
  port=$(free_port)
  start_desktop_program "$dir" C.UTF-8 "$port"
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
}
stop() {
  kill -TERM "$program_pid"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "$1: the program did not end"
  wait "$program_pid" || true
}

# The main window on the screen: the tray menu's end brings it forward, under the sheet.
start window
main=""
for _ in $(seq 4); do
  main=$(await_window "" '^Ready, marlid')
  [ -n "$main" ] && break
done
[ -n "$main" ] || skip "the program shows no main window: it runs headless (built without Qt)"
open_sheet window
before=$(visible_windows)
xdotool key ctrl+alt+h
menu=$(await_window "$before" ".")
sleep 0.3
shot window_tray_menu_over_sheet
[ -n "$menu" ] || fail "window: the hot key opened no tray menu over the sheet"
xdotool key Escape
await_gone "$menu"
sleep 0.5
shot window_after_tray_menu
# A dialog the sheet opens still takes the keyboard: the General page's Add.. (its CGI entry).
before=$(visible_windows)
click_page "$sheet" 223 137
entry=$(await_window "$before" ".")
[ -n "$entry" ] || fail "window: Add.. opened no dialog from the sheet"
sleep 0.5
shot window_entry_dialog
[ "$(xdotool getactivewindow 2>/dev/null)" = "$entry" ] || fail "window: the sheet's dialog lost the keyboard to \"$(active_name)\""
xdotool key Escape
await_gone "$entry"
sleep 0.3
sheet_keeps_keyboard window
ok "the tray menu over the sheet leaves it the keyboard, the main window under it, and its dialog takes it"
stop window

# The tray icon: its click shows the main window while the sheet is up.
start tray
tray=$(tray_window)
[ -n "$tray" ] || fail "tray: the program shows no tray icon"
open_sheet tray
before=$(visible_windows)
click_at "$tray" 500 500
main=$(await_window "$before" '^Ready, marlid')
sleep 0.5
shot tray_click_over_sheet
[ -n "$main" ] || fail "tray: the tray icon's click did not show the main window"
sheet_keeps_keyboard tray
ok "the tray icon's click shows the main window and the sheet keeps the keyboard"
stop tray
finish
