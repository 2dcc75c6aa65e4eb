# What the end-to-end scripts share, sourced by them. The script sets `name` (its name in the
# summary line), `passed` (the checks passed so far) and `work` (its scratch folder, empty until
# made) before it calls these.
#
# skip: a line "SKIP: ..." and exit 77 (ctest's skip); under CI=true, where the install step
#   installs every tool, a failure instead.
# fail: a line "FAIL: ...", the end of the program's log and error log, the summary, exit 1.
# start_x_desktop_session FIRST: makes `work` and ends, on exit, every process whose pid is in
#   `pids` (TERM, then KILL) and removes `work`; then start_x_desktop FIRST.
# start_x_desktop FIRST: Xvfb on the first free display from FIRST (DISPLAY is exported) and jwm
#   with a task list and an XEmbed dock as the tray host; their pids go into the array `pids`.
# windows: "id WxH+X+Y" of every window of the program's class; visible: the ids of those shown.
# await_window BEFORE PATTERN: the id of a window of the program titled like PATTERN (grep -E)
#   that has appeared beside those listed in BEFORE (one id a line); empty after 5 s.
# await_gone ID: waits up to 3 s until the window ID is no longer shown; fails when it stays.

skip() {
  [ "${CI:-}" = true ] && fail "$* (under CI=true this is no reason to skip)"
  echo "SKIP: $*"
  exit 77
}

fail() {
  echo "FAIL: $*"
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" | tail -20
  [ -f "$work/errors.log" ] && sed 's/^/  error log: /' "$work/errors.log" | tail -20
  echo "$name: $passed passed, 1 failed"
  exit 1
}

start_x_desktop() {
  local n=$1
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=":$n"
  Xvfb "$DISPLAY" -screen 0 1024x700x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$n" ] || skip "Xvfb did not start"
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
  work=$(mktemp -d)
  pids=()
  trap end_x_desktop_session EXIT
  start_x_desktop "$1"
}

end_x_desktop_session() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.3
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

windows() { xwininfo -root -tree 2>/dev/null | grep '("vondrel" "vondrel")' | awk '{print $1, $(NF-1)}' || true; }
visible() { xdotool search --onlyvisible --class vondrel 2>/dev/null | sort || true; }

await_window() {
  local before=$1 pattern=$2 id title
  for _ in $(seq 50); do
    for id in $(comm -13 <(echo "$before") <(visible)); do
      title=$(xdotool getwindowname "$id" 2>/dev/null || true)
      if echo "$title" | grep -Eq "$pattern"; then
        echo "$id"
        return
      fi
    done
    sleep 0.1
  done
}

await_gone() {
  for _ in $(seq 30); do
    visible | grep -qx "$1" || return 0
    sleep 0.1
  done
  fail "the window $1 is still shown"
}
