#!/usr/bin/env bash
# The General and Virtual Host pages of the running desktop program under Xvfb with the Qt
# backend. Single host: the port changed on the General page and applied (sheet's OK, then the
# question's OK), after which the same program answers curl on the new port and no longer on the
# old one. Virtual hosts on: a host added in the Virtual Host page's dialog and applied, after which
# curl with its Host header gets that host's document root, and the first host still answers for
# its own name; then an alias added to a host on the Aliases page serves at once, for that host
# only. Each page and dialog is photographed in English and in Japanese.
#
#   tests/e2e/general_vhost_pages_test.sh [BUILD_DIR]     BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshots go (default BUILD_DIR/e2e-artifacts)
#
# Skips with exit 77 when a tool is missing or the program shows no tray icon (built without
# Qt); under CI=true each of these fails instead.
set -euo pipefail

build=${1:-build}
name=general_vhost_pages
# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

need "xvfb jwm xdotool x11-utils imagemagick curl" Xvfb jwm xdotool xwininfo import curl
find_program
start_x_desktop_session 140

shot() { import -window root "$artifacts/${name}_$1.png" || fail "no screenshot"; }
code() { curl -s -o /dev/null -w '%{http_code}' "$@" || true; }

# Starts the program in $1 (a folder with hklm.reg seeded) for locale $2 and port $3; waits for
# its tray icon and its answer on the port.
run_program() {
  start_desktop_program "$1" "$2" "$3"
  [ -n "$(tray_window)" ] || { kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended at start";
    skip "the program shows no tray icon: it runs headless (built without Qt)"; }
  for _ in $(seq 50); do [ "$(code "http://127.0.0.1:$3/")" != 000 ] && break; sleep 0.1; done
}
# Opens the general sheet with the hot key and its menu; echoes the sheet's window.
open_sheet() { menu_sheet "$sheet"; }
# Presses the sheet $1's OK and answers the question with OK.
apply_sheet() {
  local before question
  before=$(visible_windows)
  click_in "$1" -226 -25
  question=$(await_window "$before" ".")
  [ -n "$question" ] || fail "$lang: no question after the sheet's OK"
  sleep 0.3
  shot "${lang}_$2_question"
  xdotool key Return
  await_gone "$1"
}
stop_program() {
  kill -TERM "$program_pid"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "$lang: the program did not end"
  wait "$program_pid" || true
}

for lang in en ja; do
  if [ "$lang" = en ]; then locale=C.UTF-8; sheet='^Option/General'; exe='^CGI Execute Program$'; vhost='^VirtualHost$'
    alias='^Alias$'
  else locale=ja_JP.UTF-8; sheet='^ｵﾌﾟｼｮﾝ/一般'; exe='^CGI 実行プログラム$'; vhost='^仮想ホスト$'; alias='^エイリアス$'; fi

  # --- Single host: the port.
  dir="$work/$lang-port"
  mkdir -p "$dir/www"
  echo "main ($lang)" >"$dir/www/index.html"
  port=$(free_port)
  reg "$dir/hklm.reg" DocumentRoot /ve /t REG_SZ /d "$dir/www"
  run_program "$dir" "$locale" "$port"
  window=$(open_sheet)
  [ -n "$window" ] || fail "$lang: the general sheet did not open"
  sleep 0.5
  shot "${lang}_general_page"
  ok "$lang: the general sheet opens on the General page"

  # The associations' Add: its dialog, photographed and cancelled.
  before=$(visible_windows)
  click_page "$window" 223 137
  entry=$(await_window "$before" "$exe")
  [ -n "$entry" ] || fail "$lang: Add did not open the association dialog"
  sleep 0.3
  shot "${lang}_exe_dialog"
  xdotool key Escape
  await_gone "$entry"
  ok "$lang: the association dialog opens and closes"

  new_port=$(free_port)
  click_page "$window" 180 24
  xdotool key ctrl+a
  xdotool type --delay 20 "$new_port"
  sleep 0.2
  apply_sheet "$window" port
  for _ in $(seq 50); do [ "$(code "http://127.0.0.1:$new_port/")" = 200 ] && break; sleep 0.1; done
  body=$(curl -s "http://127.0.0.1:$new_port/")
  [ "$body" = "main ($lang)" ] || fail "$lang: the new port $new_port answered \"$body\""
  [ "$(code --max-time 2 "http://127.0.0.1:$port/")" = 000 ] || fail "$lang: the old port $port still answers"
  kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended"
  ok "$lang: after the port change the same program answers on $new_port, not on $port"
  stop_program
  grep -q "^@=sz:\"$new_port\"" "$dir/hklm.reg" || fail "$lang: the store does not hold port $new_port"

  # --- Virtual hosts: a new host.
  dir="$work/$lang-vhost"
  mkdir -p "$dir/a" "$dir/b"
  echo "host a ($lang)" >"$dir/a/index.html"
  echo "host b ($lang)" >"$dir/b/index.html"
  port=$(free_port)
  reg "$dir/hklm.reg" DocumentRoot /ve /t REG_SZ /d "$dir/a"
  reg "$dir/hklm.reg" VirtualHost /v UseVirtualHost /t REG_SZ /d On
  reg "$dir/hklm.reg" VirtualHost /v Count /t REG_DWORD /d 1
  reg "$dir/hklm.reg" 'VirtualHost\0' /v Name /t REG_SZ /d a.test
  reg "$dir/hklm.reg" 'VirtualHost\0' /v IPAddr /t REG_SZ /d '*.*.*.*'
  reg "$dir/hklm.reg" 'VirtualHost\0' /v Port /t REG_DWORD /d "$port"
  reg "$dir/hklm.reg" 'VirtualHost\0' /v DocRoot /t REG_SZ /d "$dir/a"
  reg "$dir/hklm.reg" 'VirtualHost\0' /v Valid /t REG_SZ /d On
  run_program "$dir" "$locale" "$port"
  [ "$(curl -s -H 'Host: a.test' "http://127.0.0.1:$port/")" = "host a ($lang)" ] || fail "$lang: host a does not answer"
  window=$(open_sheet)
  [ -n "$window" ] || fail "$lang: the general sheet did not open"
  sleep 0.5
  shot "${lang}_general_page_vhosts"
  xdotool key ctrl+Tab
  sleep 0.3
  shot "${lang}_aliases_page_vhosts"
  to_tab $(($(pages_before kGeneral kAliases kAppearance kFileTypes kNegotiation kUserAuthorization \
    kAccessControl kLog) - 1))
  sleep 0.3
  shot "${lang}_vhost_page"
  ok "$lang: the sheet shows the General, Aliases and Virtual Host pages"

  before=$(visible_windows)
  click_page "$window" 222 25
  entry=$(await_window "$before" "$vhost")
  [ -n "$entry" ] || fail "$lang: Add did not open the host dialog"
  sleep 0.3
  xdotool type --delay 20 "b.test"
  xdotool key Tab
  xdotool type --delay 20 '*.*.*.*'
  xdotool key Tab
  xdotool type --delay 20 "$port"
  xdotool key Tab
  xdotool type --delay 20 "$dir/b"
  sleep 0.2
  shot "${lang}_vhost_dialog"
  xdotool key Return
  await_gone "$entry"
  sleep 0.3
  shot "${lang}_vhost_page_with_host"
  apply_sheet "$window" vhost
  for _ in $(seq 50); do [ "$(code -H 'Host: b.test' "http://127.0.0.1:$port/")" = 200 ] && break; sleep 0.1; done
  body=$(curl -s -H 'Host: b.test' "http://127.0.0.1:$port/")
  [ "$body" = "host b ($lang)" ] || fail "$lang: curl with Host: b.test got \"$body\""
  body=$(curl -s -H 'Host: a.test' "http://127.0.0.1:$port/")
  [ "$body" = "host a ($lang)" ] || fail "$lang: curl with Host: a.test got \"$body\""
  kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended"
  ok "$lang: after the new host curl gets its document root by its Host header"

  # An alias of the host the Aliases page shows (the last of the list: a, below the new row),
  # applied while the server runs.
  mkdir -p "$dir/extra"
  echo "a's alias ($lang)" >"$dir/extra/note.txt"
  [ "$(code -H 'Host: a.test' "http://127.0.0.1:$port/extra/note.txt")" = 404 ] ||
    fail "$lang: /extra/note.txt answered before the alias exists"
  window=$(open_sheet)
  [ -n "$window" ] || fail "$lang: the general sheet did not open again"
  sleep 0.5
  xdotool key ctrl+Tab
  sleep 0.3
  before=$(visible_windows)
  click_page "$window" 222 103
  entry=$(await_window "$before" "$alias")
  [ -n "$entry" ] || fail "$lang: Add did not open the alias dialog"
  sleep 0.3
  xdotool type --delay 20 "/extra"
  xdotool key Tab
  xdotool type --delay 20 "$dir/extra"
  xdotool key Return
  await_gone "$entry"
  sleep 0.3
  shot "${lang}_aliases_page_host_alias"
  apply_sheet "$window" host_alias
  body=$(curl -s -H 'Host: a.test' "http://127.0.0.1:$port/extra/note.txt")
  [ "$body" = "a's alias ($lang)" ] || fail "$lang: curl with Host: a.test got \"$body\" through the new alias"
  [ "$(code -H 'Host: b.test' "http://127.0.0.1:$port/extra/note.txt")" = 404 ] ||
    fail "$lang: host b got host a's alias"
  ok "$lang: a host's new alias serves at once, for that host only"
  stop_program
  grep -q '^"Name"=sz:"b.test"' "$dir/hklm.reg" || fail "$lang: the store does not hold host b.test"
  grep -q '^" /extra"=sz:' "$dir/hklm.reg" || fail "$lang: the store does not hold host a's alias"
  ok "$lang: the store holds the new host and the host's alias"
done
finish
