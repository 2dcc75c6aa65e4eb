#!/usr/bin/env bash
# A folder's listing as a browser and curl see it. The program serves a folder without an index
# file (listings on, the marker file needed, as the defaults have it). Headless Chromium opens a
# probe page that holds the listing of "/" in a frame and clicks its links as a user would: to a
# file (whose text must arrive), to a sub-folder (whose listing must show), and from there to the
# parent; the DOM the probe writes must hold what each click reached. A screenshot of the listing
# is kept. curl checks the framing by version (chunked for HTTP/1.1, closed for HTTP/1.0) and the
# refusal of a folder without the marker in English and in code page 932 Japanese. A browser
# asking for Japanese, in a UTF-8 locale, reads the Japanese listing and refusal (their type names
# Shift_JIS); that listing's screenshot is kept too.
#
#   tests/e2e/directory_listing_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshot goes (default BUILD_DIR/e2e-artifacts)
#
# Exits 77 (ctest's skip) with a line "SKIP: ..." when Chromium is missing or cannot run here;
# under CI=true, where the install step installs every tool, that fails instead.
set -euo pipefail

build=${1:-build}
name=directory_listing
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"
# shellcheck source=tests/e2e/headless_chromium.sh
. "$(dirname "$0")/headless_chromium.sh"

find_chromium
for tool in curl convert iconv; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
set_up_chromium 800,500

# The folders: the root and sub/ may be listed (they hold the marker), closed/ may not; the probe
# has an index file of its own, so it is a page, not a listing.
www=$work/www
mkdir -p "$www/sub" "$www/closed" "$www/probe"
touch "$www/.www_browsable" "$www/sub/.www_browsable"
printf 'hello from a listed file\n' >"$www/hello world.txt"
printf 'inside the sub-folder\n' >"$www/sub/inner.txt"
printf 'x' >"$www/closed/x.txt"
cat >"$www/probe/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>probe</title></head>
<body>
<iframe id="view" src="/" width="700" height="300"></iframe>
<p id="result">no step ran</p>
<script>
// Each load of the frame runs the next step: click a link of the page it shows, or read it.
var view = document.getElementById("view");
var notes = [];
function link(text) {
  var links = view.contentDocument.getElementsByTagName("a");
  for (var i = 0; i < links.length; i++) if (links[i].textContent === text) return links[i];
  return null;
}
var steps = [
  function () { notes.push("root:" + view.contentDocument.title); link("hello world.txt").click(); },
  function () { notes.push("file:" + view.contentDocument.body.textContent.trim()); view.src = "/"; },
  function () { link("sub/").click(); },
  function () {
    notes.push("sub:" + view.contentDocument.title + ":" + (link("inner.txt") ? "inner.txt" : "none"));
    link("Parent Directory/").click();
  },
  function () { notes.push("parent:" + view.contentDocument.title); }
];
view.addEventListener("load", function () {
  var step = steps.shift();
  try { if (step) step(); } catch (e) { notes.push("error:" + e); }
  document.getElementById("result").textContent = notes.join(" | ");
});
</script>
</body></html>
HTML

store=$work/hklm.reg
reg "$store" DocumentRoot /ve /t REG_SZ /d "$www"
# Japanese pages for the clients that ask for them, whatever this system's language.
reg "$store" 'Language\English' /ve /t REG_SZ /d Off
port=$(free_port)
start_program listing "$store" "$port"
url="http://127.0.0.1:$port"

# 1. The framing by version: chunked on a kept-alive HTTP/1.1 connection, the close for 1.0.
curl -s -D "$work/head11" -o "$work/page11" --max-time 10 "$url/" || fail "curl could not get the listing"
grep -qi '^Transfer-Encoding: chunked' "$work/head11" || fail "HTTP/1.1 listing not chunked: $(cat "$work/head11")"
curl -s -0 -H 'Connection: keep-alive' -D "$work/head10" -o "$work/page10" --max-time 10 "$url/" ||
  fail "curl could not get the listing with HTTP/1.0"
grep -qi '^Connection: close' "$work/head10" || fail "HTTP/1.0 listing not closed: $(cat "$work/head10")"
cmp -s "$work/page11" "$work/page10" || fail "the two listings differ"
grep -qF '<A HREF="hello%20world.txt">hello world.txt</A>' "$work/page11" ||
  fail "the listing lacks the file's row: $(cat "$work/page11")"
ok "the listing is chunked for HTTP/1.1 and closed for HTTP/1.0, with the same page"

# 2. A folder without the marker file is refused in the client's language.
status=$(curl -s -o "$work/refused" -w '%{http_code}' --max-time 10 "$url/closed/")
[ "$status" = 403 ] || fail "closed/ answers $status, not 403"
grep -qF 'You are not allowed to get Index of this directory' "$work/refused" || fail "no English refusal"
curl -s -o "$work/refused_ja" -H 'Accept-Language: ja' --max-time 10 "$url/closed/"
japanese=$(printf 'このディレクトリのインデックスリストは見られません。' | iconv -f UTF-8 -t CP932 | od -An -tx1 | tr -d ' \n')
od -An -tx1 "$work/refused_ja" | tr -d ' \n' | grep -q "$japanese" || fail "no CP932 Japanese refusal"
ok "a folder without the marker file gets 403 in English and in CP932 Japanese"

# 3. The browser follows the listing's links to a file, to a sub-folder and back to the parent.
dom=$(browse --virtual-time-budget=15000 --dump-dom "$url/probe/") || fail "chromium could not load the probe"
expected='root:Index of / | file:hello from a listed file | sub:Index of /sub:inner.txt | parent:Index of /'
grep -qF "<p id=\"result\">$expected</p>" <<<"$dom" ||
  fail "the probe saw \"$(echo "$dom" | grep -o '<p id="result">[^<]*</p>')\", not \"$expected\""
ok "Chromium followed the links: $expected"

# 4. The screenshot of the listing shows its text (dark pixels on the white page).
shot=$artifacts/directory_listing.png
rm -f "$shot"
browse --screenshot="$shot" "$url/" >/dev/null || fail "chromium took no screenshot"
[ -s "$shot" ] || fail "no screenshot at $shot"
dark=$(convert "$shot" -colorspace Gray -threshold 50% -format '%[fx:round(1000*(1-mean))]' info:)
[ "$dark" -gt 5 ] || fail "the screenshot looks blank ($dark per mille dark)"
ok "screenshot in $shot shows the listing ($dark per mille dark)"

# 5. A browser that asks for Japanese gets the listing and the refusal in Shift_JIS and says so:
# in a UTF-8 locale it shows the Japanese texts, not mojibake.
grep -qi '^Content-Type: text/html$' <(tr -d '\r' <"$work/head11") || fail "an English listing's type changed"
curl -s -D "$work/head_ja" -o /dev/null -H 'Accept-Language: ja' --max-time 10 "$url/"
grep -qi '^Content-Type: text/html; charset=Shift_JIS$' <(tr -d '\r' <"$work/head_ja") ||
  fail "the Japanese listing names no charset: $(cat "$work/head_ja")"
dom=$(LANG=C.UTF-8 browse --lang=ja --accept-lang=ja --dump-dom "$url/") || fail "chromium could not load the Japanese listing"
grep -qF '<title>/ のインデックスリスト</title>' <<<"$dom" ||
  fail "chromium did not read the Japanese title: $(echo "$dom" | grep -o '<title>[^<]*</title>')"
dom=$(LANG=C.UTF-8 browse --lang=ja --accept-lang=ja --dump-dom "$url/closed/") || fail "chromium could not load the refusal"
grep -qF 'このディレクトリのインデックスリストは見られません。' <<<"$dom" || fail "chromium did not read the Japanese refusal"
shot=$artifacts/directory_listing_ja.png
rm -f "$shot"
LANG=C.UTF-8 browse --lang=ja --accept-lang=ja --screenshot="$shot" "$url/" >/dev/null || fail "chromium took no screenshot"
ok "Chromium reads the Japanese listing and refusal as Shift_JIS (screenshot in $shot)"

# 6. The program ends cleanly on SIGTERM, without a sanitizer's report (in a sanitizer build).
stop_program listing
ok "the program ended without a sanitizer report"

finish
