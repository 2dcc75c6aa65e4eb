#!/usr/bin/env bash
# ftp:// through the proxy end to end: curl asks the program, which goes to a vsftpd of its own on
# loopback (anonymous and a local user): a file whole (sha256), a folder's listing and its links
# followed (names with blanks, '&' and '<' escaped and %-encoded), the redirect of a folder named
# without its '/', user and password in the URL, a bad login (401 with its challenge), a missing
# file (404), a HEAD, a user name carrying a line end refused before it reaches the FTP server, the
# password written as "*" in the proxy log and nowhere else, the listing of a Japanese client in
# Shift_JIS, and an ftp:// request through a parent proxy (squid) with the http rules.
#
#   tests/e2e/proxy_ftp_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#
# Exits 77 (ctest's skip) when curl, vsftpd or squid is missing, or without root (the local FTP
# user is made for the test and removed after it); under CI=true that fails instead.
set -euo pipefail

build=${1:-build}
name=proxy_ftp
. "$(dirname "$0")/program_lib.sh"

for tool in curl sha256sum vsftpd useradd; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test)"
done
[ "$(id -u)" = 0 ] || skip "the test makes a local FTP user and needs root"

# The FTP trees: readable by the FTP users, writable by nobody but root.
chmod 755 "$work"
anon=$work/ftp/anon
home=$work/ftp/home
mkdir -p "$anon/pub/sub" "$anon/pub/odd <dir>&" "$home"
head -c 300000 /dev/urandom >"$anon/pub/data.bin"
echo "hello over ftp" >"$anon/pub/hello.txt"
echo "in the odd folder" >"$anon/pub/odd <dir>&/inner.txt"
echo "a & b" >"$anon/pub/a b&c.txt"
echo "the user's own file" >"$home/mine.txt"
chmod -R a+rX,go-w "$work/ftp"

ftp_user=vftp$$
ftp_secret=Se-cret$$
useradd -M -d "$home" -s /bin/sh "$ftp_user"
echo "$ftp_user:$ftp_secret" | chpasswd
trap 'userdel "$ftp_user" 2>/dev/null || true; end_sandbox' EXIT

. "$(dirname "$0")/proxy_peers.sh"
. "$(dirname "$0")/ftp_peer.sh"
start_vsftpd "$anon" YES

store=$work/hklm.reg
ftp_proxy_store "$store"
reg "$store" LogPath /v Proxy /t REG_SZ /d "$work/p/proxy.log"
start_program p "$store" "$port"
ftp=ftp://127.0.0.1:$ftp_port

# ---- A file, a HEAD ------------------------------------------------------------------------------
want=$(sha256sum <"$anon/pub/data.bin")
got=$(curl -s --max-time 30 -x "$proxy" "$ftp/pub/data.bin" | sha256sum)
[ "$want" = "$got" ] || fail "the file differs"
head=$(curl -s -i --max-time 30 -x "$proxy" "$ftp/pub/data.bin" -o /dev/null -D - | tr -d '\r')
grep -qx 'HTTP/1.0 200 OK' <<<"$head" || fail "status: $head"
grep -qx 'Content-Length: 300000' <<<"$head" || fail "length: $head"
grep -qx 'Server: VondrelWeb/1.42m' <<<"$head" || fail "the header text: $head"
grep -q '^Last-Modified: ' <<<"$head" || fail "no Last-Modified: $head"
ok "a file arrives whole, with its length, its time and the server's header text"
head=$(curl -s -I --max-time 30 -x "$proxy" "$ftp/pub/hello.txt" | tr -d '\r')
grep -qx 'Content-Type: text/plain' <<<"$head" || fail "HEAD: $head"
grep -qx 'Content-Length: 15' <<<"$head" || fail "HEAD length: $head"
ok "a HEAD gets the header alone"

# ---- Listings, links, the folder redirect -----------------------------------------------------
page=$(curl -s --max-time 30 -x "$proxy" "$ftp/pub/")
grep -q "<TITLE>Index of ftp://127.0.0.1:$ftp_port/pub/</TITLE>" <<<"$page" || fail "title: $page"
grep -q '<A HREF="hello.txt">hello.txt</A>' <<<"$page" || fail "file link: $page"
grep -q '<A HREF="sub/">sub/</A>' <<<"$page" || fail "folder link: $page"
grep -q '<A HREF="a%20b%26c.txt">a b&amp;c.txt</A>' <<<"$page" || fail "escaped link: $page"
grep -q '<A HREF="odd%20%3Cdir%3E%26/">odd &lt;dir&gt;&amp;/</A>' <<<"$page" || fail "escaped folder: $page"
grep -q '<A HREF="../">Parent Directory</A>' <<<"$page" || fail "parent: $page"
! grep -q '<dir>' <<<"$page" || fail "a name went out unescaped: $page"
ok "a listing shows every name escaped, its link %-encoded"
# The links as a browser follows them: relative to the listing's URL.
[ "$(curl -s --max-time 30 -x "$proxy" "$ftp/pub/a%20b%26c.txt")" = "a & b" ] || fail "escaped link"
[ "$(curl -s --max-time 30 -x "$proxy" "$ftp/pub/odd%20%3Cdir%3E%26/inner.txt")" = "in the odd folder" ] ||
  fail "the file in the odd folder"
curl -s --max-time 30 -x "$proxy" "$ftp/pub/odd%20%3Cdir%3E%26/" | grep -q '<A HREF="inner.txt">' ||
  fail "the odd folder's listing"
ok "the listing's links lead to the files and folders"
answer=$(curl -s -i --max-time 30 -x "$proxy" "$ftp/pub/sub" | tr -d '\r')
head -1 <<<"$answer" | grep -qx 'HTTP/1.0 302 Found' || fail "redirect: $answer"
grep -qx "Location: $ftp/pub/sub/" <<<"$answer" || fail "Location: $answer"
curl -s -L --max-time 30 -x "$proxy" "$ftp/pub/sub" | grep -q "Index of $ftp/pub/sub/" ||
  fail "the redirect followed"
ok "a folder named without '/' redirects to its listing"
grep -q "\"GET $ftp/pub/sub HTTP/1.1\" 302 [0-9]*\$" "$work/p/proxy.log" ||
  fail "the redirect's log line: $(cat "$work/p/proxy.log")"
grep -q "\"GET $ftp/pub/data.bin HTTP/1.1\" 200 [0-9]*\$" "$work/p/proxy.log" || fail "log line"
ok "the proxy log has the 200 and 302 lines"

# ---- Errors ------------------------------------------------------------------------------------
answer=$(curl -s -i --max-time 30 -x "$proxy" "$ftp/pub/missing.txt" | tr -d '\r')
head -1 <<<"$answer" | grep -qx 'HTTP/1.0 404 Not Found' || fail "missing: $answer"
ok "a missing file gets 404"

# ---- A local user ------------------------------------------------------------------------------
userinfo="$ftp_user:$ftp_secret"
[ "$(curl -s --max-time 30 -x "$proxy" "ftp://$userinfo@127.0.0.1:$ftp_port/mine.txt")" = "the user's own file" ] ||
  fail "user and password in the URL"
[ "$(curl -s --max-time 30 -x "$proxy" -u "$userinfo" "$ftp/mine.txt")" = "the user's own file" ] ||
  fail "user and password by Basic authorization"
curl -s --max-time 30 -x "$proxy" "ftp://$userinfo@127.0.0.1:$ftp_port/" | grep -q '<A HREF="mine.txt">' ||
  fail "the user's listing"
ok "a local user logs in with the URL's user information or Basic authorization"
answer=$(curl -s -i --max-time 30 -x "$proxy" "ftp://$ftp_user:wrong@127.0.0.1:$ftp_port/mine.txt" | tr -d '\r')
head -1 <<<"$answer" | grep -qx 'HTTP/1.0 401 Unauthorized' || fail "bad login: $answer"
grep -q '^WWW-Authenticate: Basic realm="FTP 127.0.0.1"' <<<"$answer" || fail "challenge: $answer"
! grep -q wrong <<<"$answer" || fail "the password shown: $answer"
ok "a bad login gets 401 with a challenge, without the password in the page"
grep -q "\"GET ftp://$ftp_user:\\*@127.0.0.1:$ftp_port/mine.txt HTTP/1.1\" 200 " "$work/p/proxy.log" ||
  fail "the password in the log line: $(grep mine "$work/p/proxy.log")"
! grep -rqs -e "$ftp_secret" -e ':wrong@' "$work/p"/*.log || fail "a password in a log"
ok "the proxy log writes the URL's password as *, and no log holds it"
# curl will not send such a URL: the request goes out by hand.
exec 3<>"/dev/tcp/127.0.0.1/$proxy_port"
printf 'GET ftp://a%%0D%%0ASTAT:p@127.0.0.1:%s/mine.txt HTTP/1.0\r\n\r\n' "$ftp_port" >&3
line=$(head -1 <&3 | tr -d '\r')
exec 3<&-
[ "$line" = 'HTTP/1.0 400 Bad Request' ] || fail "a line end in the user: $line"
! grep -q 'STAT' "$work/vsftpd.log" || fail "a command reached the FTP server"
ok "a user name with a line end is refused before the FTP server sees it"

# ---- Refusals of the proxy ------------------------------------------------------------------------
dead=$(free_port)
answer=$(curl -s -i --max-time 30 -x "$proxy" "ftp://127.0.0.1:$dead/x")
grep -q "Can't make connection with the requested server" <<<"$answer" || fail "dead server: $answer"
answer=$(curl -s -i --max-time 30 -x "$proxy" "ftp://no-such-host.invalid/x")
grep -q "Can't find the DNS entry" <<<"$answer" || fail "unknown host: $answer"
ok "an FTP server nobody listens on and a host without a name get the 500 pages"
stop_program p

# ---- A Japanese client -------------------------------------------------------------------------
reg "$store" 'Language\English' /ve /t REG_SZ /d Off
start_program j "$store" "$port"
curl -s --max-time 30 -x "$proxy" -H 'Accept-Language: ja' -D "$work/ja.head" -o "$work/ja.html" "$ftp/pub/"
grep -qi '^Content-Type: text/html; charset=Shift_JIS' "$work/ja.head" || fail "type: $(cat "$work/ja.head")"
# "の一覧" in Shift_JIS after the folder's URL.
grep -q "$ftp/pub/ $(printf '\x82\xcc\x88\xea\x97\x97')" "$work/ja.html" || fail "title: $(head -3 "$work/ja.html")"
grep -q '<A HREF="hello.txt">hello.txt</A>' "$work/ja.html" || fail "links: $(cat "$work/ja.html")"
ok "a Japanese client gets the listing in Shift_JIS"
stop_program j
reg "$store" 'Language\English' /ve /t REG_SZ /d On

# ---- Through a parent proxy --------------------------------------------------------------------
if command -v squid >/dev/null 2>&1; then
  parent_port=$(free_port)
  mkdir -p "$work/squid"
  chmod 777 "$work/squid"
  cat >"$work/squid.conf" <<CONF
http_port 127.0.0.1:$parent_port
http_access allow all
cache deny all
cache_dir null /tmp
pid_filename $work/squid/squid.pid
access_log stdio:$work/squid/access.log
cache_log $work/squid/cache.log
cache_store_log none
coredump_dir $work/squid
via on
visible_hostname parent.test
ftp_passive on
ftp_epsv_all off
shutdown_lifetime 1 seconds
CONF
  squid -N -f "$work/squid.conf" >"$work/squid/out.log" 2>&1 &
  program_pids[squid]=$!
  wait_for_port "$parent_port"
  reg "$store" 'Proxy\ExternalProxy' /ve /t REG_SZ /d On
  reg "$store" Servers /v ExtFtpProxy /t REG_SZ /d 127.0.0.1
  reg "$store" ProxyPort /v Ftp /t REG_SZ /d "$parent_port"
  reg "$store" Servers /v NoProxy /t REG_SZ /d "10.0.0.1"
  start_program q "$store" "$port"
  got=$(curl -s --max-time 30 -x "$proxy" "$ftp/pub/data.bin" | sha256sum)
  [ "$want" = "$got" ] || fail "the file through the parent differs"
  grep -q "$ftp/pub/data.bin" "$work/squid/access.log" || fail "the parent was not asked: $(cat "$work/squid/access.log")"
  ok "with ExternalProxy an ftp:// request goes through the parent proxy"
  stop_program q
elif [ "${CI:-}" = true ]; then
  fail "squid is not installed"
fi
finish
