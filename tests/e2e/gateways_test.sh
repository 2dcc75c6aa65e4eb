#!/usr/bin/env bash
# The proxy library's gateways and SOCKS server end to end with real clients and servers on
# loopback: curl smtp:// through the SMTP gateway to an aiosmtpd sink, curl pop3:// through the
# POP3 gateway ("user#host") to a small POP3 server, a telnet:// session through the TELNET
# gateway to a socat echo, curl ftp:// through the FTP gateway from vsftpd (300 kB with the same
# sha256, the passive reply naming the gateway's own port, active mode refused), curl --socks4,
# --socks4a, --socks5 and --socks5-hostname to a loopback web server, a hashed SOCKS user's right
# and wrong password, a headless Chromium through SOCKS 5 (screenshot kept), the logs without
# passwords, and the access rule refusing a denied address.
#
#   tests/e2e/gateways_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#
# Exits 77 (ctest's skip) with a line "SKIP: ..." when a tool is missing; under CI=true, where
# the install step installs every tool, that fails instead.
set -euo pipefail

build=${1:-build}
name=gateways
. "$(dirname "$0")/program_lib.sh"

for tool in curl /usr/bin/python3 socat vsftpd perl sha256sum; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test)"
done
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || skip "python3-aiosmtpd is not installed"
peers=$(dirname "$0")/gateway_peers.py

# ---- The servers behind the gateways --------------------------------------------------------------
smtp_port=$(free_port)
mkdir -p "$work/mail"
/usr/bin/python3 - "$smtp_port" "$work/mail" <<'PY' >"$work/smtpd.log" 2>&1 &
import asyncio, sys
from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
import mailbox
Controller(Mailbox(sys.argv[2] + "/box"), hostname="127.0.0.1", port=int(sys.argv[1])).start()
asyncio.get_event_loop().run_forever()
PY
program_pids[smtpd]=$!
pop3_port=$(free_port)
/usr/bin/python3 "$peers" pop3 "$pop3_port" "$work/pop3.record" &
program_pids[pop3]=$!
echo_port=$(free_port)
socat TCP-LISTEN:"$echo_port",bind=127.0.0.1,reuseaddr,fork EXEC:cat &
program_pids[echo]=$!
web_port=$(free_port)
mkdir -p "$work/web"
echo "hello through socks" >"$work/web/index.txt"
cat >"$work/web/index.html" <<'HTML'
<html><head><title>Through SOCKS</title></head>
<body style="font: 32px sans-serif"><h1>Through the SOCKS server</h1></body></html>
HTML
/usr/bin/python3 "$peers" http "$web_port" "$work/web" &
program_pids[web]=$!
ftp_port=$(free_port)
pasv_port=$(free_port)
mkdir -p "$work/ftp/pub" "$work/ftp-empty"
head -c 300000 /dev/urandom >"$work/ftp/pub/file.bin"
chmod 755 "$work" "$work/ftp" "$work/ftp/pub"
chmod 644 "$work/ftp/pub/file.bin"
cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$ftp_port
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$work/ftp
local_enable=NO
write_enable=NO
pasv_enable=YES
pasv_min_port=$pasv_port
pasv_max_port=$pasv_port
seccomp_sandbox=NO
secure_chroot_dir=$work/ftp-empty
run_as_launching_user=YES
xferlog_enable=NO
vsftpd_log_file=$work/vsftpd.log
CONF
vsftpd "$work/vsftpd.conf" >"$work/vsftpd.out" 2>&1 &
program_pids[vsftpd]=$!
for p in "$smtp_port" "$pop3_port" "$echo_port" "$web_port" "$ftp_port"; do wait_for_port "$p"; done

# ---- The program with every gateway and the SOCKS server ------------------------------------------
store=$work/hklm.reg
port=$(free_port)
smtp_gw=$(free_port) pop3_gw=$(free_port) telnet_gw=$(free_port) ftp_gw=$(free_port) socks_port=$(free_port)
gateway_row() { # gateway_row PROTOCOL INDEX LISTEN HOST PORT DELIMITERS USERS
  reg "$store" "Gateway\\$1" /v "PortGw$2" /t REG_SZ /d "$3"
  reg "$store" "Gateway\\$1" /v "Host$2" /t REG_SZ /d "$4"
  reg "$store" "Gateway\\$1" /v "Port$2" /t REG_SZ /d "$5"
  reg "$store" "Gateway\\$1" /v "Delimiters$2" /t REG_SZ /d "$6"
  reg "$store" "Gateway\\$1" /v "User$2" /t REG_SZ /d "$7"
}
for p in SMTP POP3 FTP TELNET; do reg "$store" "Gateway\\$p" /v Count /t REG_DWORD /d 1; done
gateway_row SMTP 0 "$smtp_gw" 127.0.0.1 "$smtp_port" "" "*"
# The POP3 row's host is none: the client names it.
gateway_row POP3 0 "$pop3_gw" "" "$pop3_port" "#@" "*"
gateway_row FTP 0 "$ftp_gw" "" "$ftp_port" "@" ""
gateway_row TELNET 0 "$telnet_gw" 127.0.0.1 "$echo_port" "" ""
for p in PassSmtp PassPop3 PassGwFtp PassTelnet GatewayLog; do reg "$store" "Proxy\\$p" /ve /t REG_SZ /d On; done
hash=$(perl -e 'print crypt("secret", "ab")')
reg "$store" Socks /v Server /t REG_SZ /d On
reg "$store" Socks /v Port /t REG_SZ /d "$socks_port"
reg "$store" Socks /v Count /t REG_DWORD /d 2
reg "$store" 'Socks\Users' /v '*' /t REG_SZ /d '*'
reg "$store" 'Socks\Users' /v alice /t REG_SZ /d "$hash"
reg "$store" 'Socks\Hosts' /v '*' /t REG_SZ /d '127.0.0.1'
reg "$store" 'Socks\Hosts' /v alice /t REG_SZ /d '127.0.0.1'
reg "$store" LogPath /v Gateway /t REG_SZ /d "$work/p/gateway.log"
reg "$store" LogPath /v Socks /t REG_SZ /d "$work/p/socks.log"
start_program p "$store" "$port"
for p in "$smtp_gw" "$pop3_gw" "$telnet_gw" "$ftp_gw" "$socks_port"; do wait_for_port "$p"; done

# ---- SMTP ----------------------------------------------------------------------------------------
printf 'From: a@example.test\r\nTo: b@example.test\r\nSubject: through the gateway\r\n\r\nhello smtp gateway\r\n' >"$work/msg"
curl -s --max-time 20 "smtp://127.0.0.1:$smtp_gw" --mail-from a@example.test --mail-rcpt b@example.test \
  -T "$work/msg" || fail "curl smtp:// through the gateway failed"
for _ in $(seq 50); do grep -rqs 'hello smtp gateway' "$work/mail" && break; sleep 0.1; done
grep -rqs 'hello smtp gateway' "$work/mail" || fail "the mail did not reach the sink: $(cat "$work/smtpd.log")"
ok "curl smtp:// through the SMTP gateway delivers a mail to the sink"

# ---- POP3 ----------------------------------------------------------------------------------------
list=$(curl -s --max-time 20 -u 'u#127.0.0.1:pw' "pop3://127.0.0.1:$pop3_gw/") || fail "pop3 list: $list"
[ "$(echo "$list" | tr -d '\r')" = "1 $(printf 'From: a@example.test\r\nSubject: gateway test\r\n\r\nthe message through the gateway\r\n' | wc -c)" ] ||
  fail "pop3 list: $list"
message=$(curl -s --max-time 20 -u 'u#127.0.0.1:pw' "pop3://127.0.0.1:$pop3_gw/1") || fail "pop3 retr"
grep -q 'the message through the gateway' <<<"$message" || fail "pop3 retr: $message"
grep -qx $'USER u\r' "$work/pop3.record" || fail "the server saw no USER u: $(cat -A "$work/pop3.record")"
! grep -q '#' "$work/pop3.record" || fail "the host part reached the server"
ok "curl pop3:// through the POP3 gateway (user#host) lists and reads the message"

# ---- TELNET --------------------------------------------------------------------------------------
echoed=$( (printf 'echo through telnet\r\n'; sleep 1) | curl -s --max-time 3 "telnet://127.0.0.1:$telnet_gw" || true)
grep -q 'echo through telnet' <<<"$echoed" || fail "telnet echo: $echoed"
ok "a telnet:// session reaches the echo service"

# ---- FTP -----------------------------------------------------------------------------------------
want=$(sha256sum <"$work/ftp/pub/file.bin")
got=$(curl -s --max-time 30 -u "anonymous@127.0.0.1:x" "ftp://127.0.0.1:$ftp_gw/pub/file.bin" | sha256sum || true)
[ "$want" = "$got" ] || fail "ftp through the gateway: the sha256 differs ($(tail -3 "$work/p/gateway.log"))"
trace=$(curl -v -s --max-time 30 -u "anonymous@127.0.0.1:x" "ftp://127.0.0.1:$ftp_gw/pub/file.bin" -o /dev/null 2>&1 || true)
reply=$(echo "$trace" | grep -E '^< 229 ' | tr -d '\r')
gw_data=$(echo "$reply" | sed -n 's/.*(|||\([0-9]*\)|).*/\1/p')
[ -n "$gw_data" ] && [ "$gw_data" != "$pasv_port" ] || fail "the passive reply names the server's port: $reply"
got=$(curl -s --max-time 30 --disable-epsv -u 'anonymous@127.0.0.1:x' "ftp://127.0.0.1:$ftp_gw/pub/file.bin" | sha256sum || true)
[ "$want" = "$got" ] || fail "ftp PASV through the gateway: the sha256 differs"
ok "curl ftp:// through the FTP gateway gets 300 kB with the same sha256 (EPSV and PASV)"
got=$(/usr/bin/python3 - "$ftp_gw" <<'PY' | sha256sum || true
import ftplib, sys
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", int(sys.argv[1]), timeout=20)
try:
    ftp.sendcmd("FEAT")
except ftplib.error_perm:
    pass  # asked before the login: the gateway has no feature list of its own
ftp.login("anonymous@127.0.0.1", "x")
ftp.retrbinary("RETR pub/file.bin", sys.stdout.buffer.write)
ftp.quit()
PY
)
[ "$want" = "$got" ] || fail "ftplib through the FTP gateway: the sha256 differs"
ok "Python's ftplib logs in through the FTP gateway and gets the file in passive mode"
active=$(curl -v -s --max-time 20 --ftp-port 127.0.0.1 -u 'anonymous@127.0.0.1:x' \
  "ftp://127.0.0.1:$ftp_gw/pub/file.bin" -o /dev/null 2>&1 || true)
grep -q '< 502 Active mode is not available' <<<"$active" || fail "active mode: $active"
ok "active mode is refused with 502"

# ---- SOCKS ---------------------------------------------------------------------------------------
url=http://127.0.0.1:$web_port/index.txt
for option in --socks4 --socks4a --socks5 --socks5-hostname; do
  page=$(curl -s --max-time 20 "$option" "127.0.0.1:$socks_port" "$url") || fail "curl $option failed"
  [ "$page" = "hello through socks" ] || fail "curl $option: $page"
done
page=$(curl -s --max-time 20 --socks5-hostname "127.0.0.1:$socks_port" "http://localhost:$web_port/index.txt")
[ "$page" = "hello through socks" ] || fail "a name through --socks5-hostname: $page"
ok "curl --socks4, --socks4a, --socks5 and --socks5-hostname fetch the page"
page=$(curl -s --max-time 20 -x "socks5h://alice:secret@127.0.0.1:$socks_port" "$url") || fail "alice's password"
[ "$page" = "hello through socks" ] || fail "alice: $page"
status=0
curl -s --max-time 20 -x "socks5h://alice:wrong@127.0.0.1:$socks_port" "$url" >/dev/null || status=$?
[ "$status" = 97 ] || fail "a wrong password: curl exit $status"
status=0
curl -s --max-time 20 --socks4 "127.0.0.1:$socks_port" --proxy-user alice: "$url" >/dev/null || status=$?
[ "$status" != 0 ] || fail "SOCKS 4 as the hashed user got in without a password"
ok "a hashed user's right password works; a wrong one, and SOCKS 4 as that user, are refused"
for log in gateway socks; do
  ! grep -q 'secret\|wrong\|pw' "$work/p/$log.log" || fail "a password in the $log log: $(cat "$work/p/$log.log")"
done
grep -q 'SOCKS5 127.0.0.1 user alice CONNECT 127.0.0.1:' "$work/p/socks.log" || fail "socks log: $(cat "$work/p/socks.log")"
grep -q 'refused: user alice not admitted' "$work/p/socks.log" || fail "socks log: $(cat "$work/p/socks.log")"
grep -q "POP3 127.0.0.1 user u connected to 127.0.0.1:$pop3_port" "$work/p/gateway.log" ||
  fail "gateway log: $(cat "$work/p/gateway.log")"
ok "the SOCKS and gateway logs name users and servers, never a password"

. "$(dirname "$0")/headless_chromium.sh"
find_chromium
set_up_chromium 800,600
socks_flags=(--proxy-server="socks5://127.0.0.1:$socks_port" --proxy-bypass-list="<-loopback>")
dom=$(browse "${socks_flags[@]}" --virtual-time-budget=10000 --dump-dom "http://127.0.0.1:$web_port/index.html") ||
  fail "chromium could not load the page"
grep -q 'Through the SOCKS server' <<<"$dom" || fail "chromium's page: $dom"
mkdir -p "$artifacts"
shot=$artifacts/gateways-socks5-chromium.png
browse "${socks_flags[@]}" --virtual-time-budget=10000 --screenshot="$shot" \
  "http://127.0.0.1:$web_port/index.html" >/dev/null || fail "chromium took no screenshot"
[ -s "$shot" ] || fail "no screenshot at $shot"
grep -q "CONNECT 127.0.0.1:$web_port" "$work/p/socks.log" || fail "Chromium did not come through SOCKS"
ok "headless Chromium loads a page through SOCKS 5 (screenshot in $shot)"
stop_program p

# ---- The access rule -----------------------------------------------------------------------------
reg "$store" 'ProxyACL\2\IP' /ve /t REG_SZ /d "127.0.0.1"
start_program d "$store" "$port"
wait_for_port "$socks_port"
status=0
curl -s --max-time 20 --socks5 "127.0.0.1:$socks_port" "$url" >/dev/null || status=$?
[ "$status" != 0 ] || fail "a denied address got through SOCKS"
status=0
curl -s --max-time 20 "smtp://127.0.0.1:$smtp_gw" --mail-from a@x.test --mail-rcpt b@x.test -T "$work/msg" || status=$?
[ "$status" != 0 ] || fail "a denied address got through the SMTP gateway"
grep -q "SOCKS 127.0.0.1 refused by the access rule" "$work/p/socks.log" || fail "no refusal in the SOCKS log"
grep -q "SMTP 127.0.0.1 refused by the access rule" "$work/p/gateway.log" || fail "no refusal in the gateway log"
ok "a denied address is refused by the SOCKS server and the gateways"
stop_program d
finish
