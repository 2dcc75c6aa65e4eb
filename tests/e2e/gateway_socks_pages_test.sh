#!/usr/bin/env bash
# The proxy sheet's Gateway and SOCKS pages on the running desktop program under Xvfb with the Qt
# backend: a new SMTP gateway added on the Gateway page (its switch on, a listen port of its own,
# relaying to a loopback SMTP sink, aiosmtpd) and applied makes the restarted server take a mail
# from curl smtp:// on that port to the sink; a new SOCKS user with a password added on the SOCKS
# page (the server switched on, on a port of its own) and applied lets curl --socks5 with that
# user and password fetch from a loopback origin, and refuses a wrong password. In English and in
# Japanese, with screenshots of the filled dialogs and the questions.
#
#   tests/e2e/gateway_socks_pages_test.sh [BUILD_DIR]     BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshots go (default BUILD_DIR/e2e-artifacts)
#
# Skips with exit 77 when a tool is missing or the program shows no tray icon (built without
# Qt); under CI=true each of these fails instead.
set -euo pipefail

build=${1:-build}
name=gateway_socks_pages
. "$(dirname "$0")/program_lib.sh"
. "$(dirname "$0")/proxy_peers.sh"
. "$(dirname "$0")/proxy_sheet_lib.sh"

need "xvfb jwm xdotool x11-utils imagemagick curl python3" Xvfb jwm xdotool xwininfo import curl /usr/bin/python3
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || skip "aiosmtpd is not installed (python3-aiosmtpd)"

start_x_desktop 145
record=$work/record
start_origin "$record"
origin=http://127.0.0.1:$origin_port

# The SMTP sink: every message it takes is printed to its log.
sink_port=$(free_port)
/usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$sink_port" -c aiosmtpd.handlers.Debugging >"$work/sink.log" 2>&1 &
program_pids[sink]=$!
wait_for_port "$sink_port"

# Where the controls are, per mille of the sheet's (or the dialog's) width and height.
smtp_box_x=73 smtp_box_y=122 smtp_add_x=869 smtp_add_y=122
socks_box_x=73 socks_box_y=122 socks_port_x=514 socks_port_y=122 socks_add_x=865 socks_add_y=355
socks_ok_x=556 socks_ok_y=882

shot() { import -window root "$artifacts/gateway_socks_pages_$1.png" || fail "no screenshot"; }
# A gateway that cannot start shows an "Error" box: it is answered too, and the gateway's curl
# check fails.
start_box_captions='marlid|Error'

# Opens the entry dialog titled $4 by a click at ($2, $3) on the sheet $1; prints its id.
open_dialog() {
  local before
  before=$(visible_windows)
  click_at "$1" "$2" "$3"
  await_window "$before" "$4"
}

for lang in en ja; do
  if [ "$lang" = en ]; then locale=C.UTF-8; gateway='^Gateway$'; else locale=ja_JP.UTF-8; gateway='^ｹﾞｰﾄｳｪｲ$'; fi
  dir=$work/$lang
  mkdir -p "$dir"
  tls_port=443
  proxy_store "$dir/hklm.reg"
  # No gateway and no SOCKS user to begin with: the ones added are the only ones.
  reg "$dir/hklm.reg" 'Gateway\SMTP' /v Count /t REG_DWORD /d 0
  reg "$dir/hklm.reg" Socks /v Count /t REG_DWORD /d 0
  gateway_port=$(free_port)
  socks_port=$(free_port)
  PASS_HTTP=On start_desktop_program "$dir" "$locale" "$port"
  answer_start_box
  tray=$(tray_window)
  kill -0 "$program_pid" 2>/dev/null || fail "$lang: the program ended at start"
  [ -n "$tray" ] || skip "the program shows no tray icon: it runs headless (built without Qt)"
  wait_for_port "$proxy_port"

  # ---- A new SMTP gateway -----------------------------------------------------------------------
  window=$(open_sheet)
  [ -n "$window" ] || fail "$lang: the proxy sheet did not open"
  sleep 0.5
  xdotool key ctrl+Tab
  sleep 0.4
  click_at "$window" "$smtp_box_x" "$smtp_box_y"
  dialog=$(open_dialog "$window" "$smtp_add_x" "$smtp_add_y" "$gateway")
  [ -n "$dialog" ] || fail "$lang: Add did not open the gateway dialog"
  sleep 0.3
  # Receive Port, Hostname, Port; the delimiter is off for SMTP.
  xdotool type --delay 20 "$gateway_port"
  xdotool key Tab
  xdotool type --delay 20 "127.0.0.1"
  xdotool key Tab
  xdotool type --delay 20 "$sink_port"
  sleep 0.2
  shot "${lang}_gateway_dialog"
  xdotool key Return
  await_gone "$dialog"
  sleep 0.3
  shot "${lang}_gateway_page"
  apply_sheet "$window" "${lang}_gateway_question"
  grep -q "^\"PortGw0\"=sz:\"$gateway_port\"" "$dir/hklm.reg" || fail "$lang: the store holds no PortGw0 $gateway_port"
  grep -q "^\"Port0\"=sz:\"$sink_port\"" "$dir/hklm.reg" || fail "$lang: the store holds no Port0 $sink_port"
  ok "$lang: the new SMTP gateway is applied and stored"
  wait_for_port "$gateway_port"
  printf 'Subject: through the gateway (%s)\r\n\r\nhello\r\n' "$lang" >"$work/mail.txt"
  curl -s --max-time 20 "smtp://127.0.0.1:$gateway_port" --mail-from a@example.test \
    --mail-rcpt b@example.test -T "$work/mail.txt" || fail "$lang: curl smtp:// through the gateway failed"
  for _ in $(seq 50); do grep -q "through the gateway ($lang)" "$work/sink.log" && break; sleep 0.1; done
  grep -q "through the gateway ($lang)" "$work/sink.log" || fail "$lang: the sink got no mail: $(cat "$work/sink.log")"
  ok "$lang: curl smtp:// on the new gateway's port delivers to the sink"

  # ---- A new SOCKS user -------------------------------------------------------------------------
  window=$(open_sheet)
  [ -n "$window" ] || fail "$lang: the proxy sheet did not open again"
  sleep 0.5
  xdotool key ctrl+shift+Tab ctrl+shift+Tab
  sleep 0.4
  click_at "$window" "$socks_box_x" "$socks_box_y"
  click_at "$window" "$socks_port_x" "$socks_port_y"
  xdotool key ctrl+a
  xdotool type --delay 20 "$socks_port"
  dialog=$(open_dialog "$window" "$socks_add_x" "$socks_add_y" '^SOCKS$')
  [ -n "$dialog" ] || fail "$lang: Add did not open the SOCKS dialog"
  sleep 0.3
  xdotool type --delay 20 "alice"
  xdotool key Tab
  xdotool type --delay 20 "wonder"
  xdotool key Tab
  xdotool type --delay 20 "127.0.0.1"
  sleep 0.2
  shot "${lang}_socks_dialog"
  click_at "$dialog" "$socks_ok_x" "$socks_ok_y"
  await_gone "$dialog"
  sleep 0.3
  shot "${lang}_socks_page"
  apply_sheet "$window" "${lang}_socks_question"
  grep -q '^"alice"=sz:"[./0-9A-Za-z]\{13\}"' "$dir/hklm.reg" || fail "$lang: the store holds no hash for alice"
  ok "$lang: the new SOCKS user is applied and stored with a hash"
  wait_for_port "$socks_port"
  body=$(curl -s --max-time 20 -x "socks5://alice:wonder@127.0.0.1:$socks_port" "$origin/plain") ||
    fail "$lang: curl --socks5 with alice's password failed"
  grep -q 'hello from the origin' <<<"$body" || fail "$lang: through SOCKS: $body"
  if curl -s --max-time 20 -o /dev/null -x "socks5://alice:wrong@127.0.0.1:$socks_port" "$origin/plain"; then
    fail "$lang: a wrong password passed the SOCKS server"
  fi
  ok "$lang: curl --socks5 with the new user's password gets the origin's body; a wrong one is refused"

  end_program
done
finish
