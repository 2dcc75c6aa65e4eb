#!/usr/bin/env bash
# The desktop program end to end under Xvfb, with jwm as the window manager and its XEmbed dock
# as the tray host: the frame's caption follows the status text, the tray icon docks, the global
# hot key (Ctrl+Alt+H, sent with xdotool) opens the tray menu, a screenshot of the frame with
# the menu open is kept as an artifact, and SIGINT (Ctrl+C) and SIGTERM each end the program in
# order: exit code 0 and "Closed." in its error log. Japanese texts are used (LANG=ja_JP.UTF-8),
# so the screenshot shows whether they render (fonts-ipafont-gothic).
#
#   tests/e2e/qt_desktop_test.sh [BUILD_DIR]        BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_CAPTION   what the caption must come to match (grep -E; default: a status text)
#   VONDREL_E2E_ARTIFACTS where the screenshot goes (default BUILD_DIR/e2e-artifacts)
#
# Skips, with a line "SKIP: ..." and exit 77 (ctest's skip code), when a tool is missing or the
# program shows no frame (built without Qt, or not yet choosing the Qt backend); under CI=true,
# where the install step installs every tool, each of these fails instead.
set -euo pipefail

build=${1:-build}
caption_pattern=${VONDREL_E2E_CAPTION:-WAITING for CONNECTION|CLOSED|接続要求待ち}
name=qt_desktop
# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

need "xvfb jwm xdotool x11-utils imagemagick" Xvfb jwm xdotool xprop xwininfo import
find_program

start_x_desktop_session 90

# The program in a sandbox of its own: its store, its runtime folder, a Japanese user. It starts
# in the sandbox too: the folder it starts in is its document root, where its logs go.
port=$(free_port)
start_desktop_program "$work" ja_JP.UTF-8 "$port"

frame=$(frame_window)
[ -n "$frame" ] || skip "the program shows no frame: it runs headless (built without Qt, or main does not choose the Qt backend yet)"

# 1. The caption follows the status text.
title=""
for _ in $(seq 150); do
  title=$(xprop -id "$frame" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p' || true)
  echo "$title" | grep -Eq "$caption_pattern" && break
  sleep 0.2
done
echo "$title" | grep -Eq "$caption_pattern" || fail "the caption is \"$title\", not a status text ($caption_pattern)"
ok "the caption reads \"$title\""

# 2. The tray icon docks: a small window of the program's.
tray=$(tray_window)
[ -n "$tray" ] || fail "no tray icon window"
ok "the tray icon window $tray exists"

# 3. The hot key reaches the program: the tray menu opens at the cursor.
shown() { visible_windows | wc -l; }
shown_before=$(shown)
xdotool mousemove 600 450
# The key grab is made by the backend's own X connection after the start: a press that came too
# early is sent again.
opened=no
for _ in $(seq 5); do
  xdotool key ctrl+alt+h
  for _ in $(seq 20); do
    if [ "$(shown)" -gt "$shown_before" ]; then
      opened=yes
      break 2
    fi
    sleep 0.1
  done
done
[ "$opened" = yes ] || fail "Ctrl+Alt+H opened no menu"
ok "the hot key opened the tray menu"

# 4. The screenshot of the frame with its tray menu open.
sleep 0.3
import -window root "$artifacts/qt_desktop_tray_menu.png" || fail "no screenshot"
ok "screenshot in $artifacts/qt_desktop_tray_menu.png"
xdotool key Escape

# 5. and 6. A signal ends the desktop program in order: the server stops ("Closed." in the error
# log) and the exit code is 0, not the signal's 130 or 143. The second run is signalled once its
# server answers.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
closed_lines() { grep -c 'Closed\.' "$work/errors.log" 2>/dev/null || true; }
end_with() {
  local signal=$1 before status=0
  before=$(closed_lines)
  kill -"$signal" "$program_pid"
  for _ in $(seq 150); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "SIG$signal did not end the program"
  wait "$program_pid" || status=$?
  [ "$status" -eq 0 ] || fail "SIG$signal ended the program with exit code $status"
  [ "$(closed_lines)" -gt "${before:-0}" ] || fail "SIG$signal: no \"Closed.\" in the error log"
  ok "SIG$signal ended the program with 0 and \"Closed.\" in the error log"
}
end_with INT
start_desktop_program "$work" ja_JP.UTF-8 "$port"
for _ in $(seq 150); do listening && break; sleep 0.2; done
listening || fail "the second run does not answer on port $port"
end_with TERM

finish
