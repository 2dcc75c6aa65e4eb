#!/usr/bin/env bash
# A browser through the proxy: headless Chromium, its proxy set to the program (loopback not
# bypassed), loads a page with its stylesheet, image and script from a loopback origin (Python's
# http.server). The script writes what it found into the DOM, which proves all four arrived and
# were usable; the proxy log must hold a line for each part, the origin's log a request for each.
# A second load in a fresh profile comes from the proxy's cache: the origin only confirms each
# part with a 304 and the proxy log has a cache line ("200 **") for each; a screenshot is kept.
#
#   tests/e2e/proxy_browser_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshot goes (default BUILD_DIR/e2e-artifacts)
#
# Exits 77 (ctest's skip) with a line "SKIP: ..." when Chromium, curl, python3 or convert is
# missing or Chromium cannot run here; under CI=true, where the install step installs every
# tool, that fails instead.
set -euo pipefail

build=${1:-build}
name=proxy_browser
. "$(dirname "$0")/program_lib.sh"

browser=""
for candidate in chromium chromium-browser; do
  command -v "$candidate" >/dev/null 2>&1 && browser=$(command -v "$candidate") && break
done
[ -n "$browser" ] || skip "chromium is not installed (apt-get install chromium)"
for tool in curl /usr/bin/python3 convert; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test)"
done

# The page on the origin.
www=$work/origin
. "$(dirname "$0")/test_page.sh"
write_test_page "$www" "through the proxy"
origin_port=$(free_port)
(cd "$www" && exec /usr/bin/python3 -m http.server --bind 127.0.0.1 "$origin_port" \
  >"$work/origin.log" 2>&1) &
program_pids[origin]=$!
wait_for_port "$origin_port"

port=$(free_port)
proxy_port=$(free_port)
store=$work/hklm.reg
reg "$store" ServerPort /v ProxyServer /t REG_SZ /d On
reg "$store" ServerPort /v Proxy /t REG_SZ /d "$proxy_port"
reg "$store" LogPath /v Proxy /t REG_SZ /d "$work/p/proxy.log"
mkdir -p "$work/cache"
reg "$store" Cache /v Cache /t REG_SZ /d On
reg "$store" Cache /v CacheRoot /t REG_SZ /d "$work/cache"
reg "$store" Cache /v CacheLogFile /t REG_SZ /d "$work/p/cache.log"
reg "$store" Cache /v CacheDefaultExpiry /t REG_DWORD /d 60
PASS_HTTP=On start_program p "$store" "$port"

chrome_flags=(--headless --disable-gpu --no-first-run --no-default-browser-check
  "--window-size=640,480" --hide-scrollbars "--proxy-server=http://127.0.0.1:$proxy_port"
  "--proxy-bypass-list=<-loopback>")
[ "$(id -u)" -eq 0 ] && chrome_flags+=(--no-sandbox)
# Each load in a fresh profile, so that nothing comes from the browser's own cache (the count
# is kept in a file: a load inside $(...) runs in a subshell).
echo 0 >"$work/loads"
browse() {
  local load=$(($(cat "$work/loads") + 1))
  echo "$load" >"$work/loads"
  HOME="$work" timeout 90 "$browser" "${chrome_flags[@]}" --user-data-dir="$work/chrome$load" "$@" \
    2>>"$work/chrome.log"
}
browse --dump-dom about:blank | grep -q '<body' ||
  skip "chromium does not run here: $(grep -v dbus "$work/chrome.log" | tail -2 | tr '\n' ' ')"

url=http://127.0.0.1:$origin_port
dom=$(browse --virtual-time-budget=10000 --dump-dom "$url/index.html") || fail "chromium could not load the page"
expected='image 37x23, title rgb(12, 34, 56)'
grep -qF "<p id=\"result\">$expected</p>" <<<"$dom" ||
  fail "the page's DOM lacks \"$expected\": $(echo "$dom" | head -20)"
ok "the page, its stylesheet, image and script came through the proxy: \"$expected\""
for part in index.html style.css page.js picture.png; do
  grep -q "\"GET $url/$part HTTP/1.1\" 200 " "$work/p/proxy.log" ||
    fail "the proxy log has no line for $part: $(cat "$work/p/proxy.log")"
  grep -q "\"GET /$part HTTP/1.[01]\" 200" "$work/origin.log" || fail "the origin never served $part"
done
ok "the proxy log has a line for each part, and the origin served each"
for part in index.html style.css page.js picture.png; do
  [ -f "$work/cache/http/127.0.0.1%3a$origin_port/$part" ] || fail "$part is not in the cache"
done

# The second load: every part from the cache, the origin asked only whether it changed.
dom=$(browse --virtual-time-budget=10000 --dump-dom "$url/index.html") || fail "the second load failed"
grep -qF "<p id=\"result\">$expected</p>" <<<"$dom" || fail "the second load's DOM: $(echo "$dom" | head -20)"
for part in index.html style.css page.js picture.png; do
  grep -q "\"GET $url/$part HTTP/1.1\" 200 \*\*" "$work/p/proxy.log" ||
    fail "the proxy log has no cache line for $part: $(grep -F "$part" "$work/p/proxy.log")"
  [ "$(grep -c "\"GET /$part HTTP/1.[01]\" 200" "$work/origin.log")" = 1 ] ||
    fail "the origin sent $part again: $(cat "$work/origin.log")"
  grep -q "\"GET /$part HTTP/1.[01]\" 304" "$work/origin.log" || fail "the origin was not asked about $part"
done
ok "the second load came from the cache: \"200 **\" for each part, the origin answered only 304"

shot=$artifacts/proxy_browser.png
rm -f "$shot"
browse --virtual-time-budget=10000 --screenshot="$shot" "$url/index.html" >/dev/null ||
  fail "chromium took no screenshot"
[ -s "$shot" ] || fail "no screenshot at $shot"
pixel=$(convert "$shot" -format "%[fx:round(255*p{10,10}.b)]" info:)
[ "$pixel" -gt 240 ] && [ "$(convert "$shot" -format "%[fx:round(255*p{10,10}.r)]" info:)" -lt 15 ] ||
  fail "the screenshot shows no image at the page's corner"
ok "screenshot in $shot shows the image"
stop_program p
finish
