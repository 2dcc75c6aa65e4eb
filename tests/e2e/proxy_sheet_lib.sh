# The proxy sheet on the desktop program under Xvfb, for the end-to-end scripts of its pages
# (sourced after program_lib.sh, with an X desktop started and `program_pid` set):
#   click_at WINDOW X Y          a click at X and Y per mille of the window's width and height
#   open_sheet                   the sheet opened from the tray menu; prints its window id
#   apply_sheet WINDOW SHOT      the sheet's OK, then the question's OK (photographed as SHOT
#                                with the caller's `shot`); the restarted server's boxes answered
#   answer_start_box             answers the boxes a server start shows, while they come
#   ok_x, ok_y                   where the sheet's OK button is
#   start_box_captions           the captions of the boxes answer_start_box answers (a regex)

ok_x=527 ok_y=945
# A library without the cache's calls makes each server start show a box captioned with the
# program's name.
start_box_captions=marlid

# The sheet's layout scales with its font, so its controls are found where the layout puts them.
click_at() {
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH * $2 / 1000)) $((HEIGHT * $3 / 1000)) click 1
}

answer_start_box() {
  local id tries=30 answered
  while [ "$tries" -gt 0 ]; do
    answered=no
    for id in $(visible_windows); do
      if xdotool getwindowname "$id" 2>/dev/null | grep -Eqx "$start_box_captions"; then
        xdotool windowactivate --sync "$id" key Return 2>/dev/null || true
        await_gone "$id"
        answered=yes
      fi
    done
    # After a box, a little longer for the next one.
    if [ "$answered" = yes ]; then tries=10; else tries=$((tries - 1)); fi
    sleep 0.1
  done
}

open_sheet() {
  open_tray_menu
  xdotool key p
  await_window "$menu_before" '^Options/Proxy,Cache$'
}

apply_sheet() {
  local window=$1 before question
  before=$(visible_windows)
  click_at "$window" "$ok_x" "$ok_y"
  question=$(await_window "$before" ".")
  [ -n "$question" ] || fail "$lang: no question after the sheet's OK"
  sleep 0.3
  shot "$2"
  xdotool key Return
  answer_start_box
  await_gone "$window"
}

# The end of a language's run: the program ended by SIGTERM, and no sanitizer report.
end_program() {
  kill -TERM "$program_pid"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program_pid" 2>/dev/null && fail "$lang: the program did not end"
  wait "$program_pid" || true
  ! grep -E 'Sanitizer|runtime error' "$work/program.log" || fail "$lang: a sanitizer report"
}
