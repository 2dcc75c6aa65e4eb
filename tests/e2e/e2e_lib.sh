# What every end-to-end script shares (sourced, not run): the rules of a check that passes, fails
# or cannot run here, ports, the program and its registry store, a sandbox folder, and the X
# desktop with the program on it. program_lib.sh adds the program in service mode,
# headless_chromium.sh the browser, dav_server.sh a WebDAV server.
#
# Before sourcing, set `name` (the script's name in its summary line) and `build` (the build
# folder). Afterwards:
#   skip TEXT             a line "SKIP: TEXT" and exit 77 (ctest's skip); under CI=true, where the
#                         install step installs every tool, a failure instead
#   fail TEXT             a line "FAIL: TEXT", the end of each program's output and error log in
#                         the sandbox, the summary line, exit 1
#   ok TEXT               one check passed (`passed` counts them)
#   finish                the summary line
#   need HINT TOOL...     skips unless every TOOL is on PATH; HINT says what installs them
#   free_port             a port of 127.0.0.1 that nobody listens on, below the clients' range
#   find_program          `program` (VONDREL_E2E_PROGRAM, default BUILD/bin/vondrel; a failure
#                         when it is missing), `reg_tool`, and `artifacts`, the folder made for
#                         screenshots (VONDREL_E2E_ARTIFACTS, default BUILD/e2e-artifacts)
#   reg STORE PATH ARGS   vondrel-reg add under the profile's key of STORE
#   seed_store STORE PORT the program's port, and http forwarding off (PASS_HTTP=On: on)
#   make_sandbox          `work`, a folder removed at exit once every process in `pids` has ended
#                         (SIGTERM, SIGKILL after 5 s)
#   start_x_desktop_session FIRST [WM]   make_sandbox, then start_x_desktop FIRST [WM]
#   start_x_desktop FIRST [WM]  Xvfb on the first free display from FIRST (DISPLAY is exported)
#                         and a window manager with a tray host, all in `pids`: jwm (the default)
#                         with a task list and an XEmbed dock, or openbox with trayer's dock
#   start_desktop_program DIR LOCALE PORT   the program with its Qt backend on the X desktop
#   program_windows, visible_windows, frame_window, tray_window   the program's windows (below)
#   await_window BEFORE PATTERN   the id of a window of the program titled like PATTERN (grep -E)
#                         that has appeared beside those listed in BEFORE; empty after 5 s
#   await_gone ID         waits up to 3 s until the window ID is no longer shown; fails if it stays
#   click_in ID X Y       a click X, Y pixels from the top left corner of window ID's inside, or
#                         from its bottom right corner for negative X, Y (a sheet keeps its pages
#                         at the top left and its buttons at the bottom right, whatever its size)
#   pages_before KIND...  how many of these page kinds (OptionPageKind names) have a page maker:
#                         a sheet shows only those, in its order, so a page's tab comes after
#                         the ones before it that are installed (press ctrl+Tab that many times)
#   to_tab N              ctrl+Tab N times: the sheet in front shows the page N tabs further on
#   click_page ID X Y [B] a click (button B, the left one by default) on the page shown in sheet
#                         ID at dialog units X, Y of the page's template: every sheet puts its
#                         page at the same left edge, under its rows of tabs (a window of their
#                         own), and dialog units scale with the font of `lang` (en or ja)
#   click_at ID X Y       a click inside window ID at the fractions X and Y (per mille) of its width
#                         and height: a dialog's layout scales with its font, so its controls are
#                         found where the layout puts them

# shellcheck source=tests/e2e/free_port.sh
. "$(dirname "${BASH_SOURCE[0]}")/free_port.sh"

passed=${passed:-0}
work=${work:-}
pids=()

skip() {
  [ "${CI:-}" = true ] && fail "$* (under CI=true this is no reason to skip)"
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  if [ -n "$work" ]; then
    for log in "$work"/program.log "$work"/errors.log "$work"/*/program.log "$work"/*/errors.log; do
      [ -f "$log" ] && sed "s|^|  ${log#"$work"/}: |" "$log" | tail -20
    done
  fi
  echo "$name: $passed passed, 1 failed"
  exit 1
}
ok() {
  echo "ok: $*"
  passed=$((passed + 1))
}
finish() { echo "$name: $passed passed, 0 failed"; }

need() {
  local hint=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed ($hint)"
  done
}

find_program() {
  program=${VONDREL_E2E_PROGRAM:-$build/bin/vondrel}
  artifacts=${VONDREL_E2E_ARTIFACTS:-$build/e2e-artifacts}
  [ -x "$program" ] || fail "no program at $program"
  program=$(readlink -f "$program")
  reg_tool=$(dirname "$program")/vondrel-reg
  mkdir -p "$artifacts"
  artifacts=$(cd "$artifacts" && pwd)
}

reg() {
  local store=$1 path=$2
  shift 2
  "$reg_tool" --store "$store" add "HKLM\\SOFTWARE\\Vondrel\\default${path:+\\$path}" "$@" /f >/dev/null
}

# Http forwarding is off, so that the proxy's start meets no box that nobody here would answer.
seed_store() {
  reg "$1" ServerPort /ve /t REG_SZ /d "$2"
  reg "$1" 'Proxy\PassHttp' /ve /t REG_SZ /d "${PASS_HTTP:-Off}"
}

make_sandbox() {
  work=$(mktemp -d)
  pids=()
  trap end_sandbox EXIT
}
# The programs that program_lib.sh started and did not stop end here too.
end_sandbox() {
  local pid left all=("${pids[@]}" ${program_pids[@]+"${program_pids[@]}"})
  for pid in "${all[@]}"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    left=no
    for pid in "${all[@]}"; do kill -0 "$pid" 2>/dev/null && left=yes; done
    [ "$left" = no ] && break
    sleep 0.1
  done
  for pid in "${all[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

# ---- The X desktop ------------------------------------------------------------------------------
start_x_desktop() {
  local n=$1
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=":$n"
  Xvfb "$DISPLAY" -screen 0 1024x700x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$n" ] || skip "Xvfb did not start"
  if [ "${2:-jwm}" = openbox ]; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    sleep 0.5
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 28 --SetDockType true \
      >"$work/trayer.log" 2>&1 &
    pids+=($!)
    sleep 1
    return
  fi
  cat >"$work/jwmrc" <<'JWM'
<?xml version="1.0"?>
<JWM>
  <Tray x="0" y="-1" height="28" autohide="off">
    <TaskList maxwidth="240"/>
    <Dock/>
  </Tray>
</JWM>
JWM
  jwm -f "$work/jwmrc" >"$work/jwm.log" 2>&1 &
  pids+=($!)
  sleep 1
}

start_x_desktop_session() {
  make_sandbox
  start_x_desktop "$@"
}

# start_desktop_program DIR LOCALE PORT: the program with its Qt backend, started in DIR (its
# document root, where its logs go) with the store DIR/hklm.reg seeded with PORT, a runtime
# folder of its own, HOME=DIR and the locale LOCALE; its output goes to $work/program.log, its pid
# into `program_pid` and `pids`.
start_desktop_program() {
  local dir=$1 locale=$2
  mkdir -p "$dir/run" "$dir/xdg"
  chmod 700 "$dir/xdg"
  seed_store "$dir/hklm.reg" "$3"
  (cd "$dir" && exec env VONDREL_HKLM="$dir/hklm.reg" VONDREL_RUN="$dir/run" HOME="$dir" \
    XDG_RUNTIME_DIR="$dir/xdg" LANG="$locale" LC_ALL= QT_QPA_PLATFORM=xcb VONDREL_UI= "$program" \
    >>"$work/program.log" 2>&1) &
  program_pid=$!
  pids+=("$program_pid")
}

click_in() {
  local WIDTH HEIGHT X Y SCREEN WINDOW x=$2 y=$3
  eval "$(xdotool getwindowgeometry --shell "$1")"
  [ "$x" -lt 0 ] && x=$((WIDTH + x))
  [ "$y" -lt 0 ] && y=$((HEIGHT + y))
  xdotool mousemove --window "$1" "$x" "$y" click 1
}

# The program's windows: "id WxH+X+Y" of every window of its class, from the window tree.
pages_before() {
  local kind n=0 options
  options="$(dirname "${BASH_SOURCE[0]}")/../../src/options"
  for kind in "$@"; do
    grep -rqsw --include=page_makers.cc "OptionPageKind::$kind" "$options" && n=$((n + 1))
  done
  echo "$n"
}

to_tab() { for _ in $(seq "$1"); do xdotool key ctrl+Tab; sleep 0.2; done; }

click_page() {
  local sx=1.751 ox=12.5 sy=1.625 oy=0.1 x y rows
  [ "${lang:-en}" = ja ] && sx=1.4975 ox=13
  # The page begins under the sheet's tab rows, a child window of the sheet: "WxH+X+Y".
  rows=$(xwininfo -tree -id "$1" 2>/dev/null | awk '/\("vondrel" "vondrel"\)/ {print $(NF-1); exit}')
  oy=$(echo "$rows" | awk -F'[x+]' -v o="$oy" '{printf "%.1f", $4 + $2 + o}')
  x=$(awk -v d="$2" -v s="$sx" -v o="$ox" 'BEGIN {printf "%d", o + s * d}')
  y=$(awk -v d="$3" -v s="$sy" -v o="$oy" 'BEGIN {printf "%d", o + s * d}')
  xdotool mousemove --window "$1" "$x" "$y" click "${4:-1}"
}

program_windows() { xwininfo -root -tree 2>/dev/null | grep '("vondrel" "vondrel")' | awk '{print $1, $(NF-1)}' || true; }
# The ids of its windows on the screen, one a line.
visible_windows() { xdotool search --onlyvisible --class vondrel 2>/dev/null | sort || true; }
# sized_window TRIES CONDITION: the id of the first window of the program whose size w x h meets
# the awk CONDITION, shown or not, looked for TRIES times 0.2 s apart; empty when none comes or
# the program has ended.
sized_window() {
  local id
  for _ in $(seq "$1"); do
    kill -0 "$program_pid" 2>/dev/null || return 0
    id=$(program_windows | awk "{split(\$2, s, \"[x+]\"); w = s[1]; h = s[2]; if ($2) {print \$1; exit}}")
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
}
# Its frame, a large window (within 30 s), and its tray icon, a small one (docked within 20 s).
frame_window() { sized_window 150 "w >= 150 && h >= 60"; }
tray_window() { sized_window 100 "w <= 64 && h <= 64 && w > 4"; }

await_window() {
  local before=$1 pattern=$2 id title
  for _ in $(seq 50); do
    for id in $(comm -13 <(echo "$before") <(visible_windows)); do
      title=$(xdotool getwindowname "$id" 2>/dev/null || true)
      if echo "$title" | grep -Eq "$pattern"; then
        echo "$id"
        return
      fi
    done
    sleep 0.1
  done
}

# open_tray_menu [KEYS]: sends the hot key (Ctrl+Alt+H by default) until the tray menu shows (a
# loaded machine may take the key before the program holds its grab); fails when no menu opened.
# The windows shown before are left in $menu_before.
open_tray_menu() {
  local keys=${1:-ctrl+alt+h} menu=""
  menu_before=$(visible_windows)
  for _ in $(seq 5); do
    xdotool mousemove 600 450
    xdotool key "$keys"
    for _ in $(seq 20); do
      menu=$(comm -13 <(echo "$menu_before") <(visible_windows) | head -1)
      [ -n "$menu" ] && break
      sleep 0.1
    done
    [ -n "$menu" ] && break
  done
  [ -n "$menu" ] || fail "${lang:+$lang: }the hot key opened no menu"
  sleep 0.3
}

# menu_sheet TITLE_PATTERN [KEYS]: opens the general sheet with the hot key and its tray menu's
# third item, waits for the sheet; prints its id, empty when none opened.
menu_sheet() {
  local id
  open_tray_menu "${2:-}"
  xdotool key Down Down Return
  id=$(await_window "$menu_before" "$1")
  [ -n "$id" ] && sleep 0.5
  echo "$id"
}

await_gone() {
  for _ in $(seq 30); do
    visible_windows | grep -qx "$1" || return 0
    sleep 0.1
  done
  fail "the window $1 is still shown"
}

click_at() {
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH * $2 / 1000)) $((HEIGHT * $3 / 1000)) click 1
}
