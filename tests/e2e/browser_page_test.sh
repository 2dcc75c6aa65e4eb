#!/usr/bin/env bash
# A browser view of a page the program serves: headless Chromium loads index.html with its
# stylesheet, a PNG image (made here with ImageMagick) and a script; the script writes the image's
# size and a style computed from the stylesheet into the page, and the dumped DOM must hold that
# text, which proves all four were served and usable by the browser (a stylesheet with a wrong type
# is not applied to a standards-mode page). The types are checked with curl too, and a screenshot
# is kept as an artifact, with the image's colour read back at its place on the page.
#
#   tests/e2e/browser_page_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshot goes (default BUILD_DIR/e2e-artifacts)
#
# Exits 77 (ctest's skip) with a line "SKIP: ..." when Chromium is missing or cannot run here;
# under CI=true, where the install step installs every tool, that fails instead.
set -euo pipefail

build=${1:-build}
program=${VONDREL_E2E_PROGRAM:-$build/bin/vondrel}
artifacts=${VONDREL_E2E_ARTIFACTS:-$build/e2e-artifacts}

name=browser_page
passed=0
work=""
# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

browser=""
for candidate in chromium chromium-browser; do
  command -v "$candidate" >/dev/null 2>&1 && browser=$(command -v "$candidate") && break
done
[ -n "$browser" ] || skip "chromium is not installed (apt-get install chromium)"
for tool in curl convert; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
[ -x "$program" ] || fail "no program at $program"
program=$(readlink -f "$program")
reg_tool=$(dirname "$program")/vondrel-reg

mkdir -p "$artifacts"
artifacts=$(cd "$artifacts" && pwd)

work=$(mktemp -d)
program_pid=""
stop_program() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=""
  fi
}
cleanup() {
  stop_program
  rm -rf "$work"
}
trap cleanup EXIT

# Chromium in its own profile folder; as root it runs only without its sandbox.
chrome_flags=(--headless --disable-gpu --no-first-run --no-default-browser-check
  --user-data-dir="$work/chrome" "--window-size=640,480" --hide-scrollbars)
[ "$(id -u)" -eq 0 ] && chrome_flags+=(--no-sandbox)
browse() { HOME="$work" timeout 90 "$browser" "${chrome_flags[@]}" "$@" 2>>"$work/chrome.log"; }
browse --dump-dom about:blank | grep -q '<body' ||
  skip "chromium does not run here: $(grep -v dbus "$work/chrome.log" | tail -2 | tr '\n' ' ')"

# The page. The image is 37x23 and all one colour, placed at the page's top left corner.
www=$work/www
. "$(dirname "$0")/test_page.sh"
write_test_page "$www" "browser page"

# The program in a sandbox of its own, with a port of its own and its logs in the sandbox.
# Its port lies below the range the kernel hands to clients, so that no client socket holds it.
low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
port=$((10000 + $$ % (low - 10000)))
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((10000 + (port - 9999) % (low - 10000))); done
key='HKLM\SOFTWARE\Vondrel\default'
reg() { "$reg_tool" --store "$work/hklm.reg" add "$key\\$1" "${@:2}" /f >/dev/null; }
reg ServerPort /ve /t REG_SZ /d "$port"
reg DocumentRoot /ve /t REG_SZ /d "$www"
reg 'Proxy\PassHttp' /ve /t REG_SZ /d Off
reg LogPath /v Common /t REG_SZ /d "$work/access.log"
reg LogPath /v Errors /t REG_SZ /d "$work/errors.log"
mkdir -p "$work/run" "$work/home"
(cd "$work/home" && exec env VONDREL_HKLM="$work/hklm.reg" VONDREL_RUN="$work/run" HOME="$work/home" \
  VONDREL_UI=headless "$program" - >"$work/program.log" 2>&1) &
program_pid=$!
url="http://127.0.0.1:$port"
# Its first start writes the whole configuration into the store, which takes a while on a busy
# machine.
started=no
for _ in $(seq 600); do
  curl -s -o /dev/null --max-time 1 "$url/" && started=yes && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended at its start"
  sleep 0.1
done
[ "$started" = yes ] || fail "the program does not answer on $url"

# 1. Each part of the page is served with a type the browser uses.
content_type() { curl -s -o /dev/null --max-time 10 -w '%{http_code} %{content_type}' "$url/$1"; }
for part in "index.html|text/html" "style.css|text/css" "page.js|(application|text)/(x-)?javascript" \
  "picture.png|image/png"; do
  name=${part%%|*}
  got=$(content_type "$name") || true
  echo "$got" | grep -Eq "^200 (${part#*|})(;|$)" || fail "/$name answers \"$got\", not 200 with ${part#*|}"
done
echo "ok: the page, its stylesheet, script and image are served with their types"
passed=$((passed + 1))

# 2. The script ran after the stylesheet and the image had loaded.
dom=$(browse --virtual-time-budget=10000 --dump-dom "$url/index.html") || fail "chromium could not load the page"
expected='image 37x23, title rgb(12, 34, 56)'
echo "$dom" | grep -qF "<p id=\"result\">$expected</p>" ||
  fail "the page's DOM lacks \"$expected\": $(echo "$dom" | grep -o '<p id="result">[^<]*</p>' || echo "$dom" | head -5)"
echo "ok: the script wrote \"$expected\""
passed=$((passed + 1))

# 3. The screenshot shows the image at the page's top left corner and the page's white elsewhere.
shot=$artifacts/browser_page.png
rm -f "$shot"
browse --virtual-time-budget=10000 --screenshot="$shot" "$url/index.html" >/dev/null ||
  fail "chromium took no screenshot"
[ -s "$shot" ] || fail "no screenshot at $shot"
pixel() { convert "$shot" -format "%[fx:round(255*p{$1}.r)],%[fx:round(255*p{$1}.g)],%[fx:round(255*p{$1}.b)]" info:; }
# Colour management may move a channel by a step or two.
near() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, ","); split(b, y, ",");
  for (i = 1; i <= 3; i++) if (x[i] - y[i] > 6 || y[i] - x[i] > 6) exit 1 }'; }
inside=$(pixel 10,10)
outside=$(pixel 300,300)
near "$inside" 0,128,255 || fail "the screenshot shows $inside where the image is, not 0,128,255"
near "$outside" 255,255,255 || fail "the screenshot shows $outside on the page's background, not white"
echo "ok: screenshot in $shot shows the image"
passed=$((passed + 1))

# 4. The program ends cleanly on SIGTERM, without a sanitizer's report (in a sanitizer build).
stop_program
! grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/program.log" ||
  fail "the program's output holds a sanitizer report"
echo "ok: the program ended without a sanitizer report"
passed=$((passed + 1))

echo "browser_page: $passed passed, 0 failed"
