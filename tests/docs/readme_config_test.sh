#!/usr/bin/env bash
# The README's configuration section, followed word by word. After a first start of the program on
# a profile seeded as run.sh seeds it, the sh blocks of the section run in order, in a clone-like
# folder whose build-run/bin is this build's, against a store and a home folder of their own; then
# the program starts on that store and must serve as the README says (its port, document root,
# logs, gzip, virtual hosts, IP rule, Basic authentication, proxy port), with the values read
# back. Last, the block of "Resetting a profile" must delete the profile. It all runs in a network
# namespace of its own, so the README's ports are free whatever else runs on the machine.
#
#   tests/docs/readme_config_test.sh [BUILD_DIR [SOURCE_DIR]]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "${2:-$(dirname "$0")/../..}" && pwd)
readme=$source_dir/README.md

fail() {
  echo "FAIL: $*"
  for f in commands.log program.log; do
    [ -f "${work:-/nonexistent}/$f" ] && tail -n 25 "$work/$f" | sed "s/^/  $f: /"
  done
  exit 1
}
for tool in curl perl unshare ip; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/install-deps.sh --test installs it)"
done

if [ -z "${README_TEST_NETNS:-}" ]; then
  flags=(--net)
  [ "$(id -u)" -eq 0 ] || flags+=(--map-root-user)
  exec unshare "${flags[@]}" env README_TEST_NETNS=1 bash "$0" "$build" "$source_dir"
fi
ip link set lo up || fail "the loopback interface of the test's network namespace does not come up"

work=$(mktemp -d)
program=""
stop_program() {
  if [ -n "$program" ]; then
    kill -TERM "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=""
  fi
}
trap 'stop_program; rm -rf "$work"' EXIT

export HOME=$work/home VONDREL_HKLM=$work/hklm.reg VONDREL_RUN=$work/run VONDREL_UI=headless
unset XDG_CONFIG_HOME
clone=$work/clone
mkdir -p "$HOME" "$clone/www"
# The clone's build-run is this build, so that its bin and its install rules are this build's.
ln -s "$build" "$clone/build-run"
echo '<h1>www of the clone</h1>' >"$clone/www/index.html"
reg_tool=$build/bin/vondrel-reg
profile='HKLM\SOFTWARE\Vondrel\default'

# Starts the program in the clone's folder and waits until the port accepts connections. A first
# start writes the whole profile, one synced store write per value: on a busy disk that takes a
# while.
start_program() {
  (cd "$clone" && exec "$build/bin/vondrel") >>"$work/program.log" 2>&1 &
  program=$!
  for _ in $(seq 600); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    kill -0 "$program" 2>/dev/null || fail "the program ended at its start"
    sleep 0.1
  done
  fail "the program does not listen on port $1"
}

# The profile as run.sh leaves it after its first start (as another user than root, port 8080).
"$reg_tool" add "$profile\\LogPath" /v LogFormat /t REG_DWORD /d 0 /f >/dev/null
"$reg_tool" add "$profile\\DocumentRoot" /ve /d "$clone/www" /f >/dev/null
"$reg_tool" add "$profile\\ServerPort" /ve /d 8080 /f >/dev/null
for name in Proxy ProxyFtp ProxySsl; do
  "$reg_tool" add "$profile\\ServerPort" /v "$name" /d 8080 /f >/dev/null
done
"$reg_tool" add "$profile\\Proxy\\PassHttp" /ve /d Off /f >/dev/null
start_program 8080
stop_program

# The sh blocks of a README section ("## title" up to the next "## "), at most `limit` of them.
blocks() {
  awk -v title="## $1" -v limit="${2:-1000}" '
    /^## / { inside = ($0 == title); next }
    inside && !block && /^```sh$/ { block = 1; if (++count > limit) exit; next }
    block && /^```$/ { block = 0; next }
    block { print }
  ' "$readme"
}
passed=0
ok() {
  echo "ok: $*"
  passed=$((passed + 1))
}

# 1. The configuration section's commands, each echoed into the log before it runs.
blocks Configuration >"$work/configuration.sh"
commands=$(grep -c . "$work/configuration.sh" || true)
[ "$commands" -ge 20 ] || fail "the README's configuration section has only $commands command lines"
(cd "$clone" && bash -euo pipefail -x "$work/configuration.sh") >"$work/commands.log" 2>&1 ||
  fail "a command of the README's configuration section failed"
ok "the configuration section's $commands command lines ran"

# 2. The program starts on the changed profile, on the port of its virtual hosts.
start_program 8081
value() {
  local name=(/ve)
  [ $# -lt 2 ] || name=(/v "$2")
  "$reg_tool" query "$profile\\$1" "${name[@]}" 2>/dev/null | sed -n 's/^    .*    REG_[A-Z]*    //p'
}
expect_value() {
  local got
  got=$(value "${@:1:$#-1}")
  [ "$got" = "${!#}" ] || fail "$1 ${2:-(own)} reads \"$got\", not \"${!#}\""
}
expect_value ServerPort 8081
expect_value DocumentRoot "$HOME/site"
expect_value LogPath Common "$HOME/vondrel-logs/access.log"
expect_value LogPath Errors "$HOME/vondrel-logs/errors.log"
expect_value ContentNegotiation GZipEncoding On
expect_value Aliases /cgi-bin "$HOME/cgi-bin"
expect_value VirtualHost UseVirtualHost On
expect_value 'VirtualHost\0' Port 0x1f91
expect_value 'VirtualHost\1' DocRoot "$HOME/site"
expect_value ACL On
expect_value ACL IPACL On
expect_value 'ACL\IP\1' AllowIP '127.0.0.1, 192.168.0.0/16'
expect_value 'ACL\Passwd' 0 "alice:$(perl -e 'print crypt("secret","ab")')"
expect_value 'ACL\HTPasswd' 0 ' Members:/private:alice'
expect_value ServerPort ProxyServer On
expect_value 'Proxy\PassHttp' On
expect_value 'Proxy\PassFtp' On
expect_value 'Proxy\PassSecurity' On
for name in Proxy ProxyFtp ProxySsl; do expect_value ServerPort "$name" 8080; done
ok "the values read back after the start"

body() { curl -s --max-time 10 "$@"; }
status() { curl -s -o /dev/null --max-time 10 -w '%{http_code}' "$@"; }
[ "$(body http://localhost:8081/)" = '<h1>My site</h1>' ] ||
  fail "http://localhost:8081/ answers \"$(body http://localhost:8081/)\", not the new document root's page"
[ "$(body 'http://localhost:8081/cgi-bin/hi.sh?you')" = 'Hello from you' ] ||
  fail "the README's CGI script answers \"$(body 'http://localhost:8081/cgi-bin/hi.sh?you')\""
[ "$(body -H 'Host: other.example' http://localhost:8081/)" = '<h1>Other site</h1>' ] ||
  fail "the Host other.example gets \"$(body -H 'Host: other.example' http://localhost:8081/)\""
ok "port 8081 serves ~/site with the README's CGI script, and ~/other-site for the Host other.example"

listing=$(body http://localhost:8081/files/)
case "$listing" in *'HREF="a.txt"'*) ;; *) fail "http://localhost:8081/files/ lists no a.txt: $listing" ;; esac
case "$listing" in *www_browsable*) fail "the listing shows the marker file" ;; esac
ok "the folder with the marker file is listed"

encoding=$(curl -s -o /dev/null -D - -H 'Accept-Encoding: gzip' --max-time 10 http://localhost:8081/notes.txt |
  tr -d '\r' | sed -n 's/^Content-Encoding: //ip')
[ "$encoding" = gzip ] || fail "with GZipEncoding On the page comes with Content-Encoding \"$encoding\""
[ "$(body --compressed http://localhost:8081/notes.txt)" = 'Notes of my site.' ] || fail "the gzip-encoded page does not decode"
ok "the page goes out gzip-encoded"

[ "$(status http://localhost:8081/private/)" = 401 ] || fail "/private/ without a password answers $(status http://localhost:8081/private/)"
[ "$(status -u alice:wrong http://localhost:8081/private/)" = 401 ] || fail "/private/ with a wrong password is not refused"
[ "$(body -u alice:secret http://localhost:8081/private/)" = '<h1>Members only</h1>' ] ||
  fail "/private/ with alice's password answers \"$(body -u alice:secret http://localhost:8081/private/)\""
[ "$(status --interface 127.0.0.2 -u alice:secret http://127.0.0.1:8081/private/)" = 403 ] ||
  fail "/private/ from 127.0.0.2, which the IP rule does not admit, is not refused with 403"
[ "$(status --interface 127.0.0.2 http://127.0.0.1:8081/)" = 200 ] || fail "/ from 127.0.0.2 is refused"
ok "/private/ wants alice's password, and only from the addresses the IP rule admits"

# The realm Members admits alice but not to write; with DAV On the WebDAV library refuses.
[ "$(status -u alice:secret -X PUT --data x http://localhost:8081/private/new.txt)" = 403 ] ||
  fail "a PUT without a write realm is not refused with 403"
[ ! -e "$HOME/site/private/new.txt" ] || fail "a PUT without a write realm wrote the file"
ok "a PUT without a write realm is refused with 403"

grep -q 'GET /private/ HTTP/1.1" 200' "$HOME/vondrel-logs/access.log" 2>/dev/null ||
  fail "the access log in ~/vondrel-logs holds no line of the request for /private/"
grep -q 'Ready' "$HOME/vondrel-logs/errors.log" 2>/dev/null || fail "the error log in ~/vondrel-logs holds no start"
ok "the logs go to ~/vondrel-logs"

# The proxy forwards to the README's own site on loopback.
proxied=$(curl -s --max-time 10 -o /dev/null -w '%{http_code}' -x http://127.0.0.1:8080 http://127.0.0.1:8081/ || true)
[ "$proxied" = 200 ] || fail "the proxy port answers $proxied for the site on port 8081"
! grep -qF "Can't find Use/MakeCacheFile in TORLAN.DLL" "$work/program.log" ||
  fail "the start with the proxy on shows the box \"Can't find Use/MakeCacheFile in TORLAN.DLL\""
ok "the proxy port answers, and the start shows no box about the cache"

# ftp:// goes to the FTP proxy on the same port: with no FTP server there, the proxy itself
# answers (an HTTP status, not a dropped connection).
ftp_status=$(curl -s --max-time 20 -o /dev/null -w '%{http_code}' -x http://127.0.0.1:8080 ftp://127.0.0.1:1/ || true)
case "$ftp_status" in [45]??) ;; *) fail "the proxy port answers $ftp_status for an ftp:// URL" ;; esac
# CONNECT to a port that ConnectPort does not list is refused by the tunnel, not by the web side.
tunnel=$(curl -s --max-time 10 -o /dev/null -w '%{http_connect}' -p -x http://127.0.0.1:8080 \
  http://127.0.0.1:8081/ || true)
[ "$tunnel" != 000 ] || fail "the proxy port does not answer CONNECT"
ok "the proxy port answers ftp:// ($ftp_status) and CONNECT ($tunnel)"
stop_program

# 3. The installed copy, into a folder of the test's own in place of the README's.
blocks 'An installed copy' | sed "s|^prefix=/opt/vondrel$|prefix=$work/opt|" >"$work/install.sh"
grep -q "^prefix=$work/opt$" "$work/install.sh" || fail "the README's install block sets no prefix=/opt/vondrel"
(cd "$clone" && bash -euo pipefail -x "$work/install.sh") >>"$work/commands.log" 2>&1 ||
  fail "a command of the README's install block failed"
for file in bin/vondrel bin/vondrel-reg lib/vondrel/vondrel lib/vondrel/vondsvc lib/vondrel/vondctl \
  lib/vondrel/tevrin lib/vondrel/libtorlan.so lib/vondrel/libquelda.so lib/vondrel/libosken.so; do
  [ -e "$work/opt/$file" ] || fail "the installed copy has no $file"
done
ok "the README's install block gives a copy with its programs and libraries in one folder"

# 4. Resetting: the configuration section's first block sets the names, then the reset's runs.
{
  blocks Configuration 1
  blocks 'Resetting a profile'
} >"$work/reset.sh"
(cd "$clone" && bash -euo pipefail -x "$work/reset.sh") >>"$work/commands.log" 2>&1 ||
  fail "the README's reset command failed"
! "$reg_tool" query "$profile" >/dev/null 2>&1 || fail "the profile is still there after the README's reset"
ok "the reset deletes the profile"

echo "readme_config: $passed passed, 0 failed"
