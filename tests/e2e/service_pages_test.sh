#!/usr/bin/env bash
# The Appearance/Index and Service pages of the running desktop program under Xvfb with the Qt
# backend, in English and in Japanese: the general sheet opened with the hot key, each page
# photographed; on the Service page the service switched on for an account the system does not
# know, so that the service library answers "invalid account" and the account dialog appears,
# captioned "Invalid Account Name" (photographed), whose Cancel leaves the service off and the
# server serving. In English the Appearance page then sets another hot key, which after Apply and
# the restart opens the tray menu; and the whole service: installed from the page for "nobody"
# (the desktop copy ends, the unit is written, the service started as systemd would start it
# serves without a tray icon), refused by a second desktop copy, removed from that copy's page
# (vondctl stops the service and removes the unit; Cancel of the relaunch ends the copy).
#
#   tests/e2e/service_pages_test.sh [BUILD_DIR]     BUILD_DIR defaults to build
#   VONDREL_E2E_ARTIFACTS where the screenshots go (default BUILD_DIR/e2e-artifacts)
#
# Skips with exit 77 when a tool is missing or the program shows no tray icon (built without
# Qt); under CI=true each of these fails instead.
set -euo pipefail

build=${1:-build}
name=service_pages
# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

need "scripts/install-deps.sh --test" Xvfb jwm xdotool xwininfo import curl systemd-analyze
find_program
start_x_desktop_session 150

# The general sheet opens on its first tab; these pages come after the installed pages before them.
appearance_tab=$(pages_before kGeneral kAliases)
service_tab=$(pages_before kGeneral kAliases kAppearance kFileTypes kNegotiation kUserAuthorization \
  kAccessControl kLog)

shot() { mkdir -p "$artifacts"; import -window root "$artifacts/service_pages_$1.png" || fail "no screenshot"; }
open_sheet() { menu_sheet "$2" "$1"; } # open_sheet KEYS PATTERN: the general sheet's window id

stop_desktop_program() {
  kill -TERM "$program_pid"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not end"
  wait "$program_pid" || true
}

for lang in en ja; do
  if [ "$lang" = en ]; then locale=C.UTF-8; sheet='^Option/General'; else locale=ja_JP.UTF-8; sheet='^ｵﾌﾟｼｮﾝ/一般'; fi
  dir=$work/$lang
  mkdir -p "$dir/www" "$dir/units"
  echo "still serving ($lang)" >"$dir/www/index.txt"
  port=$(free_port)
  [ "$lang" = en ] && en_port=$port
  reg "$dir/hklm.reg" DocumentRoot /ve /t REG_SZ /d "$dir/www"
  reg "$dir/hklm.reg" SVC /v CgiAccount /t REG_SZ /d On
  reg "$dir/hklm.reg" SVC /v Username /t REG_SZ /d no-such-account-here
  export VONDREL_UNIT_DIR=$dir/units
  start_desktop_program "$dir" "$locale" "$port"
  [ -n "$(tray_window)" ] || skip "the program shows no tray icon: it runs headless (built without Qt)"
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

  window=$(open_sheet ctrl+alt+h "$sheet")
  [ -n "$window" ] || fail "$lang: the general sheet did not open"
  sleep 0.5
  to_tab "$appearance_tab"
  sleep 0.5
  shot "${lang}_appearance"
  to_tab $((service_tab - appearance_tab))
  sleep 0.5
  shot "${lang}_service"
  ok "$lang: the Appearance/Index and Service pages are shown"

  # The service switched on, the sheet's OK and the question's OK: the library does not know the
  # account, and the account dialog comes up for it.
  click_page "$window" 20 15
  sleep 0.3
  before=$(visible_windows)
  click_in "$window" -226 -25
  question=$(await_window "$before" ".")
  [ -n "$question" ] || fail "$lang: no question after the sheet's OK"
  sleep 0.3
  shot "${lang}_question"
  before=$(visible_windows)
  xdotool key Return
  dialog=$(await_window "$before" '^Invalid Account Name$')
  [ -n "$dialog" ] || fail "$lang: no account dialog captioned \"Invalid Account Name\""
  sleep 0.3
  shot "${lang}_password_dialog"
  ok "$lang: an unknown account brings up the account dialog captioned \"Invalid Account Name\""
  xdotool key Escape
  await_gone "$dialog"
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  [ "$(curl -s "http://127.0.0.1:$port/index.txt")" = "still serving ($lang)" ] || fail "$lang: the server does not serve after the failed install"
  [ -e "$dir/units/vondrel.service" ] && fail "$lang: the failed install left a unit"
  "$reg_tool" --store "$dir/hklm.reg" query 'HKLM\SOFTWARE\Vondrel\default\SVC\Service' /ve | grep -q Off ||
    fail "$lang: the service switch is not off again"
  ok "$lang: Cancel leaves the service off, no unit, and the server serving"

  if [ "$lang" = en ]; then
    # Another hot key on the Appearance page; after Apply and the restart it opens the tray menu.
    window=$(open_sheet ctrl+alt+h "$sheet")
    [ -n "$window" ] || fail "the general sheet did not open again"
    sleep 0.5
    to_tab "$appearance_tab"
    sleep 0.3
    click_page "$window" 110 68
    sleep 0.2
    xdotool key ctrl+alt+j
    sleep 0.3
    shot en_new_hot_key
    before=$(visible_windows)
    click_in "$window" -226 -25
    question=$(await_window "$before" ".")
    [ -n "$question" ] || fail "no question after the hot key's change"
    xdotool key Return
    await_gone "$window"
    for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
    "$reg_tool" --store "$dir/hklm.reg" query 'HKLM\SOFTWARE\Vondrel\default' /v HotKey | grep -qi '0x0*64a' ||
      fail "the store's HotKey is not 0x64A: $("$reg_tool" --store "$dir/hklm.reg" query 'HKLM\SOFTWARE\Vondrel\default' /v HotKey)"
    window=$(open_sheet ctrl+alt+j "$sheet")
    [ -n "$window" ] || fail "the new hot key did not open the tray menu"
    shot en_sheet_from_new_hot_key
    xdotool key Escape
    await_gone "$window"
    ok "the hot key set on the Appearance page (Ctrl+Alt+J, stored 0x64A) opens the tray menu after Apply"
  fi
  stop_desktop_program
done

# ---- The whole service in English: installed from the page, run, removed from the page ----------
dir=$work/en
port=$en_port
export VONDREL_UNIT_DIR=$dir/units
reg "$dir/hklm.reg" SVC /v Username /t REG_SZ /d nobody
lang=en
start_desktop_program "$dir" C.UTF-8 "$port"
[ -n "$(tray_window)" ] || fail "the desktop copy shows no tray icon"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
window=$(open_sheet ctrl+alt+j '^Option/General')
[ -n "$window" ] || fail "the general sheet did not open for the install"
sleep 0.5
to_tab "$service_tab"
sleep 0.3
click_page "$window" 20 15
before=$(visible_windows)
click_in "$window" -226 -25
question=$(await_window "$before" ".")
[ -n "$question" ] || fail "no question for the install"
sleep 0.3
shot en_install_question
xdotool key Return
for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && { shot en_install_failed; fail "the desktop copy did not end after the install"; }
wait "$program_pid" || true
[ -e "$dir/units/vondrel.service" ] || fail "the install wrote no unit"
grep -qx "ExecStart=\"$(dirname "$program")/vondsvc\" \"nobody\"" "$dir/units/vondrel.service" ||
  fail "the unit does not run vondsvc for nobody: $(cat "$dir/units/vondrel.service")"
systemd-analyze verify "$dir/units/vondrel.service" >"$work/verify.log" 2>&1 ||
  fail "systemd-analyze verify refuses the unit: $(cat "$work/verify.log")"
for _ in $(seq 300); do curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" && break; sleep 0.1; done
[ "$(curl -s "http://127.0.0.1:$port/index.txt")" = "still serving (en)" ] || fail "the installed service does not serve"
service=$(pgrep -x vondsvc -a | awk -v unit="$dir" 'index($0, "nobody") {print $1; exit}')
[ -n "$service" ] || fail "no vondsvc runs after the install"
pids+=("$service")
[ -z "$(tray_window)" ] || fail "the service shows a tray icon"
ok "the page installs the service: the desktop copy ends, the unit (which systemd-analyze verify accepts) is written and the service serves"

# A desktop copy refuses to serve beside the installed service, and removes it from the page.
before=$(visible_windows)
start_desktop_program "$dir" C.UTF-8 "$port"
refusal=""
for _ in $(seq 20); do [ -n "$refusal" ] && break; refusal=$(await_window "$before" '^marlid$'); done
[ -n "$refusal" ] || fail "a desktop copy beside the installed service shows no refusal"
sleep 0.3
shot en_refusal_beside_the_service
xdotool key Return
await_gone "$refusal"
ok "a desktop copy beside the installed service refuses to serve"
window=$(open_sheet ctrl+alt+j '^Option/General')
[ -n "$window" ] || fail "the general sheet did not open for the removal"
sleep 0.5
to_tab "$service_tab"
sleep 0.3
click_page "$window" 20 15
before=$(visible_windows)
click_in "$window" -226 -25
question=$(await_window "$before" ".")
[ -n "$question" ] || fail "no question for the removal"
xdotool key Return
before=$(visible_windows)
relaunch=$(await_window "$before" ".")
for _ in $(seq 100); do [ -n "$relaunch" ] && break; relaunch=$(await_window "$before" "."); done
[ -n "$relaunch" ] || fail "no relaunch question after the removal"
shot en_relaunch_question
xdotool key Escape
for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && fail "the desktop copy did not end after the removal"
wait "$program_pid" || true
for _ in $(seq 50); do kill -0 "$service" 2>/dev/null || break; sleep 0.1; done
kill -0 "$service" 2>/dev/null && fail "vondsvc still runs after the removal"
[ -e "$dir/units/vondrel.service" ] && fail "the removal left the unit"
curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" && fail "the port still answers after the removal"
ok "the page removes the service: vondctl stops it and removes the unit, Cancel of the relaunch ends the copy"
! grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/program.log" ||
  fail "the program's output holds a sanitizer report"
finish
