#!/usr/bin/env bash
# The proxy sheet's Proxy and AccessControl pages on the running desktop program under Xvfb with
# the Qt backend, against a loopback origin that records what it receives (recording_origin.py):
# HTTP version 1.0 chosen on the Proxy page and applied (the sheet's OK, the question's OK) makes
# the restarted proxy send HTTP/1.0 request lines with "Via: 1.0 ..."; 127.0.0.1 typed into the
# AccessControl page's Deny list and applied makes curl -x get 403. Every page of the sheet and
# the gateway and SOCKS entry dialogs are photographed in English and in Japanese.
#
#   tests/e2e/proxy_pages_test.sh [BUILD_DIR]     BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshots go (default BUILD_DIR/e2e-artifacts)
#
# Skips with exit 77 when a tool is missing or the program shows no tray icon (built without
# Qt); under CI=true each of these fails instead.
set -euo pipefail

build=${1:-build}
name=proxy_pages
. "$(dirname "$0")/program_lib.sh"
. "$(dirname "$0")/proxy_peers.sh"
. "$(dirname "$0")/proxy_sheet_lib.sh"

need "xvfb jwm xdotool x11-utils imagemagick curl python3" Xvfb jwm xdotool xwininfo import curl /usr/bin/python3

start_x_desktop 140
record=$work/record
start_origin "$record"
origin=http://127.0.0.1:$origin_port

shot() { import -window root "$artifacts/proxy_pages_$1.png" || fail "no screenshot"; }
last_request() { tr -d '\r' <"$(ls "$record"/*.req | tail -1)"; }
# Where the controls are, per mille of the sheet's width and height.
combo_x=869 combo_y=182 deny_x=505 deny_y=405
smtp_add_x=869 smtp_add_y=122 socks_add_x=865 socks_add_y=355

# An entry dialog opened by a click at ($2, $3) on the sheet $1, photographed as $4, cancelled.
photograph_dialog() {
  local before dialog
  before=$(visible_windows)
  click_at "$1" "$2" "$3"
  dialog=$(await_window "$before" "$5")
  [ -n "$dialog" ] || fail "$lang: no dialog titled $5"
  sleep 0.3
  shot "$4"
  xdotool key Escape
  await_gone "$dialog"
}

for lang in en ja; do
  if [ "$lang" = en ]; then locale=C.UTF-8; gateway='^Gateway$'; else locale=ja_JP.UTF-8; gateway='^ｹﾞｰﾄｳｪｲ$'; fi
  dir=$work/$lang
  mkdir -p "$dir"
  rm -rf "$record" && mkdir -p "$record"
  # No tunnel is tried here: CONNECT may reach 443 only.
  tls_port=443
  proxy_store "$dir/hklm.reg"
  reg "$dir/hklm.reg" 'Proxy\Env' /v Pseudonym /t REG_SZ /d "pages.test"
  PASS_HTTP=On start_desktop_program "$dir" "$locale" "$port"
  answer_start_box
  tray=$(tray_window)
  kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended at start"
  [ -n "$tray" ] || skip "the program shows no tray icon: it runs headless (built without Qt)"
  wait_for_port "$proxy_port"
  proxy=http://127.0.0.1:$proxy_port
  curl -s -o /dev/null -x "$proxy" "$origin/plain" || fail "$lang: no answer through the proxy"
  last_request | head -1 | grep -qx 'GET /plain HTTP/1.1' || fail "$lang: before: $(last_request | head -1)"
  last_request | grep -qx 'Via: 1.1 pages.test' || fail "$lang: before: no Via 1.1"

  # ---- Every page, with the entry dialogs of the Gateway and SOCKS pages ----------------------
  window=$(open_sheet)
  [ -n "$window" ] || fail "$lang: the proxy sheet did not open"
  sleep 0.5
  shot "${lang}_proxy"
  xdotool key ctrl+Tab
  sleep 0.4
  shot "${lang}_gateway"
  photograph_dialog "$window" "$smtp_add_x" "$smtp_add_y" "${lang}_gateway_dialog" "$gateway"
  xdotool key ctrl+shift+Tab ctrl+shift+Tab ctrl+shift+Tab
  sleep 0.4
  shot "${lang}_socks"
  photograph_dialog "$window" "$socks_add_x" "$socks_add_y" "${lang}_socks_dialog" '^SOCKS$'
  xdotool key ctrl+Tab
  sleep 0.4
  shot "${lang}_access"
  ok "$lang: the Proxy, Gateway, SOCKS and AccessControl pages and the entry dialogs are shown"

  # ---- HTTP version 1.0 on the Proxy page ------------------------------------------------------
  xdotool key ctrl+Tab
  sleep 0.4
  click_at "$window" "$combo_x" "$combo_y"
  sleep 0.4
  xdotool key Up Return
  sleep 0.3
  shot "${lang}_proxy_version"
  apply_sheet "$window" "${lang}_proxy_question"
  wait_for_port "$proxy_port"
  kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended"
  for _ in $(seq 50); do curl -s -o /dev/null -x "$proxy" "$origin/plain" && break; sleep 0.1; done
  request=$(last_request)
  head -1 <<<"$request" | grep -qx 'GET /plain HTTP/1.0' || fail "$lang: after: $(echo "$request" | head -1)"
  grep -qx 'Via: 1.0 pages.test' <<<"$request" || fail "$lang: after: no Via 1.0: $request"
  grep -q '^"Proxy"=dword:00000064' "$dir/hklm.reg" || fail "$lang: the store holds no HttpVersion Proxy 100"
  ok "$lang: HTTP version 1.0 applied: the origin gets HTTP/1.0 and Via: 1.0 from the restarted proxy"

  # ---- 127.0.0.1 denied on the AccessControl page ----------------------------------------------
  window=$(open_sheet)
  [ -n "$window" ] || fail "$lang: the proxy sheet did not open again"
  sleep 0.5
  xdotool key ctrl+shift+Tab
  sleep 0.4
  click_at "$window" "$deny_x" "$deny_y"
  xdotool type --delay 20 "127.0.0.1"
  sleep 0.3
  shot "${lang}_access_deny"
  apply_sheet "$window" "${lang}_access_question"
  wait_for_port "$proxy_port"
  answer=""
  for _ in $(seq 50); do answer=$(curl -s -i -x "$proxy" "$origin/plain") && break; sleep 0.1; done
  echo "$answer" | head -1 | tr -d '\r' | grep -qx 'HTTP/1.1 403 Forbidden' || fail "$lang: denied: $answer"
  curl -s -o /dev/null "http://127.0.0.1:$port/" || true
  ok "$lang: 127.0.0.1 denied on the AccessControl page: curl -x gets 403 from the restarted proxy"

  end_program
done
finish
