#!/usr/bin/env bash
# The File Types, Content Negotiation, Log and Cache pages of the running desktop program under
# Xvfb with the Qt backend, in English and in Japanese: the general sheet opened with the hot key,
# a new MIME type added in its dialog, a new language in the negotiation's dialog, a new access
# log path typed on the Log page, then the sheet's OK and each question's OK; curl then gets the
# new type from the same running server, the new language's variant after the page's restart,
# and its request's line lands in the new log; a changed rotation choice alone moves the access
# log to its dated name at once. The language goes in one sheet with the Appearance page's server
# name on the messages: both Applies restart the server and both questions, each checked to hold
# the keyboard, are answered with Return alone. The Cache page of the proxy sheet is shown too.
# Every page and dialog is photographed.
#
#   tests/e2e/server_pages_test.sh [BUILD_DIR]     BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshots go (default BUILD_DIR/e2e-artifacts)
#
# Skips with exit 77 when a tool is missing or the program shows no tray icon (built without
# Qt); under CI=true each of these fails instead.
set -euo pipefail

build=${1:-build}
name=server_pages
# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

need "xvfb jwm xdotool x11-utils imagemagick curl" Xvfb jwm xdotool xwininfo import curl
find_program

start_x_desktop_session 170

# The pages' tabs in the general sheet, after the installed pages before them.
appearance_tab=$(pages_before kGeneral kAliases)
file_types_tab=$(pages_before kGeneral kAliases kAppearance)
negotiation_tab=$(pages_before kGeneral kAliases kAppearance kFileTypes)
log_tab=$(pages_before kGeneral kAliases kAppearance kFileTypes kNegotiation kUserAuthorization kAccessControl)
click_ok() { click_in "$1" -226 -25; }
shot() { mkdir -p "$artifacts"; import -window root "$artifacts/server_pages_$1.png" || fail "no screenshot"; }
# The next page of the sheet (the keyboard's Ctrl+Tab).
next_page() { xdotool key ctrl+Tab; sleep 0.4; }
# Opens the entry dialog with a click at ($2, $3) of the sheet $1's page and types its two edits.
fill_dialog() {
  local sheet=$1 x=$2 y=$3 first=$4 second=$5 label=$6 before entry
  before=$(visible_windows)
  click_page "$sheet" "$x" "$y"
  entry=$(await_window "$before" ".")
  [ -n "$entry" ] || fail "$lang: no $label dialog"
  sleep 0.3
  xdotool type --delay 20 "$first"
  xdotool key Tab
  xdotool type --delay 20 "$second"
  sleep 0.2
  shot "${lang}_${label}_dialog"
  xdotool key Return
  await_gone "$entry"
  sleep 0.3
}

# Opens the general sheet with the hot key and the tray menu; the focus goes inside the sheet.
open_general_sheet() {
  window=$(menu_sheet "$sheet_title")
  [ -n "$window" ] || fail "$lang: the general sheet did not open"
}
# The sheet's OK, then the OK of each page's question ($@ name them).
apply_sheet() {
  local before box question active
  before=$(visible_windows)
  click_ok "$window"
  for question in "$@"; do
    box=$(await_window "$before" "$box_title")
    [ -n "$box" ] || fail "$lang: no question about $question"
    sleep 0.3
    shot "${lang}_question_$question"
    # The box keeps the keyboard, though an Apply before it restarted the server: Return alone
    # answers it.
    active=$(xdotool getactivewindow 2>/dev/null || true)
    [ "$active" = "$box" ] ||
      fail "$lang: the $question question lost the keyboard to \"$(xdotool getwindowname "$active" 2>/dev/null)\""
    xdotool key Return
    # A restart's stop waits for the connection threads before the box goes.
    for _ in $(seq 200); do visible_windows | grep -qx "$box" || break; sleep 0.1; done
    visible_windows | grep -qx "$box" && fail "$lang: the $question question stays"
  done
  await_gone "$window"
  kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended"
}

# The questions carry the program's name; the tray icon that a restart adds anew is no question.
box_title='^marlid$'
for lang in en ja; do
  if [ "$lang" = en ]; then locale=C.UTF-8; sheet_title='^Option/General'; else
    locale=ja_JP.UTF-8; sheet_title='^ｵﾌﾟｼｮﾝ/一般'; fi
  dir="$work/$lang"
  mkdir -p "$dir/www" "$dir/logs"
  printf 'vdx1 bytes' >"$dir/www/f.vdx1"
  printf 'konnichiwa' >"$dir/www/page.html.ja"
  printf 'bonjour' >"$dir/www/page.html.fr"
  reg "$dir/hklm.reg" DocumentRoot /ve /t REG_SZ /d "$dir/www"
  reg "$dir/hklm.reg" ContentNegotiation /v Use /t REG_SZ /d On
  reg "$dir/hklm.reg" LogPath /v Common /t REG_SZ /d "$dir/logs/access.log"
  port=$(free_port)
  start_desktop_program "$dir" "$locale" "$port"
  tray=$(tray_window)
  [ -n "$tray" ] || skip "the program shows no tray icon: it runs headless (built without Qt)"
  sleep 0.5
  base="http://127.0.0.1:$port"
  for _ in $(seq 50); do curl -s -o /dev/null "$base/" && break; sleep 0.1; done
  curl -sI "$base/f.vdx1" | grep -qi '^Content-Type: application/x-vdx1' && fail "$lang: the type is there before the change"
  [ "$(curl -s -H 'Accept-Language: fr, ja;q=0.5' "$base/page.html")" = konnichiwa ] ||
    fail "$lang: the Japanese variant was not chosen before the change"
  curl -s "$base/no-such-page" | grep -q '<ADDRESS>' || fail "$lang: the 404 page names no server before the change"

  open_general_sheet
  to_tab "$file_types_tab"
  shot "${lang}_file_types"
  fill_dialog "$window" 222 138 vdx1 application/x-vdx1 mime
  shot "${lang}_file_types_with_entry"
  ok "$lang: the File Types page adds vdx1"
  next_page
  shot "${lang}_negotiation"
  to_tab $((log_tab - negotiation_tab))
  shot "${lang}_log"
  click_page "$window" 155 10
  xdotool key ctrl+a
  xdotool type --delay 10 "$dir/logs/new-access.log"
  sleep 0.2
  shot "${lang}_log_with_path"
  apply_sheet file_types log
  curl -sI "$base/f.vdx1" | grep -qi '^Content-Type: application/x-vdx1' ||
    fail "$lang: curl -I does not show the new type"
  ok "$lang: curl -I shows the new type from the running server"
  curl -s -o /dev/null "$base/f.vdx1?into-the-new-log"
  for _ in $(seq 50); do grep -q 'into-the-new-log' "$dir/logs/new-access.log" 2>/dev/null && break; sleep 0.1; done
  grep -q 'GET /f.vdx1?into-the-new-log' "$dir/logs/new-access.log" || fail "$lang: the new access log has no line"
  ok "$lang: the next request's line lands in the new access log"

  # "Rotate now": only the rotation choice changed (to every start), so the log moves at once
  # to its dated name.
  open_general_sheet
  to_tab "$log_tab"
  click_page "$window" 30 175
  sleep 0.2
  shot "${lang}_log_every_time"
  apply_sheet log_clear
  rotated="$dir/logs/new-access.$(date +%Y%m%d).log"
  [ -f "$rotated" ] || fail "$lang: no $rotated after the rotation choice changed"
  grep -q 'into-the-new-log' "$rotated" || fail "$lang: the rotated log lacks its lines"
  ok "$lang: the changed rotation choice moves the access log to its dated name at once"

  # Two changes in one sheet whose Applies both restart the server: the server name on the
  # messages (Appearance) and a new language (Content Negotiation). The second question comes
  # after the first restart and still takes Return.
  open_general_sheet
  to_tab "$appearance_tab"
  click_page "$window" 180 137
  sleep 0.2
  shot "${lang}_appearance_without_server_name"
  to_tab $((negotiation_tab - appearance_tab))
  before=$(visible_windows)
  click_page "$window" 222 37
  entry=$(await_window "$before" ".")
  [ -n "$entry" ] || fail "$lang: no path dialog"
  sleep 0.3
  shot "${lang}_path_dialog"
  xdotool key Escape
  await_gone "$entry"
  fill_dialog "$window" 24 144 fr fr language
  shot "${lang}_negotiation_with_fr"
  ok "$lang: the Content Negotiation page adds fr"
  apply_sheet appearance negotiation
  for _ in $(seq 50); do curl -s -o /dev/null "$base/" && break; sleep 0.1; done
  answer=$(curl -s -H 'Accept-Language: fr, ja;q=0.5' "$base/page.html")
  [ "$answer" = bonjour ] || fail "$lang: curl got \"$answer\" for Accept-Language fr after the restart"
  ok "$lang: curl's Accept-Language picks the new language's variant after the restart"
  curl -s "$base/no-such-page" | grep -q '<ADDRESS>' && fail "$lang: the 404 page still names the server"
  ok "$lang: both restarting pages applied in one sheet: the 404 page no longer names the server"

  # The Cache page of the proxy sheet.
  before=$(visible_windows)
  xdotool mousemove 600 450
  xdotool key ctrl+alt+h
  sleep 0.5
  xdotool key p
  window=$(await_window "$before" '^Options/Proxy,Cache$')
  [ -n "$window" ] || fail "$lang: the proxy sheet did not open"
  sleep 0.5
  shot "${lang}_cache"
  xdotool key Escape
  await_gone "$window"
  ok "$lang: the Cache page shows"

  kill -TERM "$program_pid"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "$lang: the program did not end"
  wait "$program_pid" || true
  grep -q '^"vdx1"=sz:"application/x-vdx1"$' "$dir/hklm.reg" || fail "$lang: the store holds no vdx1 type"
  ok "$lang: the store holds the type"
done
finish
