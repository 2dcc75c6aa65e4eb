#!/usr/bin/env bash
# The option sheets and the About box opened from the tray menu under Xvfb with the Qt backend,
# in English and in Japanese (LANG=ja_JP.UTF-8, where the interface is Japanese): the hot key
# opens the menu and the keyboard chooses (arrows and Enter, a mnemonic), a right click on the
# tray icon opens it and the mouse chooses; each window comes up with its title, a screenshot of
# it is kept as an artifact, and Escape or Enter closes it again.
#
#   tests/e2e/option_sheets_test.sh [BUILD_DIR]     BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshots go (default BUILD_DIR/e2e-artifacts)
#
# Skips with exit 77 when a tool is missing or the program shows no tray icon (built without
# Qt); under CI=true each of these fails instead.
set -euo pipefail

build=${1:-build}
name=option_sheets
# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

need "xvfb jwm xdotool x11-utils imagemagick" Xvfb jwm xdotool xwininfo import
find_program

start_x_desktop_session 110

stop_program() {
  kill -TERM "$program_pid"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not end"
  wait "$program_pid" || true
}

# The window that has appeared beside those listed in $1 (one id a line), empty when none.
new_window() {
  local before=$1 id
  for _ in $(seq 40); do
    id=$(comm -13 <(echo "$before") <(visible_windows) | head -1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}

# Opens the tray menu: "key" with the hot key (sent again when the grab was not there yet),
# "mouse" with a right click on the tray icon. Prints the menu's window id.
open_menu() {
  local how=$1 before menu
  before=$(visible_windows)
  for _ in $(seq 5); do
    if [ "$how" = key ]; then
      xdotool mousemove 600 450
      xdotool key ctrl+alt+h
    else
      xdotool mousemove --window "$tray" 8 8 click 3
    fi
    menu=$(new_window "$before")
    [ -n "$menu" ] && { echo "$menu"; return; }
  done
}

# Clicks item `index` (0 for the first) of the tray menu: five items of equal height with three
# thin separators between them (About | General, Proxy/Cache | Open Log | Exit).
click_item() {
  local menu=$1 index=$2 X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  local separator=2 item
  item=$(((HEIGHT - 3 * separator) / 5))
  local offsets=(0 1 1 2 3)  # separators above each item
  local y=$((Y + index * item + offsets[index] * separator + item / 2))
  xdotool mousemove $((X + 30)) "$y" click 1
}

# One window opened from the menu, shown, photographed and closed.
#   how: key or mouse; choose: the keys, or the item's index for the mouse
check_window() {
  local lang=$1 sheet=$2 how=$3 choose=$4 pattern=$5 close=$6 before menu window
  before=$(visible_windows)
  menu=$(open_menu "$how")
  [ -n "$menu" ] || fail "$lang: the tray menu did not open ($how)"
  if [ "$how" = key ]; then
    # shellcheck disable=SC2086
    xdotool key $choose
  else
    click_item "$menu" "$choose"
  fi
  window=$(await_window "$before" "$pattern")
  [ -n "$window" ] || fail "$lang: no window titled $pattern after choosing $choose ($how)"
  sleep 0.4
  import -window root "$artifacts/option_sheets_${lang}_${sheet}_${how}.png" || fail "no screenshot"
  xdotool key "$close"
  for _ in $(seq 30); do
    visible_windows | grep -qx "$window" || break
    sleep 0.1
  done
  visible_windows | grep -qx "$window" && fail "$lang: $close did not close the $sheet window"
  ok "$lang: the $sheet window opens from the tray menu ($how: $choose) and closes with $close"
}

for lang in en ja; do
  if [ "$lang" = en ]; then locale=C.UTF-8; general='^Option/General -- config: "default"$'; else
    locale=ja_JP.UTF-8; general='^ｵﾌﾟｼｮﾝ/一般 -- 設定名: "default"$'; fi
  start_desktop_program "$work/$lang" "$locale" "$(free_port)"
  tray=$(tray_window)
  [ -n "$tray" ] || skip "the program shows no tray icon: it runs headless (built without Qt)"
  sleep 0.5

  check_window "$lang" general key "Down Down Return" "$general" Escape
  check_window "$lang" general mouse 1 "$general" Escape
  check_window "$lang" proxy key p '^Options/Proxy,Cache$' Escape
  check_window "$lang" proxy mouse 2 '^Options/Proxy,Cache$' Escape
  check_window "$lang" about key a '^About VONDREL$' Return
  check_window "$lang" about mouse 0 '^About VONDREL$' Escape
  stop_program
done

finish
