#!/usr/bin/env bash
# Pages with includes end to end, with curl and Debian's perl, against two copies of the program:
# one that streams a program's output into the page (WaitSSIFin Off), one that reads it once the
# program ended (WaitSSIFin On). Checked: #exec cmd through the shell (the page's variables
# expanded, a '/' left alone, a query that stays text), #exec cgi of a Perl program under the
# CGI alias (its header block dropped, its query as arguments, a Location line made a link only
# when the output is read whole), #include virtual of a Perl program, HEAD (no body, the
# programs still run), chunked framing for HTTP/1.1, and 60 pages from 12 parallel clients (no
# zombie and no temporary file left).
#
#   tests/e2e/ssi_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#
# Exits 77 (ctest's skip) with a line "SKIP: ..." when curl or perl is missing; under CI=true,
# where the install step installs every tool, that fails instead.
set -euo pipefail

build=${1:-build}
name=ssi
. "$(dirname "$0")/program_lib.sh"

for tool in curl perl; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test)"
done

www=$work/www
mkdir -p "$www/cgi-bin" "$www/sub"
cat >"$www/cgi-bin/hello.pl" <<'EOF'
print "Content-Type: text/plain\nLocation: /elsewhere\n\n";
print "perl [", join(",", @ARGV), "] q=$ENV{QUERY_STRING} doc=$ENV{DOCUMENT_URI}\n";
EOF
cat >"$www/code.pl" <<'EOF'
print "Content-Type: text/html\n\nincluded perl\n";
EOF
cat >"$www/touch.pl" <<'EOF'
open(my $f, ">", "ran-by-head"); close($f);
print "Content-Type: text/plain\n\n";
EOF
touch "$www/sub/a.txt" "$www/sub/b.txt"
cat >"$www/page.shtml" <<EOF
<p><!--#exec cmd="ls $www/sub; echo \\"\$DOCUMENT_NAME \$QUERY_STRING\\"" --></p>
<p><!--#exec cgi="/cgi-bin/hello.pl?one+two" --></p>
<p><!--#include virtual="/code.pl" --></p>
<p>q=<!--#echo var="QUERY_STRING" --></p>
EOF
cat >"$www/head.shtml" <<'EOF'
<!--#exec cmd="touch cmd-by-head" --><!--#exec cgi="touch.pl" -->
EOF

configure() { # configure STORE
  local store=$1
  reg "$store" DocumentRoot /ve /t REG_SZ /d "$www"
  reg "$store" 'ISAPI\UseISAPI' /ve /t REG_SZ /d Off
  reg "$store" Progs /v Count /t REG_DWORD /d 2
  reg "$store" 'Progs\Names' /v '.pl' /t REG_SZ /d perl
  reg "$store" 'Progs\Names' /v '.exe' /t REG_SZ /d --self--
  for row in .pl .exe; do reg "$store" 'Progs\Attrs' /v "$row" /t REG_DWORD /d 1; done
}
streamed=$work/streamed.reg
buffered=$work/buffered.reg
configure "$streamed"
configure "$buffered"
reg "$buffered" 'CGI\WaitSSIFin' /ve /t REG_SZ /d On
streamed_port=$(free_port)
start_program streamed "$streamed" "$streamed_port"
buffered_port=$(free_port)
while [ "$buffered_port" = "$streamed_port" ]; do buffered_port=$(free_port); done
start_program buffered "$buffered" "$buffered_port"
get() { curl -s --max-time 20 "$@"; }

for id in streamed buffered; do
  port=${id}_port
  base=http://127.0.0.1:${!port}
  link=""
  [ "$id" = buffered ] && link='<A HREF="/elsewhere">/elsewhere</A>'
  want=$(printf '%s\n' "<p>a.txt" "b.txt" "page.shtml x;touch+PWN" "</p>" \
    "<p>${link}perl [one,two] q=one+two doc=/page.shtml" "</p>" "<p>included perl" "</p>" "<p>q=one+two</p>")
  got=$(cd "$work" && get "$base/page.shtml?x;touch+PWN")
  [ "$got" = "$want" ] || fail "$id page:"$'\n'"$got"$'\n'"wanted:"$'\n'"$want"
  [ ! -e "$work/PWN" ] && [ ! -e "$www/PWN" ] || fail "$id: the query became a command"
  verbose=$(get -v "$base/page.shtml" 2>&1)
  grep -q '< Transfer-Encoding: chunked' <<<"$verbose" || fail "$id: not chunked for HTTP/1.1"
  rm -f "$www/ran-by-head" "$www/cmd-by-head"
  head=$(get -I "$base/head.shtml")
  grep -q '200 Document follows' <<<"$head" || fail "$id HEAD: $head"
  # The head goes out before the page is processed: the programs run after curl has its answer.
  for _ in $(seq 100); do
    [ -e "$www/ran-by-head" ] && [ -e "$www/cmd-by-head" ] && break
    sleep 0.05
  done
  [ -e "$www/ran-by-head" ] && [ -e "$www/cmd-by-head" ] || fail "$id: HEAD did not run the programs"
  ok "$id: #exec cmd and cgi, an included Perl program, the query replaced, HEAD runs them"

  pids=()
  for _ in $(seq 12); do
    (for _ in 1 2 3 4 5; do get "$base/page.shtml?x" >/dev/null; done) &
    pids+=($!)
  done
  wait "${pids[@]}"
  server=${program_pids[$id]}
  sleep 0.5
  zombies=$(ps -o stat= --ppid "$server" 2>/dev/null | grep -c '^Z' || true)
  [ "$zombies" = 0 ] || fail "$id: $zombies zombie(s) under the program"
  left=$(find "$work/$id/run" -type f \( -name 'stdin.*' -o -name 'stdout.*' -o -name '1.*' -o -name 'err.*' -o -name '.cgitmp.*' \) | head -3)
  [ -z "$left" ] || fail "$id: temporary files left: $left"
  ok "$id: 60 pages from 12 parallel clients leave no zombie and no temporary file"
done

stop_program streamed
stop_program buffered
finish
