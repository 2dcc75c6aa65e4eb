#!/usr/bin/env bash
# ISAPI extensions end to end with curl, against two copies of the program: one with buffered
# output (WaitCGIFin On), one streaming. The test extensions (tests/dynamic/isapi_extension.c)
# are loaded from cgi-bin through the default ".dll" row. Checked: the variables an extension
# reads, WriteClient pieces whose LF-only header lines arrive as CRLF and whose body stays, a
# response header of the extension's own, a redirect on a kept HTTP/1.1 connection (framed: curl
# reuses the connection for a second request), a 1 MiB POST body whose sha256 the extension
# computes from lpbData, an extension past its time-out (500, the log line, the server serving on
# at once), the filter notifications in the ISAPI trace, and a page's #exec cgi of an extension
# (its path after the library as PATH_INFO, its header block dropped), and an image map URL
# answered by the test imagemap.dll's own redirect.
#
#   tests/e2e/isapi_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#
# Exits 77 (ctest's skip) when curl or sha256sum is missing; under CI=true that fails instead.
set -euo pipefail

build=${1:-build}
name=isapi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/program_lib.sh"

for tool in curl sha256sum; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test)"
done
bin=$(dirname "$program")
for ext in isapi_echo.dll isapi_filter.dll imagemap.dll; do
  [ -f "$bin/$ext" ] || fail "no test extension at $bin/$ext"
done

www=$work/www
mkdir -p "$www/cgi-bin"
cp "$bin/isapi_echo.dll" "$bin/isapi_filter.dll" "$bin/imagemap.dll" "$www/cgi-bin/"
mkdir -p "$www/maps"
printf 'rect /inside.html 0,0 20,20\ndefault /outside.html\n' >"$www/maps/m.map"
echo '[<!--#exec cgi="/cgi-bin/isapi_echo.dll/sub/x.txt?paths" -->]' >"$www/page.shtml"

configure() { # configure STORE ID
  reg "$1" DocumentRoot /ve /t REG_SZ /d "$www"
  reg "$1" 'ISAPI\UseISAPI' /ve /t REG_SZ /d On
  reg "$1" ISAPI /v Timeout /t REG_SZ /d 1
  reg "$1" Log /v ISAPI /t REG_SZ /d On
  reg "$1" LogPath /v ISAPI /t REG_SZ /d "$work/$2/isapi.log"
}
buffered=$work/buffered.reg
streamed=$work/streamed.reg
configure "$buffered" buffered
configure "$streamed" streamed
reg "$buffered" 'CGI\WaitCGIFin' /ve /t REG_SZ /d On
reg "$streamed" 'CGI\WaitCGIFin' /ve /t REG_SZ /d Off
buffered_port=$(free_port)
start_program buffered "$buffered" "$buffered_port"
streamed_port=$(free_port)
while [ "$streamed_port" = "$buffered_port" ]; do streamed_port=$(free_port); done
start_program streamed "$streamed" "$streamed_port"
get() { curl -s --max-time 20 "$@"; }
expect() { # expect WHAT GOT WANTED: GOT must hold WANTED (grep -F)
  grep -qF -- "$3" <<<"$2" || fail "$1: \"$3\" not in: $(printf '%s' "$2" | head -c 600)"
}

for id in buffered streamed; do
  port=${id}_port
  base=http://127.0.0.1:${!port}
  ext=$base/cgi-bin/isapi_echo.dll

  got=$(get -H 'X-Test: from curl' "$ext?vars")
  expect "$id variables" "$got" "method=GET query=vars size=192"
  expect "$id variables" "$got" "HTTP_X_TEST probe=0/10 got=1/10 [from curl]"
  expect "$id variables" "$got" "SCRIPT_NAME probe=0/24 got=1/24 [/cgi-bin/isapi_echo.dll]"

  get -i "$ext?pieces" >"$work/pieces"
  grep -q $'^X-Two: 2\r$' "$work/pieces" || fail "$id: a header line without CR: $(cat -A "$work/pieces")"
  [ "$(sed -n '/^\r$/,$p' "$work/pieces" | tail -n +2)" = $'body\nwith\nLF\nmore' ] ||
    fail "$id: the body changed: $(cat -A "$work/pieces")"

  expect "$id own header" "$(get -i "$ext?header")" "201 Made"

  # Two redirects over one kept connection: the second is only answered when the first is framed.
  got=$(get -o /dev/null -w '%{http_code} %{redirect_url} %{num_connects}\n' "$ext?redirect" "$ext?redirect")
  [ "$got" = $'302 '"$base"$'/x 1\n302 '"$base"$'/x 0' ] || fail "$id redirects: $got"

  head -c 1048576 /dev/urandom >"$work/body"
  want="1048576 1048576 $(sha256sum "$work/body" | cut -d' ' -f1)"
  got=$(get --data-binary @"$work/body" -H 'Content-Type: application/octet-stream' "$ext?hash")
  [ "$got" = "$want" ] || fail "$id 1 MiB body: \"$got\", not \"$want\""

  expect "$id page's #exec" "$(get "$base/page.shtml")" "[method=GET query=paths info=/sub/x.txt translated=$www/sub/x.txt name=/cgi-bin/isapi_echo.dll file=$www/cgi-bin/isapi_echo.dll"

  got=$(get -o /dev/null -w '%{http_code} %{redirect_url}' "$base/cgi-bin/imagemap/maps/m.map?10,20")
  [ "$got" = "302 $base/inside.html" ] || fail "$id image map: $got"

  expect "$id filter" "$(get "$base/cgi-bin/isapi_filter.dll?vars")" "method=GET"
  expect "$id filter trace" "$(cat "$work/$id/isapi.log")" "SFGetServerVariable(REQUEST_METHOD) called, returns GET"
  expect "$id filter trace" "$(cat "$work/$id/isapi.log")" "AddHeader(X-Add:: 2) called"
done
ok "variables, pieces, own header, framed redirects, 1 MiB body, a page's #exec, an image map and filters, buffered and streamed"

# Past the time-out (1 s): the extension sleeps 3 s and is abandoned.
B=http://127.0.0.1:$buffered_port
got=$(get -i --data-binary "$work/late" "$B/cgi-bin/isapi_echo.dll?slow")
expect "time-out" "$got" "500 Error"
expect "time-out" "$got" "Can't get any Response"
expect "time-out log" "$(cat "$work/buffered/errors.log")" "Warning: ISAPI timed out (1 sec) for Thread "
expect "after the time-out" "$(get "$B/cgi-bin/isapi_echo.dll?vars")" "method=GET"
for _ in $(seq 50); do [ -s "$work/late" ] && break; sleep 0.1; done
[ "$(cat "$work/late")" = "late write=0" ] || fail "the abandoned extension's late write: $(cat "$work/late" 2>&1)"
ok "an extension past its time-out gets 500 and the log line; the server serves on; its late write is refused"

stop_program buffered
stop_program streamed
finish
