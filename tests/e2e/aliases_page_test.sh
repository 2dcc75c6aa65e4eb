#!/usr/bin/env bash
# The Aliases page of the running desktop program under Xvfb with the Qt backend: the general
# sheet opened with the hot key, a new alias added in its dialog and applied with the sheet's OK
# and the question's OK, and then curl gets a file through the alias from the same running
# server (no restart). The page and the dialog are photographed in English and in Japanese.
#
#   tests/e2e/aliases_page_test.sh [BUILD_DIR]     BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshots go (default BUILD_DIR/e2e-artifacts)
#
# Skips with exit 77 when a tool is missing or the program shows no tray icon (built without
# Qt); under CI=true each of these fails instead.
set -euo pipefail

build=${1:-build}
name=aliases_page
# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

need "xvfb jwm xdotool x11-utils imagemagick curl" Xvfb jwm xdotool xwininfo import curl
find_program

start_x_desktop_session 130

shot() { mkdir -p "$artifacts"; import -window root "$artifacts/aliases_page_$1.png" || fail "no screenshot"; }

for lang in en ja; do
  if [ "$lang" = en ]; then locale=C.UTF-8; sheet='^Option/General'; dialog='^Alias$'; else
    locale=ja_JP.UTF-8; sheet='^ｵﾌﾟｼｮﾝ/一般'; dialog='^エイリアス$'; fi
  dir="$work/$lang"
  mkdir -p "$dir/www" "$dir/extra"
  echo "through the alias ($lang)" >"$dir/extra/note.txt"
  port=$(free_port)
  reg "$dir/hklm.reg" DocumentRoot /ve /t REG_SZ /d "$dir/www"
  start_desktop_program "$dir" "$locale" "$port"
  tray=$(tray_window)
  kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended at start"
  [ -n "$tray" ] || skip "the program shows no tray icon: it runs headless (built without Qt)"
  sleep 0.5
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/extra/note.txt")" = 404 ] ||
    fail "$lang: /extra/note.txt answered before the alias exists"

  window=$(menu_sheet "$sheet")
  [ -n "$window" ] || fail "$lang: the general sheet did not open"
  # The sheet opens on the General page: the next tab is the Aliases page.
  xdotool key ctrl+Tab
  sleep 0.5
  shot "${lang}_page"
  ok "$lang: the general sheet shows the Aliases page"

  # The aliases' Add button: the dialog, filled by keyboard (the path's edit has the focus).
  before=$(visible_windows)
  click_page "$window" 222 103
  entry=$(await_window "$before" "$dialog")
  [ -n "$entry" ] || fail "$lang: Add did not open the alias dialog"
  sleep 0.3
  xdotool type --delay 20 "/extra"
  xdotool key Tab
  xdotool type --delay 20 "$dir/extra"
  sleep 0.2
  shot "${lang}_dialog"
  xdotool key Return
  await_gone "$entry"
  sleep 0.3
  shot "${lang}_page_with_alias"
  ok "$lang: the alias dialog adds /extra"

  # The sheet's OK, then the question's OK.
  before=$(visible_windows)
  click_in "$window" -226 -25
  question=$(await_window "$before" ".")
  [ -n "$question" ] || fail "$lang: no question after the sheet's OK"
  sleep 0.3
  shot "${lang}_question"
  xdotool key Return
  await_gone "$window"
  body=$(curl -s "http://127.0.0.1:$port/extra/note.txt")
  [ "$body" = "through the alias ($lang)" ] || fail "$lang: curl got \"$body\" through the new alias"
  kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended"
  ok "$lang: curl gets /extra/note.txt through the applied alias from the running server"
  kill -TERM "$program_pid"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "$lang: the program did not end"
  wait "$program_pid" || true
  grep -q "^\" /extra\"=" "$dir/hklm.reg" || fail "$lang: the store holds no \" /extra\" alias"
  ok "$lang: the store holds the alias"
done
finish
