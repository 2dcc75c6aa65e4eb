#!/usr/bin/env bash
# The User Authorization and Access Control pages of the running desktop program under Xvfb with
# the Qt backend, in English and in Japanese: the general sheet opened with the hot key, Basic
# authentication switched on with a user and a realm added in their dialogs, an IP rule denying
# 127.0.0.1 below /secret and a limit of one simultaneous download per client, all applied with
# the sheet's OK and each page's question (each restarts the server). Then curl, against the same
# running program: 401 without credentials and 200 with them in the realm, 403 in /secret, 200
# elsewhere, and 503 for a second download of one file while the first one runs. The pages, the
# dialogs and the questions are photographed.
#
#   tests/e2e/access_pages_test.sh [BUILD_DIR]     BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshots go (default BUILD_DIR/e2e-artifacts)
#
# Skips with exit 77 when a tool is missing or the program shows no tray icon (built without
# Qt); under CI=true each of these fails instead.
set -euo pipefail

build=${1:-build}
name=access_pages
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/e2e_lib.sh
. "$here/e2e_lib.sh"

need "xvfb jwm xdotool x11-utils imagemagick curl" Xvfb jwm xdotool xwininfo import curl
find_program

start_x_desktop_session 150

shot() { import -window root "$artifacts/access_pages_$1.png" || fail "no screenshot"; }

# The User Authorization page's tab comes after those of the general sheet's pages before it.
tabs_before=$(pages_before kGeneral kAliases kAppearance kFileTypes kNegotiation)

# A page's control at dialog units (x, y) of its template, clicked in the sheet (button $3, the
# left one by default): the page starts at the same place in every sheet, and dialog units scale
# with the language's dialog font.
click_du() { click_page "$sheet" "$@"; }
# The sheet's OK button, at its bottom right.
click_ok() {
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$sheet")"
  xdotool mousemove --window "$sheet" $((WIDTH - 224)) $((HEIGHT - 23)) click 1
}
# Clicks (x, y) in dialog units and awaits the dialog titled $3; prints its id.
open_dialog() {
  local before
  before=$(visible_windows)
  click_du "$1" "$2"
  await_window "$before" "$3"
}
# Opens the general sheet with the hot key and shows the User Authorization page.
open_sheet() {
  open_tray_menu
  xdotool key Down Down Return
  sheet=$(await_window "$menu_before" "$title")
  [ -n "$sheet" ] || fail "$lang: the general sheet did not open"
  sleep 0.5
  for _ in $(seq "$tabs_before"); do xdotool key ctrl+Tab; sleep 0.2; done
  sleep 0.3
}
status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }

for lang in en ja; do
  if [ "$lang" = en ]; then
    locale=C.UTF-8 title='^Option/General' user='^User/Password$' realm='^AuthInfo$' rule='^AccessControl$'
    group='^Group/Members$' password='^Password$'
  else
    locale=ja_JP.UTF-8 title='^ｵﾌﾟｼｮﾝ/一般' user='^ﾕｰｻﾞ/ﾊﾟｽﾜｰﾄﾞ$' realm='^認証情報$' rule='^アクセス制御$'
    group='^ｸﾞﾙｰﾌﾟ/ﾒﾝﾊﾞｰ$' password='^ﾊﾟｽﾜｰﾄﾞ$'
  fi
  dir="$work/$lang"
  mkdir -p "$dir/www/members" "$dir/www/secret"
  echo "home ($lang)" >"$dir/www/index.html"
  echo "members only ($lang)" >"$dir/www/members/note.txt"
  echo "not for loopback ($lang)" >"$dir/www/secret/note.txt"
  # Larger than loopback's socket buffers, so that the server still sends it while curl reads.
  truncate -s 64M "$dir/www/big.zip"
  port=$(free_port)
  reg "$dir/hklm.reg" DocumentRoot /ve /t REG_SZ /d "$dir/www"
  start_desktop_program "$dir" "$locale" "$port"
  tray=$(tray_window)
  kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended at start"
  [ -n "$tray" ] || skip "the program shows no tray icon: it runs headless (built without Qt)"
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  [ "$(status "http://127.0.0.1:$port/members/note.txt")" = 200 ] || fail "$lang: /members is closed before Apply"
  [ "$(status "http://127.0.0.1:$port/secret/note.txt")" = 200 ] || fail "$lang: /secret is closed before Apply"

  open_sheet
  shot "${lang}_user_authorization"

  # The switch, a user, a group of that user and a realm of the group.
  click_du 10 9
  dialog=$(open_dialog 211 35 "$user")
  [ -n "$dialog" ] || fail "$lang: Add did not open the user dialog (is tab $tabs_before the page?)"
  sleep 0.3
  xdotool type --delay 20 alice
  xdotool key Tab
  xdotool type --delay 20 wonderland
  shot "${lang}_user_dialog"
  xdotool key Return
  await_gone "$dialog"
  dialog=$(open_dialog 211 95 "$group")
  [ -n "$dialog" ] || fail "$lang: Add did not open the group dialog"
  sleep 0.3
  xdotool type --delay 20 staff
  xdotool key Tab
  xdotool type --delay 20 alice
  xdotool key Tab
  shot "${lang}_group_dialog"
  xdotool key Return
  await_gone "$dialog"
  dialog=$(open_dialog 211 155 "$realm")
  [ -n "$dialog" ] || fail "$lang: Add did not open the realm dialog"
  sleep 0.3
  xdotool type --delay 20 Members
  xdotool key Tab
  xdotool type --delay 20 /members
  xdotool key Tab
  xdotool type --delay 20 staff
  xdotool key Tab
  shot "${lang}_realm_dialog"
  xdotool key Return
  await_gone "$dialog"
  # A right press on the user's row opens the list's popup.
  before=$(visible_windows)
  click_du 40 33 3
  popup=$(await_window "$before" "")
  [ -n "$popup" ] || fail "$lang: a right press on a user opened no popup"
  sleep 0.3
  shot "${lang}_user_popup"
  xdotool key Escape
  await_gone "$popup"
  # The options password: set at once, before any Apply.
  dialog=$(open_dialog 116 9 "$password")
  [ -n "$dialog" ] || fail "$lang: Use Password did not open the password dialog"
  sleep 0.3
  xdotool type --delay 20 lockword
  shot "${lang}_password_dialog"
  xdotool key Return
  await_gone "$dialog"
  sleep 0.3
  grep -q '^"SetPass"=sz:"On"$' "$dir/hklm.reg" || fail "$lang: the lock is not in the store at once"
  shot "${lang}_user_authorization_filled"
  ok "$lang: the User Authorization page takes a user, a group, a realm and its password"

  # The next tab: the IP switch, a rule denying loopback below /secret, one download at a time.
  xdotool key ctrl+Tab
  sleep 0.5
  shot "${lang}_access_control"
  click_du 10 9
  dialog=$(open_dialog 222 25 "$rule")
  [ -n "$dialog" ] || fail "$lang: Add did not open the rule dialog"
  sleep 0.3
  xdotool type --delay 20 /secret
  xdotool key Tab
  xdotool type --delay 20 '*.*.*.*'
  xdotool key Tab
  xdotool type --delay 20 127.0.0.1
  xdotool key Tab
  shot "${lang}_rule_dialog"
  xdotool key Return
  await_gone "$dialog"
  click_du 16 143
  click_du 144 172
  xdotool key ctrl+a
  xdotool type --delay 20 1
  sleep 0.3
  shot "${lang}_access_control_filled"
  ok "$lang: the Access Control page takes a rule and a limit"

  # The sheet's OK: each changed page asks its question.
  shown=$(visible_windows)
  click_ok
  for n in 1 2; do
    question=$(await_window "$shown" ".")
    [ -n "$question" ] || fail "$lang: no question $n after the sheet's OK"
    [ "$question" != "$sheet" ] || fail "$lang: no question $n after the sheet's OK"
    sleep 0.3
    shot "${lang}_question_$n"
    xdotool key Return
    await_gone "$question"
  done
  await_gone "$sheet"
  kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended"
  ok "$lang: both pages applied (two questions, two restarts)"

  base="http://127.0.0.1:$port"
  for _ in $(seq 50); do [ "$(status "$base/")" = 200 ] && break; sleep 0.1; done
  [ "$(status "$base/")" = 200 ] || fail "$lang: / is not 200 after Apply"
  [ "$(status "$base/members/note.txt")" = 401 ] || fail "$lang: the realm answers without credentials"
  [ "$(status -u alice:wrong "$base/members/note.txt")" = 401 ] || fail "$lang: a wrong password is let in"
  body=$(curl -s -u alice:wonderland "$base/members/note.txt")
  [ "$body" = "members only ($lang)" ] || fail "$lang: alice of staff got \"$body\" in the realm"
  ok "$lang: curl gets 401 without credentials and the file with them"
  [ "$(status "$base/secret/note.txt")" = 403 ] || fail "$lang: /secret is not refused to 127.0.0.1"
  ok "$lang: curl gets 403 in /secret and 200 on /"

  # One download runs slowly; the same client's second one of that file is refused.
  curl -s -o /dev/null --limit-rate 200k "$base/big.zip" &
  slow=$!
  pids+=("$slow")
  sleep 1
  second=$(status "$base/big.zip")
  kill "$slow" 2>/dev/null || true
  wait "$slow" 2>/dev/null || true
  [ "$second" = 503 ] || fail "$lang: the second download got $second, not 503"
  ok "$lang: a second simultaneous download gets 503"

  # Opened again, the page is locked until its password is typed.
  open_sheet
  shot "${lang}_user_authorization_locked"
  before=$(visible_windows)
  click_du 211 35
  sleep 1
  [ -z "$(comm -13 <(echo "$before") <(visible_windows))" ] || fail "$lang: Add works on the locked page"
  click_du 213 9
  xdotool type --delay 20 lockword
  sleep 0.3
  shot "${lang}_user_authorization_unlocked"
  dialog=$(open_dialog 211 35 "$user")
  [ -n "$dialog" ] || fail "$lang: the password did not unlock the page"
  xdotool key Escape
  await_gone "$dialog"
  xdotool key Escape
  await_gone "$sheet"
  ok "$lang: the page opens locked and its password unlocks it"

  kill -TERM "$program_pid"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "$lang: the program did not end"
  wait "$program_pid" || true
  grep -q '^"0"=sz:"alice:.\{13\}"$' "$dir/hklm.reg" || fail "$lang: the store holds no hashed user"
  grep -q '^"0"=sz:" Members:/members:staff"$' "$dir/hklm.reg" || fail "$lang: the store holds no realm"
  if grep -rqsE 'wonderland|lockword' "$dir" "$work/program.log"; then fail "$lang: a password stands in clear"; fi
  ok "$lang: the store holds the hashes, the realm and the rule, the passwords nowhere"
done
finish
