#!/usr/bin/env bash
# The proxy's ftp cache end to end: curl through the program to a vsftpd of its own. A file
# fetched once is answered from the cache
# after its MDTM time was checked, without a second RETR (vsftpd's log shows it); a file changed
# on the server is fetched again; a cache file cut short is finished with REST; a HEAD and the
# listing are answered too. Then with CacheSize 1 MB and the cache in the document root, 3 MB
# of fetches are pruned by the count pass once the proxy is idle: the oldest files go, the
# newest stay, and a document of the site under the document root's http/ folder stays.
#
#   tests/e2e/proxy_ftp_cache_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#
# Exits 77 (ctest's skip) when curl or vsftpd is missing or without root; under CI=true that
# fails instead.
set -euo pipefail

build=${1:-build}
name=proxy_ftp_cache
. "$(dirname "$0")/program_lib.sh"

for tool in curl sha256sum vsftpd; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test)"
done
[ "$(id -u)" = 0 ] || skip "vsftpd needs root"

chmod 755 "$work"
anon=$work/ftp/anon
mkdir -p "$anon/pub"
head -c 200000 /dev/urandom >"$anon/pub/data.bin"
echo "first version" >"$anon/pub/note.txt"
touch -d '2026-01-01 00:00:00 UTC' "$anon/pub/note.txt"
chmod -R a+rX,go-w "$work/ftp"

. "$(dirname "$0")/proxy_peers.sh"
. "$(dirname "$0")/ftp_peer.sh"
start_vsftpd "$anon" NO

store=$work/hklm.reg
ftp_proxy_store "$store"
reg "$store" LogPath /v Proxy /t REG_SZ /d "$work/p/proxy.log"
reg "$store" Cache /v Cache /t REG_SZ /d On
reg "$store" Cache /v CacheRoot /t REG_SZ /d "$work/cache"
start_program p "$store" "$port"
ftp=ftp://127.0.0.1:$ftp_port
cached=$work/cache/ftp/127.0.0.1%3a$ftp_port/pub

want=$(sha256sum <"$anon/pub/data.bin")
[ "$(curl -s --max-time 30 -x "$proxy" "$ftp/pub/data.bin" | sha256sum)" = "$want" ] || fail "first fetch"
[ -f "$cached/data.bin" ] || fail "no cache file: $(find "$work/cache" 2>/dev/null)"
head -1 "$cached/data.bin" | grep -q '^HTTP/1.0 200 OK' || fail "the cache file holds no response"
[ "$(ftp_commands "RETR pub/data.bin")" = 1 ] || fail "RETR count after the first fetch: $(ftp_commands "RETR pub/data.bin")"
ok "a file fetched through the proxy is written to the cache as a whole response"
[ "$(curl -s --max-time 30 -x "$proxy" "$ftp/pub/data.bin" | sha256sum)" = "$want" ] || fail "second fetch"
[ "$(ftp_commands "RETR pub/data.bin")" = 1 ] || fail "the second fetch ran RETR again"
grep -q '"MDTM pub/data.bin"' "$work/vsftpd.log" || fail "the time was not checked"
ok "the second fetch comes from the cache after an MDTM check, without a RETR"

# Cut the cache file short: the rest comes with REST.
size=$(stat -c %s "$cached/data.bin")
truncate -s $((size - 50000)) "$cached/data.bin"
[ "$(curl -s --max-time 30 -x "$proxy" "$ftp/pub/data.bin" | sha256sum)" = "$want" ] || fail "resumed fetch"
grep -q '"REST 150000"' "$work/vsftpd.log" || fail "no REST: $(grep -a REST "$work/vsftpd.log")"
[ "$(stat -c %s "$cached/data.bin")" = "$size" ] || fail "the cache file was not completed"
[ "$(ftp_commands "RETR pub/data.bin")" = 2 ] || fail "RETR count after the resume"
ok "a cache file cut short is finished with REST, the client gets the whole file"

[ "$(curl -s --max-time 30 -x "$proxy" "$ftp/pub/note.txt")" = "first version" ] || fail "note"
echo "second version" >"$anon/pub/note.txt"
[ "$(curl -s --max-time 30 -x "$proxy" "$ftp/pub/note.txt")" = "second version" ] || fail "changed file"
[ "$(ftp_commands "RETR pub/note.txt")" = 2 ] || fail "RETR count of the changed file"
grep -q "second version" "$cached/note.txt" || fail "the cache file was not replaced"
ok "a file changed on the server is fetched again and replaces its cache file"

head=$(curl -s -I --max-time 30 -x "$proxy" "$ftp/pub/data.bin" | tr -d '\r')
grep -qx 'Content-Length: 200000' <<<"$head" || fail "HEAD: $head"
curl -s --max-time 30 -x "$proxy" "$ftp/pub/" | grep -q '<A HREF="data.bin">' || fail "listing"
[ -f "$cached/%index" ] || fail "the listing was not cached"
[ -z "$(find "$cached" -name '.~*')" ] || fail "a part stays: $(ls -a "$cached")"
ok "a HEAD and a listing are answered with the cache on, the listing's part renamed"
grep -q "\"GET $ftp/pub/data.bin HTTP/1.1\" 200 " "$work/p/proxy.log" || fail "proxy log"
stop_program p

# ---- The size limit, with the cache in the document root -------------------------------------
for i in $(seq 10 21); do head -c 262144 /dev/urandom >"$anon/pub/part$i.bin"; done
chmod -R a+rX "$anon"
home=$work/q/home
mkdir -p "$home/http/site"
echo "the site's own page" >"$home/http/site/index.html"
# A store of its own: CacheRoot stays unset, so it is the document root.
store=$work/hklm2.reg
ftp_proxy_store "$store"
reg "$store" Cache /v Cache /t REG_SZ /d On
reg "$store" Cache /v CacheSize /t REG_DWORD /d 1
reg "$store" Cache /v CacheGarbageCollectionTimer /t REG_DWORD /d 3
reg "$store" Cache /v CacheLogFile /t REG_SZ /d "$work/q/cache.log"
start_program q "$store" "$port"
for i in $(seq 10 21); do
  curl -s --max-time 30 -x "$proxy" -o /dev/null "$ftp/pub/part$i.bin" || fail "part$i"
  sleep 0.05
done
in_cache=$home/ftp/127.0.0.1%3a$ftp_port/pub
[ "$(ls "$in_cache"/part*.bin | wc -l)" = 12 ] || fail "not every part was cached: $(ls "$in_cache")"
for _ in $(seq 150); do
  grep -q 'Cache: [0-9]* files, Total [0-9]* bytes' "$work/q/cache.log" 2>/dev/null &&
    [ "$(ls "$in_cache"/part*.bin 2>/dev/null | wc -l)" -le 4 ] && break
  sleep 0.2
done
left=$(ls "$in_cache"/part*.bin 2>/dev/null | xargs -n1 basename | tr '\n' ' ')
total=$(cat "$in_cache"/* 2>/dev/null | wc -c)
[ "$total" -le 1048576 ] || fail "the cache holds $total bytes: $left; $(cat "$work/q/cache.log")"
[ -f "$in_cache/part21.bin" ] || fail "the newest file went: $left"
[ ! -f "$in_cache/part10.bin" ] || fail "the oldest file stayed: $left"
[ "$(cat "$home/http/site/index.html")" = "the site's own page" ] || fail "the site's document went"
head -c 19 "$home/.cachefiles" | grep -q '^0000107 ' || fail "root index: $(head -1 "$home/.cachefiles")"
ok "3 MB of fetches are pruned under CacheSize 1 MB, oldest first, the site's document kept"
stop_program q
# The pass as the cache log and the root index tell it, kept for a look.
cp "$work/q/cache.log" "$artifacts/proxy_ftp_cache.cache.log"
cp "$home/.cachefiles" "$artifacts/proxy_ftp_cache.cachefiles"
finish
