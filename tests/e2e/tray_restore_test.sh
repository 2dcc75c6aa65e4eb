#!/usr/bin/env bash
# The frame after minimise and restore under two window managers (jwm with its dock, openbox with
# trayer's), with NotifyIcon On (minimising hides the frame into the tray) and Off (no tray icon:
# a real iconify): three times over, the window manager's minimise (a WM_CHANGE_STATE request,
# what its title bar button does), then the way back a user takes: a click on the tray icon, or
# with NotifyIcon Off the task list's activation (_NET_ACTIVE_WINDOW). After each round the frame must be a
# managed window again: listed in the root's _NET_CLIENT_LIST, WM_STATE Normal, inside the window
# manager's decoration (a parent other than the root, and _NET_FRAME_EXTENTS with a title bar),
# and it moves when the window manager is asked to move it. A screenshot of each desktop after
# the last round is kept as an artifact.
#
#   tests/e2e/tray_restore_test.sh [BUILD_DIR]        BUILD_DIR defaults to build
set -euo pipefail

build=${1:-build}
name=tray_restore
# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

need "xvfb jwm openbox trayer xdotool x11-utils imagemagick" Xvfb jwm openbox trayer xdotool xprop xwininfo import
find_program

wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/^[[:space:]]*window state: //p'; }
client_listed() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -Eiq "(#|,) *0x0*${1#0x}(,|$)"; }
parent_of() { xwininfo -children -id "$1" 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p'; }
root_id() { xwininfo -root 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p'; }
# The title bar's height from _NET_FRAME_EXTENTS (left, right, top, bottom).
title_height() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = [0-9]*, [0-9]*, \([0-9]*\), [0-9]*$/\1/p'; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# await WHAT COMMAND...: up to 5 s for COMMAND to succeed.
await() {
  local what=$1
  shift
  for _ in $(seq 50); do "$@" && return 0; sleep 0.1; done
  fail "$label: $what"
}
is_state() { [ "$(wm_state "$1")" = "$2" ]; }
gone_from_screen() { ! viewable "$1"; }

# managed ID: the checks that the window manager holds the frame, with its decorations.
managed() {
  local id=$1 top
  await "the frame is not listed in _NET_CLIENT_LIST" client_listed "$id"
  await "the frame's WM_STATE is $(wm_state "$id"), not Normal" is_state "$id" Normal
  [ "$(parent_of "$id")" != "$(root_id)" ] || fail "$label: the frame has no window manager's decoration around it"
  top=$(title_height "$id")
  [ "${top:-0}" -gt 0 ] || fail "$label: the frame has no title bar (_NET_FRAME_EXTENTS ${top:-none})"
}

bring_back() {
  if [ "$notify" = On ]; then click_in "$tray" 8 8; else xdotool windowactivate "$1"; fi
}

round_trip() {
  local wm=$1 frame x y X Y WIDTH HEIGHT SCREEN WINDOW
  notify=$2
  label="$wm, NotifyIcon $notify"
  start_x_desktop_session 146 "$wm"
  port=$(free_port)
  reg "$work/hklm.reg" NotifyIcon /ve /t REG_SZ /d "$notify"
  start_desktop_program "$work" en_US.UTF-8 "$port"
  frame=$(frame_window)
  [ -n "$frame" ] || fail "$label: the program shows no frame"
  if [ "$notify" = On ]; then
    tray=$(tray_window)
    [ -n "$tray" ] || fail "$label: no tray icon window"
  else
    # Minimised from the start: the task list can activate it once the window manager holds it
    # (an activation sent before then is dropped).
    await "the frame is not in the task list at the start" client_listed "$frame"
    await "the frame's WM_STATE at the start is $(wm_state "$frame"), not Iconic" is_state "$frame" Iconic
  fi
  # The program starts in the tray (or minimised): the first way back shows the frame.
  bring_back "$frame"
  await "the frame did not come on the screen" viewable "$frame"
  managed "$frame"
  for round in 1 2 3; do
    xdotool windowminimize "$frame"
    if [ "$notify" = On ]; then
      await "round $round: the minimised frame is still on the screen" gone_from_screen "$frame"
      sleep 0.3
      client_listed "$frame" && fail "$label: round $round: the frame hidden into the tray is still in the task list"
    else
      await "round $round: the minimised frame's WM_STATE is $(wm_state "$frame"), not Iconic" is_state "$frame" Iconic
    fi
    sleep 0.3
    bring_back "$frame"
    await "round $round: the frame did not come back" viewable "$frame"
    managed "$frame"
  done
  ok "$label: after three minimise-restore rounds the frame is managed, with its title bar"
  # The window manager still moves it.
  eval "$(xdotool getwindowgeometry --shell "$frame")"
  x=$X y=$Y
  xdotool windowmove "$frame" $((x + 40)) $((y + 30))
  moved() { eval "$(xdotool getwindowgeometry --shell "$frame")"; [ "$X" -ne "$x" ] || [ "$Y" -ne "$y" ]; }
  await "the frame did not move" moved
  ok "$label: the frame moves"
  sleep 0.3
  import -window root "$artifacts/tray_restore_${wm}_notify_${notify}.png" || fail "$label: no screenshot"
  end_sandbox
  trap - EXIT
}

for wm in jwm openbox; do
  for notify in On Off; do round_trip "$wm" "$notify"; done
done
finish
