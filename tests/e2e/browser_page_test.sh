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
name=browser_page
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"
# shellcheck source=tests/e2e/headless_chromium.sh
. "$(dirname "$0")/headless_chromium.sh"

find_chromium
for tool in curl convert; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
set_up_chromium 640,480

# The page. The image is 37x23 and all one colour, placed at the page's top left corner.
www=$work/www
. "$(dirname "$0")/test_page.sh"
write_test_page "$www" "browser page"

# The program, with the page's folder as its document root.
store=$work/hklm.reg
reg "$store" DocumentRoot /ve /t REG_SZ /d "$www"
port=$(free_port)
start_program page "$store" "$port"
url="http://127.0.0.1:$port"

# 1. Each part of the page is served with a type the browser uses.
content_type() { curl -s -o /dev/null --max-time 10 -w '%{http_code} %{content_type}' "$url/$1"; }
for part in "index.html|text/html" "style.css|text/css" "page.js|(application|text)/(x-)?javascript" \
  "picture.png|image/png"; do
  file=${part%%|*}
  got=$(content_type "$file") || true
  echo "$got" | grep -Eq "^200 (${part#*|})(;|$)" || fail "/$file answers \"$got\", not 200 with ${part#*|}"
done
ok "the page, its stylesheet, script and image are served with their types"

# 2. The script ran after the stylesheet and the image had loaded.
dom=$(browse --virtual-time-budget=10000 --dump-dom "$url/index.html") || fail "chromium could not load the page"
expected='image 37x23, title rgb(12, 34, 56)'
grep -qF "<p id=\"result\">$expected</p>" <<<"$dom" ||
  fail "the page's DOM lacks \"$expected\": $(echo "$dom" | grep -o '<p id="result">[^<]*</p>' || echo "$dom" | head -5)"
ok "the script wrote \"$expected\""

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
ok "screenshot in $shot shows the image"

# 4. The program ends cleanly on SIGTERM, without a sanitizer's report (in a sanitizer build).
stop_program page
ok "the program ended without a sanitizer report"

finish
