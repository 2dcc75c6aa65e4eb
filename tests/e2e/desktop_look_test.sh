#!/usr/bin/env bash
# What a desktop user sees, in English (C.UTF-8) and Japanese (ja_JP.UTF-8), under Xvfb with jwm:
# a screenshot of every page of both option sheets, of the Open Log file dialog and of the
# question box a second copy asks, each kept as an artifact. The texts the system itself draws
# follow the system's language: read back by OCR (tesseract), the sheets' button rows, the
# question box's buttons and the file dialog's labels hold English words in the English run and
# none in the Japanese one. The general sheet's first screen shows every tab's name (read by OCR
# in English): its tabs stand in rows, with no scroll buttons.
#
#   tests/e2e/desktop_look_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
set -euo pipefail

build=${1:-build}
name=desktop_look
# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

need "xvfb jwm xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-jpn" \
  Xvfb jwm xdotool xwininfo import convert tesseract
tesseract --list-langs 2>/dev/null | grep -qx jpn || skip "tesseract has no Japanese data (tesseract-ocr-jpn)"
find_program

start_x_desktop_session 46

# ocr ID [ROWS [EDGE [LANGS]]]: the text tesseract reads in window ID, or in its ROWS pixels at
# EDGE (South, where a sheet has its buttons, by default; North), enlarged for the small
# interface font; LANGS (default eng+jpn) are tesseract's languages.
ocr() {
  local rows=${2:-}
  import -window "$1" "$work/ocr.png"
  if [ -n "$rows" ]; then
    convert "$work/ocr.png" +repage -gravity "${3:-South}" \
      -crop "$(identify -format %w "$work/ocr.png")x$rows+0+0" +repage "$work/ocr.png"
  fi
  convert "$work/ocr.png" -resize 400% -colorspace Gray -level 0%,75% "$work/ocr.png"
  tesseract "$work/ocr.png" stdout -l "${4:-eng+jpn}" --psm 11 2>/dev/null | tr '\n' ' ' | tr -s ' '
}
# system_texts LANG WHAT TEXT ENGLISH JAPANESE: in English every word of ENGLISH must be read; in
# Japanese every word of JAPANESE (OCR spaces out Japanese letters: they are taken out first) and
# none of the toolkit's English words (the program's own texts may be English in both, as the
# file dialog's filter "Log Files (*.log)").
system_texts() {
  local lang=$1 what=$2 text=$3 word joined
  joined=$(echo "$text" | tr -d ' ')
  if [ "$lang" = en ]; then
    for word in $4; do
      grep -qiw "$word" <<<"$text" || fail "en: $what: OCR read \"$text\", without \"$word\""
    done
  else
    for word in $5; do
      grep -q "$word" <<<"$joined" || fail "ja: $what: OCR read \"$text\", without \"$word\""
    done
    for word in Cancel Apply Close Yes No Look File Open; do
      grep -qiw "$word" <<<"$text" && fail "ja: $what shows the English \"$word\" (OCR read \"$text\")"
    done
  fi
  ok "$lang: $what: OCR read \"$text\""
}

# every_page LANG SHEET ID: a screenshot of each page, ctrl+Tab to the next until the first comes
# back; prints how many pages there were.
every_page() {
  local lang=$1 sheet=$2 id=$3 n=0 first="" shot
  while [ "$n" -lt 20 ]; do
    shot="$artifacts/desktop_look_${lang}_${sheet}_$(printf %02d "$n").png"
    import -window "$id" "$shot"
    local sum
    sum=$(convert "$shot" -crop 100%x60%+0+0 +repage rgb:- | md5sum)
    if [ -z "$first" ]; then first=$sum; elif [ "$sum" = "$first" ]; then rm -f "$shot"; break; fi
    n=$((n + 1))
    xdotool key ctrl+Tab
    sleep 0.4
  done
  echo "$n"
}

# look_at_sheet LANG SHEET ID PAGES: the open sheet ID's button row in the system's language and
# a screenshot of each of its PAGES pages; Escape closes it.
look_at_sheet() {
  local lang=$1 sheet=$2 id=$3 pages
  [ -n "$id" ] || fail "$lang: the $sheet sheet did not open"
  sleep 0.5
  system_texts "$lang" "the $sheet sheet's buttons" "$(ocr "$id" 44)" Cancel キャンセル
  pages=$(every_page "$lang" "$sheet" "$id")
  [ "$pages" -eq "$4" ] || fail "$lang: the $sheet sheet showed $pages pages, not $4"
  ok "$lang: the $pages pages of the $sheet sheet photographed"
  xdotool key Escape
  await_gone "$id"
}

for lang in en ja; do
  if [ "$lang" = en ]; then locale=C.UTF-8; general='^Option/General'; else
    locale=ja_JP.UTF-8; general='^ｵﾌﾟｼｮﾝ/一般'; fi
  dir="$work/$lang"
  # Virtual hosts on: the general sheet shows all of its ten pages.
  reg "$dir/hklm.reg" VirtualHost /v UseVirtualHost /t REG_SZ /d On
  port=$(free_port)
  start_desktop_program "$dir" "$locale" "$port"
  tray=$(tray_window)
  [ -n "$tray" ] || fail "$lang: no tray icon"
  sleep 0.5

  # The general sheet with its ten pages, the proxy sheet with its five.
  sheet=$(menu_sheet "$general")
  if [ "$lang" = en ]; then
    sleep 0.5
    rows=$(xwininfo -tree -id "$sheet" | awk '/\("vondrel" "vondrel"\)/ {print $(NF-1); exit}')
    names=$(ocr "$sheet" "$(echo "$rows" | awk -F'[x+]' '{print $2 + $4}')" North eng)
    for word in General Aliases Appearance Types Content Negotiation UserAuthorization AccessControl Log \
      Virtual Host Service; do
      grep -qw "$word" <<<"$names" || fail "en: the general sheet's tabs show no \"$word\" (OCR read \"$names\")"
    done
    ok "en: the general sheet shows every tab's name at once: \"$names\""
  fi
  look_at_sheet "$lang" general "$sheet" 10
  open_tray_menu
  xdotool key p
  look_at_sheet "$lang" proxy "$(await_window "$menu_before" '^Options/Proxy,Cache$')" 5

  # The Open Log file dialog: its labels and buttons.
  open_tray_menu
  xdotool key o
  dialog=$(await_window "$menu_before" '.')
  [ -n "$dialog" ] || fail "$lang: the Open Log dialog did not open"
  sleep 0.8
  import -window root "$artifacts/desktop_look_${lang}_open_log.png"
  system_texts "$lang" "the Open Log dialog's labels" "$(ocr "$dialog")" "Look File" "ファイル"
  xdotool key Escape
  await_gone "$dialog"

  # A second copy's question box.
  before=$(visible_windows)
  first=$program_pid
  start_desktop_program "$dir" "$locale" "$port"
  second=$program_pid
  program_pid=$first
  box=$(await_window "$before" '^(Warning|注意)$')
  [ -n "$box" ] || fail "$lang: the second copy asked nothing"
  sleep 0.5
  import -window root "$artifacts/desktop_look_${lang}_question.png"
  system_texts "$lang" "the question box's buttons" "$(ocr "$box" 50)" "Yes No" "いいえ"
  xdotool key Return
  for _ in $(seq 50); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$second" 2>/dev/null && fail "$lang: Yes did not end the second copy"

  kill -TERM "$program_pid"
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$program_pid" || true
done

finish
