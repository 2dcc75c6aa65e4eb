# Sourced by the scripts that drive headless Chromium, after e2e_lib.sh or program_lib.sh (and
# once the sandbox is made, for set_up_chromium):
#   find_chromium         `browser`; skips when Chromium is not installed
#   set_up_chromium W,H   a window of W by H pixels and a profile of its own in the sandbox (as
#                         root Chromium runs only without its sandbox); skips when it cannot run
#   browse ARGS...        Chromium so, with ARGS, for 90 s at most; its errors go to
#                         $work/chrome.log

find_chromium() {
  local candidate
  browser=""
  for candidate in chromium chromium-browser; do
    command -v "$candidate" >/dev/null 2>&1 && browser=$(command -v "$candidate") && break
  done
  [ -n "$browser" ] || skip "chromium is not installed (apt-get install chromium)"
}

set_up_chromium() {
  chrome_flags=(--headless --disable-gpu --no-first-run --no-default-browser-check
    --user-data-dir="$work/chrome" "--window-size=$1" --hide-scrollbars)
  [ "$(id -u)" -eq 0 ] && chrome_flags+=(--no-sandbox)
  browse --dump-dom about:blank | grep -q '<body' ||
    skip "chromium does not run here: $(grep -v dbus "$work/chrome.log" | tail -2 | tr '\n' ' ')"
}

browse() { HOME="$work" timeout 90 "$browser" "${chrome_flags[@]}" "$@" 2>>"$work/chrome.log"; }
