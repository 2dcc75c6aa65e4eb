#!/usr/bin/env bash
# An administrator's first day, on a copy installed with `cmake --install` to a folder of its own:
# a profile seeded as run.sh seeds it (as root: the web on port 80, the proxies on 8080), the
# README's proxy step run as printed, and the program started from the installed copy serves the
# web, and http:// and ftp:// (a vsftpd on loopback) through the proxy. A profile of an older
# run.sh, whose FTP proxy and tunnel stayed on the web port, starts too and serves ftp:// on the
# web port for ProxyIP, while a switch spelled "yes" is named in the error log. Last, a port that
# another program holds leaves the error-log line that says so, and so does port 80 for a user who
# is not root. All of it in a network namespace
# of its own, so that ports 80 and 8080 are free whatever else runs on the machine.
#
#   tests/e2e/first_day_test.sh [BUILD_DIR [SOURCE_DIR]]
#
# Exits 77 (ctest's skip) without root (vsftpd) or a tool; under CI=true that fails instead.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "${2:-$(dirname "$0")/../..}" && pwd)
name=first_day

if [ -z "${FIRST_DAY_NETNS:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1; then
  exec unshare --net env FIRST_DAY_NETNS=1 bash "$0" "$build" "$source_dir"
fi
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"
[ "$(id -u)" = 0 ] || skip "vsftpd and port 80 need root"
for tool in curl vsftpd unshare ip cmake python3 setpriv; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test)"
done
ip link set lo up || fail "the loopback interface of the test's network namespace does not come up"

# ---- The installed copy ------------------------------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed: $(tail -5 "$work/install.log")"
for file in bin/vondrel bin/vondrel-reg lib/vondrel/vondsvc lib/vondrel/vondctl lib/vondrel/tevrin \
  lib/vondrel/libtorlan.so lib/vondrel/libquelda.so lib/vondrel/libosken.so; do
  [ -e "$prefix/$file" ] || fail "the installed copy has no $file"
done
program=$(readlink -f "$prefix/bin/vondrel")
reg_tool=$prefix/bin/vondrel-reg
[ "$(dirname "$program")" = "$prefix/lib/vondrel" ] || fail "bin/vondrel leads to $program"
ok "cmake --install puts the programs and libraries into $prefix/lib/vondrel, with links in bin"

# ---- A profile seeded as run.sh seeds it, then the README's proxy step --------------------------
chmod 755 "$work"
mkdir -p "$work/www" "$work/ftp/pub" "$work/run" "$work/home"
echo '<h1>first day</h1>' >"$work/www/index.html"
echo "a file over ftp" >"$work/ftp/pub/a.txt"
chmod -R a+rX,go-w "$work/ftp"
export VONDREL_HKLM=$work/hklm.reg VONDREL_RUN=$work/run HOME=$work/home VONDREL_UI=headless
key='HKLM\SOFTWARE\Vondrel\default'
reg=$reg_tool
"$reg" add "$key\\LogPath" /v LogFormat /t REG_DWORD /d 0 /f >/dev/null
"$reg" add "$key\\DocumentRoot" /ve /d "$work/www" /f >/dev/null
"$reg" add "$key\\ServerPort" /ve /d 80 /f >/dev/null
for value in Proxy ProxyFtp ProxySsl; do "$reg" add "$key\\ServerPort" /v "$value" /d 8080 /f >/dev/null; done
"$reg" add "$key\\Proxy\\PassHttp" /ve /d Off /f >/dev/null
"$reg" add "$key\\LogPath" /v Errors /d "$work/errors.log" /f >/dev/null
# The README's proxy step: the first sh block after its heading.
awk '/^### The proxy$/ { inside = 1; next }
     inside && /^```sh$/ { block = 1; next }
     block && /^```$/ { exit }
     block { print }' "$source_dir/README.md" >"$work/proxy_step.sh"
grep -q PassFtp "$work/proxy_step.sh" || fail "the README's proxy step does not switch ftp:// on"
(cd "$work" && reg=$reg key=$key bash -euo pipefail -x "$work/proxy_step.sh") >"$work/commands.log" 2>&1 ||
  fail "a command of the README's proxy step failed: $(tail -3 "$work/commands.log")"
ok "the README's proxy step ran ($(grep -c . "$work/proxy_step.sh") commands)"

. "$(dirname "$0")/ftp_peer.sh"
start_vsftpd "$work/ftp" NO

# Desktop mode without a display, as run.sh starts it, from the installed copy.
start_installed() {
  (cd "$work/home" && exec "$prefix/bin/vondrel") >>"$work/program.log" 2>&1 &
  program_pids[installed]=$!
  for _ in $(seq 600); do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$1/" && return 0
    kill -0 "${program_pids[installed]}" 2>/dev/null || fail "the installed program ended at its start"
    sleep 0.1
  done
  fail "the installed program does not answer on port $1: $(grep 'message box' "$work/program.log" | tail -2)"
}
stop_installed() {
  kill "${program_pids[installed]}" 2>/dev/null || true
  wait "${program_pids[installed]}" 2>/dev/null || true
  unset "program_pids[installed]"
  ! grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/program.log" ||
    fail "the installed program's output holds a sanitizer report"
}
body() { curl -s --max-time 20 "$@"; }

start_installed 80
[ "$(body http://127.0.0.1/)" = '<h1>first day</h1>' ] || fail "port 80 does not serve the document root"
! grep -q "settings read otherwise" "$work/errors.log" ||
  fail "a seeded profile's first start warns: $(grep "settings read otherwise" "$work/errors.log")"
[ "$(body -x http://127.0.0.1:8080 http://127.0.0.1/)" = '<h1>first day</h1>' ] ||
  fail "http:// through the proxy on 8080 answers \"$(body -x http://127.0.0.1:8080 http://127.0.0.1/)\""
[ "$(body -x http://127.0.0.1:8080 "ftp://127.0.0.1:$ftp_port/pub/a.txt")" = "a file over ftp" ] ||
  fail "ftp:// through the proxy answers \"$(body -x http://127.0.0.1:8080 "ftp://127.0.0.1:$ftp_port/pub/a.txt")\""
tunnel=$(curl -s --max-time 10 -o /dev/null -w '%{http_connect}' -p -x http://127.0.0.1:8080 http://127.0.0.1/ || true)
[ "$tunnel" = 403 ] || fail "CONNECT to a port that ConnectPort does not list answers $tunnel"
# Without a write realm and with DAV Off, writes get the 404 texts the README quotes.
put=$(curl -s --max-time 10 -X PUT --data x http://127.0.0.1/new.txt)
case "$put" in *"PUT Method is forbidden for this URL"*) ;; *) fail "a PUT answers \"$put\"" ;; esac
delete=$(curl -s --max-time 10 -w ' %{http_code}' -X DELETE http://127.0.0.1/index.html)
case "$delete" in *"DELETE Method is forbidden for this URL"*404) ;; *) fail "a DELETE answers \"$delete\"" ;; esac
[ -e "$work/www/index.html" ] && [ ! -e "$work/www/new.txt" ] || fail "a write without a write realm changed the tree"
stop_installed
ok "the installed copy serves the web on 80, and http://, ftp:// and CONNECT through 8080; writes get 404"

# ---- An older profile: the FTP proxy and the tunnel stayed on the web port -----------------------
"$reg" add "$key\\ServerPort" /v ProxyFtp /d 80 /f >/dev/null
"$reg" add "$key\\ServerPort" /v ProxySsl /d 80 /f >/dev/null
"$reg" add "$key\\ServerPort" /v SslServer /d yes /f >/dev/null
start_installed 80
for address in 127.0.0.1 127.0.0.2; do
  [ "$(body "http://$address/")" = '<h1>first day</h1>' ] || fail "port 80 on $address does not serve the web"
done
[ "$(body -x http://127.0.0.1:80 "ftp://127.0.0.1:$ftp_port/pub/a.txt")" = "a file over ftp" ] ||
  fail "ftp:// through the web port on ProxyIP answers \"$(body -x http://127.0.0.1:80 "ftp://127.0.0.1:$ftp_port/pub/a.txt")\""
[ "$(body -x http://127.0.0.1:8080 http://127.0.0.2/)" = '<h1>first day</h1>' ] || fail "http:// through 8080 fails"
notes=$(grep -o 'Warning: settings read otherwise than stored: .*' "$work/errors.log" | tr -d '\r')
[ "$notes" = 'Warning: settings read otherwise than stored: ServerPort SslServer "yes" read as Off' ] ||
  fail "the error log does not name the switch spelled \"yes\" alone: $notes"
stop_installed
ok "with ProxyFtp on the web port the start serves ftp:// there for ProxyIP; \"yes\" is named in the error log"

# ---- A port that another program holds -----------------------------------------------------------
"$reg" add "$key\\ServerPort" /v SslServer /d Off /f >/dev/null
python3 -c 'import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 80)); s.listen(1); print("held", flush=True); time.sleep(60)' >"$work/holder.log" 2>&1 &
pids+=("$!")
for _ in $(seq 50); do grep -q held "$work/holder.log" && break; sleep 0.1; done
(cd "$work/home" && exec "$prefix/bin/vondrel") >>"$work/program.log" 2>&1 &
program_pids[installed]=$!
for _ in $(seq 300); do
  grep -q "Could not bind 0.0.0.0 port 80: address already in use" "$work/errors.log" && break
  sleep 0.1
done
grep -q "Could not bind 0.0.0.0 port 80: address already in use" "$work/errors.log" ||
  fail "the error log does not say that port 80 is in use: $(tail -3 "$work/errors.log")"
stop_installed
ok "a port held by another program: the error log says \"address already in use\""

# ---- Port 80 as a user who is not root ----------------------------------------------------------
kill "${pids[-1]}" 2>/dev/null || true
user_dir=$work/user
mkdir -p "$user_dir/run" "$user_dir/home"
cp "$VONDREL_HKLM" "$user_dir/hklm.reg"
"$reg" --store "$user_dir/hklm.reg" add "$key\\LogPath" /v Errors /d "$user_dir/errors.log" /f >/dev/null
chown -R nobody "$user_dir"
setpriv --reuid=nobody --regid=nogroup --clear-groups env VONDREL_HKLM="$user_dir/hklm.reg" \
  VONDREL_RUN="$user_dir/run" HOME="$user_dir/home" "$prefix/bin/vondrel" >>"$work/program.log" 2>&1 &
program_pids[installed]=$!
denied="Could not bind 0.0.0.0 port 80: permission denied: ports below net.ipv4.ip_unprivileged_port_start need root or the CAP_NET_BIND_SERVICE capability"
for _ in $(seq 300); do
  grep -qF "$denied" "$user_dir/errors.log" 2>/dev/null && break
  sleep 0.1
done
grep -qF "$denied" "$user_dir/errors.log" 2>/dev/null ||
  fail "as nobody the error log does not say why port 80 is refused: $(tail -3 "$user_dir/errors.log" 2>/dev/null)"
stop_installed
ok "as a user who is not root, port 80: the error log names the capability it needs"
finish
