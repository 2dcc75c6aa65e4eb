#!/usr/bin/env bash
# CGI end to end with real interpreters from Debian (sh, perl, python3, php-cgi) and curl, against
# two copies of the program: one with buffered output (WaitCGIFin On), one streaming. Checked:
# GET with a query and PATH_INFO in each language, a program association (".pl" run by perl),
# POST of a 1 MiB body whose sha256 the script prints, Location (relative, absolute-path,
# absolute) and Status, an NPH script, standard error (in the error log, never in an answer), a
# perl script that dies and a python one that raises (a 500 page, the traceback's last line in
# the error log), a header line with a CR that reaches no client, HEAD, chunked framing for HTTP/1.1 and close for 1.0, streaming that curl
# --no-buffer sees before the script ends, a script that hangs and a client that leaves in the
# middle of the output (the script's whole process group goes, the server serves on), an image
# map (our test program), the injection table (nothing but the script runs), 200 requests from 16
# parallel clients (no zombie, no descriptor, no temporary file left), the form of the example
# site (www/), and, as root, the CGI account of a service (the script runs as "nobody"; an
# unknown account gives 500).
#
#   tests/e2e/cgi_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#
# Exits 77 (ctest's skip) with a line "SKIP: ..." when an interpreter or curl is missing; under
# CI=true, where the install step installs every tool, that fails instead.
set -euo pipefail

build=${1:-build}
name=cgi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"

need "scripts/install-deps.sh --test" curl perl /usr/bin/python3 php-cgi sha256sum
perl -MDigest::SHA -e1 2>/dev/null || skip "perl has no Digest::SHA"
imagemap=$(dirname "$program")/imagemap.exe
[ -x "$imagemap" ] || fail "no test image map program at $imagemap"

# ---- The documents and scripts ------------------------------------------------------------------
www=$work/www
cgi=$www/cgi-bin
mkdir -p "$cgi" "$www/maps"
script() { # script NAME < body: a script of cgi-bin, executable
  cat >"$cgi/$1"
  chmod 755 "$cgi/$1"
}
script env.sh <<'EOF'
#!/bin/sh
printf 'Content-Type: text/plain\n\n'
for a in "$@"; do printf '[%s]' "$a"; done
printf '\nQ=%s\nPI=%s\nPT=%s\nSN=%s\n' "$QUERY_STRING" "$PATH_INFO" "$PATH_TRANSLATED" "$SCRIPT_NAME"
printf 'X=%s\nPROXY=%s\n' "$HTTP_X_TEST" "${HTTP_PROXY-unset}"
EOF
script hello.pl <<'EOF'
print "Content-Type: text/plain\n\nperl $^V q=$ENV{QUERY_STRING} pi=$ENV{PATH_INFO}\n";
EOF
script hello.py <<'EOF'
import os, sys
print("Content-Type: text/plain\n")
print("python %d q=%s pi=%s" % (sys.version_info[0], os.environ.get("QUERY_STRING"), os.environ.get("PATH_INFO")))
EOF
script hello.php <<'EOF'
<?php header("Content-Type: text/plain"); echo "php " . PHP_MAJOR_VERSION . " q=" . $_GET["q"] . " pi=" . $_SERVER["PATH_INFO"] . "\n";
EOF
script sha.pl <<'EOF'
use Digest::SHA;
binmode STDIN;
my $d = Digest::SHA->new(256);
my $n = 0;
while (my $got = read(STDIN, my $piece, 65536)) { $d->add($piece); $n += $got; }
print "Content-Type: text/plain\n\n", $d->hexdigest, " $n $ENV{CONTENT_LENGTH}\n";
EOF
script loc.sh <<'EOF'
#!/bin/sh
printf 'Location: %s\n\n' "$QUERY_STRING"
EOF
script status.sh <<'EOF'
#!/bin/sh
printf 'Status: 403 Not Today\nContent-Type: text/plain\n\nrefused\n'
EOF
script nph-raw.sh <<'EOF'
#!/bin/sh
printf 'HTTP/1.1 200 Straight\r\nContent-Type: text/plain\r\nX-Nph: yes\r\n\r\nraw output\n'
EOF
script err.sh <<'EOF'
#!/bin/sh
echo "a word on standard error" >&2
printf 'Content-Type: text/plain\n\nbody\n'
EOF
script die.pl <<'EOF'
die "no database here\n";
EOF
script raise.py <<'EOF'
def handler():
    raise ValueError("the form was empty")
handler()
EOF
script inject.pl <<'EOF'
print "Content-Type: text/plain\nX-Q: a\rSet-Cookie: inj=3\n\nclean\n";
EOF
script hang.sh <<'EOF'
#!/bin/sh
echo $$ > "$QUERY_STRING.pids"
sleep 1000 &
echo $! >> "$QUERY_STRING.pids"
printf 'Content-Type: text/plain\n\n'
while :; do echo "still here"; sleep 0.2; done
EOF
script slow.sh <<'EOF'
#!/bin/sh
printf 'Content-Type: text/plain\n\nfirst\n'
while [ ! -e go ]; do sleep 0.05; done
printf 'second\n'
EOF
script bg.sh <<'EOF'
#!/bin/sh
sleep 0.05 >/dev/null 2>&1 &
printf 'Content-Type: text/plain\n\nok\n'
EOF
cp "$imagemap" "$cgi/imagemap.exe"
printf 'rect /inside.html 0,0 20,20\ndefault /outside.html\n' >"$www/maps/m.map"

# ---- Two programs -------------------------------------------------------------------------------
configure() { # configure STORE: the documents and the program associations
  local store=$1
  reg "$store" DocumentRoot /ve /t REG_SZ /d "$www"
  reg "$store" 'ISAPI\UseISAPI' /ve /t REG_SZ /d Off
  reg "$store" Progs /v Count /t REG_DWORD /d 5
  reg "$store" 'Progs\Names' /v '.sh,.cgi' /t REG_SZ /d --self--
  reg "$store" 'Progs\Names' /v '.pl' /t REG_SZ /d perl
  reg "$store" 'Progs\Names' /v '.py' /t REG_SZ /d /usr/bin/python3
  reg "$store" 'Progs\Names' /v '.php' /t REG_SZ /d 'php-cgi -d cgi.force_redirect=0'
  reg "$store" 'Progs\Names' /v '.exe' /t REG_SZ /d --self--
  for row in '.sh,.cgi' .pl .py .php .exe; do reg "$store" 'Progs\Attrs' /v "$row" /t REG_DWORD /d 1; done
}
buffered=$work/buffered.reg
streamed=$work/streamed.reg
configure "$buffered"
configure "$streamed"
reg "$buffered" 'CGI\WaitCGIFin' /ve /t REG_SZ /d On
buffered_port=$(free_port)
start_program buffered "$buffered" "$buffered_port"
streamed_port=$(free_port)
while [ "$streamed_port" = "$buffered_port" ]; do streamed_port=$(free_port); done
start_program streamed "$streamed" "$streamed_port"
B=http://127.0.0.1:$buffered_port
S=http://127.0.0.1:$streamed_port
get() { curl -s --max-time 20 "$@"; }
expect() { # expect WHAT GOT WANTED: GOT must hold WANTED (grep -F)
  grep -qF -- "$3" <<<"$2" || fail "$1: \"$3\" not in: $(printf '%s' "$2" | head -c 600)"
}

# 1. GET with a query and PATH_INFO in each language, the association choosing the interpreter.
for base in "$B" "$S"; do
  expect "sh" "$(get "$base/cgi-bin/env.sh/a/b?x+y")" $'[x][y]\nQ=x+y\nPI=/a/b\nPT='"$www"$'/a/b\nSN=/cgi-bin/env.sh'
  expect "perl" "$(get "$base/cgi-bin/hello.pl/p/i?q=1")" "perl v5"
  expect "perl" "$(get "$base/cgi-bin/hello.pl/p/i?q=1")" "q=q=1 pi=/p/i"
  expect "python" "$(get "$base/cgi-bin/hello.py/p/i?q=2")" "python 3 q=q=2 pi=/p/i"
  expect "php" "$(get "$base/cgi-bin/hello.php/p/i?q=3")" "q=3 pi=/p/i"
done
ok "sh, perl (by the .pl association), python3 and php-cgi with a query and PATH_INFO"

# 2. A 1 MiB body whose sha256 the script prints.
head -c 1048576 /dev/urandom >"$work/body"
want="$(sha256sum "$work/body" | cut -d' ' -f1) 1048576 1048576"
for base in "$B" "$S"; do
  got=$(get --data-binary @"$work/body" -H 'Content-Type: application/octet-stream' "$base/cgi-bin/sha.pl")
  [ "$got" = "$want" ] || fail "POST to $base: \"$got\", not \"$want\""
done
ok "a POST of 1 MiB arrives whole (sha256 and CONTENT_LENGTH)"

# 3. Location and Status.
for base in "$B" "$S"; do
  for pair in "/x/y|http://h:1/x/y" "../z|http://h:1/z" "sub/w|http://h:1/cgi-bin/sub/w" \
    "https://else.example/p|https://else.example/p"; do
    got=$(get -o /dev/null -H 'Host: h:1' -w '%{http_code} %{redirect_url}' "$base/cgi-bin/loc.sh?${pair%%|*}")
    [ "$got" = "302 ${pair#*|}" ] || fail "Location ${pair%%|*} from $base: \"$got\""
  done
  got=$(get -i "$base/cgi-bin/status.sh")
  expect "Status" "$got" "403 Not Today"
  expect "Status" "$got" "refused"
done
ok "Location relative, absolute-path and absolute; a Status header"

# 4. NPH: the output as it is, and the connection closed after it.
for base in "$B" "$S"; do
  got=$(get -i "$base/cgi-bin/nph-raw.sh")
  [ "$(printf '%s' "$got" | head -1 | tr -d '\r')" = "HTTP/1.1 200 Straight" ] || fail "NPH status line: $got"
  expect "NPH" "$got" "X-Nph: yes"
  grep -q '^Server:' <<<"$got" && fail "an NPH answer got a head of the server's: $got"
done
ok "an NPH script's output goes out as it is"

# 5. Standard error: the error log gets it, an answer never; a program that fails says why.
for mode in buffered streamed; do
  base=$B
  [ $mode = streamed ] && base=$S
  got=$(get "$base/cgi-bin/err.sh")
  [ "$got" = "body" ] || fail "$mode: \"$got\" holds more than the standard output"
  for _ in $(seq 50); do grep -q 'err.sh" for 127.0.0.1: a word on standard error' "$work/$mode/errors.log" && break; sleep 0.1; done
  grep -q 'err.sh" for 127.0.0.1: a word on standard error'$'\r''$' "$work/$mode/errors.log" ||
    fail "$mode: no standard error line in the error log"
  for failing in "die.pl|no database here" "raise.py|ValueError: the form was empty"; do
    got=$(get -w '\n%{http_code}' "$base/cgi-bin/${failing%%|*}")
    [ "${got##*$'\n'}" = 500 ] || fail "$mode ${failing%%|*}: status ${got##*$'\n'}"
    expect "$mode ${failing%%|*}" "$got" "CGI Error - size of stdout is NULL (no output)"
    expect "$mode ${failing%%|*}" "$got" "${failing#*|}"
    grep -q "${failing%%|*}\" for 127.0.0.1: ${failing#*|}"$'\r''$' "$work/$mode/errors.log" ||
      fail "$mode ${failing%%|*}: the error log lacks \"${failing#*|}\""
  done
  got=$(get -i "$base/cgi-bin/inject.pl")
  grep -q 'inj=' <<<"$got" && fail "$mode: an injected header reached the client: $got"
  expect "$mode inject" "$got" "clean"
done
ok "standard error in the error log only; perl die and python raise give a 500 page that says why"

# 6. HEAD, chunked for a kept HTTP/1.1 connection, close for HTTP/1.0.
for base in "$B" "$S"; do
  head_answer=$(get -I "$base/cgi-bin/env.sh")
  expect "HEAD" "$head_answer" "200 Document follows"
  # Two requests on one connection: the HEAD answer must end at its block.
  two=$(get -v -I "$base/cgi-bin/env.sh" "$base/cgi-bin/env.sh" 2>&1)
  [ "$(printf '%s' "$two" | grep -c 'Re-using existing connection')" -ge 1 ] || fail "HEAD closed the connection: $two"
  v11=$(get -v "$base/cgi-bin/env.sh" 2>&1)
  expect "HTTP/1.1" "$v11" "< Transfer-Encoding: chunked"
  v10=$(get -v -0 -H 'Connection: keep-alive' "$base/cgi-bin/env.sh" 2>&1)
  expect "HTTP/1.0" "$v10" "< Connection: close"
  grep -q 'Transfer-Encoding' <<<"$v10" && fail "chunked for HTTP/1.0"
done
ok "HEAD without a body, chunked for HTTP/1.1, Connection: close for HTTP/1.0"

# 7. Streaming: curl --no-buffer sees the first line while the script waits for it to be seen.
rm -f "$cgi/go"
curl -s -N --max-time 30 "$S/cgi-bin/slow.sh" >"$work/slow.out" &
curl_pid=$!
seen=no
for _ in $(seq 200); do
  grep -q first "$work/slow.out" && seen=yes && break
  sleep 0.05
done
touch "$cgi/go"
wait "$curl_pid" || true
[ "$seen" = yes ] || fail "curl saw nothing before the script went on: $(cat "$work/slow.out")"
[ "$(cat "$work/slow.out")" = $'first\nsecond' ] || fail "streamed: $(cat "$work/slow.out")"
ok "streamed output reaches curl --no-buffer before the script ends"

# 8. A script that hangs and a client that leaves (the buffered server never sends; the streamed
# one is in the middle of the output): the whole group goes, and the server serves on.
gone() { for pid in "$@"; do [ -e "/proc/$pid" ] && return 1; done; return 0; }
for which in buffered streamed; do
  base=$B
  [ "$which" = streamed ] && base=$S
  rm -f "$cgi/$which.pids"
  curl -s -N --max-time 60 "$base/cgi-bin/hang.sh?$which" >"$work/hang.out" &
  curl_pid=$!
  for _ in $(seq 200); do [ -f "$cgi/$which.pids" ] && [ "$(wc -l <"$cgi/$which.pids")" -ge 2 ] && break; sleep 0.05; done
  [ "$which" = streamed ] && for _ in $(seq 200); do grep -q "still here" "$work/hang.out" && break; sleep 0.05; done
  kill "$curl_pid"
  wait "$curl_pid" 2>/dev/null || true
  mapfile -t script_pids <"$cgi/$which.pids"
  [ ${#script_pids[@]} -eq 2 ] || fail "$which: the script wrote no pids"
  for _ in $(seq 100); do gone "${script_pids[@]}" && break; sleep 0.1; done
  gone "${script_pids[@]}" || fail "$which: the script or its child still runs after the client left (${script_pids[*]})"
  [ "$(get "$base/cgi-bin/loc.sh?/" -o /dev/null -w '%{http_code}')" = 302 ] || fail "$which: the server stopped serving"
done
for _ in $(seq 100); do grep -q "Client Abort detected during CGI/SSI process" "$work/streamed/errors.log" && break; sleep 0.1; done
grep -q "Client Abort detected during CGI/SSI process" "$work/streamed/errors.log" || fail "no abort line in the streamed error log"
ok "a hanging script and a client leaving mid-output end the whole group; the server serves on"

# 9. An image map.
for pair in "10,20|http://h:1/inside.html" "50,50|http://h:1/outside.html"; do
  for base in "$B" "$S"; do
    got=$(get -o /dev/null -H 'Host: h:1' -w '%{http_code} %{redirect_url}' "$base/cgi-bin/imagemap/maps/m.map?${pair%%|*}")
    [ "$got" = "302 ${pair#*|}" ] || fail "image map ${pair%%|*} on $base: \"$got\""
  done
done
ok "an image map program's URL: line becomes a 302"

# 10. The injection table: in the query, in PATH_INFO and in header values nothing runs but the
# script, and no file is made.
cd "$work"
for base in "$B" "$S"; do
  while IFS='~' read -r target header wanted; do
    got=$(get --path-as-is -H "X-Test: $header" -H 'Proxy: http://evil.example/' "$base/cgi-bin/env.sh$target")
    expect "injection $target" "$got" "$wanted"
    expect "Proxy header" "$got" "PROXY=unset"
  done <<'EOF'
?x;touch+PWNED~a~[x;touch][PWNED]
?a%7Ctouch+PWNED&b~a~[a%7Ctouch][PWNED][b]
?`touch+PWNED`~a~[`touch][PWNED`]
?$(touch+PWNED)~a~[$(touch][PWNED)]
?'touch+PWNED'+"x"~a~['touch][PWNED']["x"]
?-e+print+1~a~[-e][print][1]
?../../../../etc/passwd~a~[../../../../etc/passwd]
/$(touch%20PWNED)/%3Btouch%20PWNED~a~PI=/$(touch PWNED)/;touch PWNED
~$(touch PWNED); `touch PWNED` | rm -rf / "-e" ../x~X=$(touch PWNED); `touch PWNED` | rm -rf / "-e" ../x
EOF
done
# Folders that vanish while find reads them (other tests' sandboxes) are no failure here.
found=$({ find / -xdev -name PWNED 2>/dev/null || true; } | head -3)
[ -z "$found" ] || fail "a command ran: $found"
ok "the injection table: query, PATH_INFO and headers run nothing but the script"

# 11. 200 requests from 16 parallel clients, through both programs: no zombie, no descriptor and
# no temporary file left.
fds() { ls "/proc/$1/fd" | wc -l; }
for which in buffered streamed; do
  base=$B
  [ "$which" = streamed ] && base=$S
  pid=${program_pids[$which]}
  sleep 0.5
  before=$(fds "$pid")
  mkdir -p "$work/load"
  codes=$(seq 200 | xargs -P16 -I{} curl -s -o "$work/load/{}" --max-time 30 -w '%{http_code}\n' "$base/cgi-bin/bg.sh?{}" | sort | uniq -c)
  [ "$(echo "$codes" | awk '{print $2}')" = 200 ] ||
    fail "$which: answers $codes: $(grep -L '^ok$' "$work"/load/* | head -1 | xargs cat)"
  rm -rf "$work/load"
  after=$before
  for _ in $(seq 100); do
    after=$(fds "$pid")
    zombies=$(ps -o stat= --ppid "$pid" | grep -c '^Z' || true)
    [ "$after" -le "$before" ] && [ "$zombies" -eq 0 ] && break
    sleep 0.1
  done
  [ "$after" -le "$before" ] || fail "$which: $before descriptors before, $after after"
  [ "$zombies" -eq 0 ] || fail "$which: $zombies zombies left"
  left=$(find "$work/$which/run"/tmp.* -mindepth 1 2>/dev/null)
  [ -z "$left" ] || fail "$which: temporary files left: $left"
done
ok "200 requests from 16 clients leave no zombie, descriptor or temporary file"
stop_program buffered
stop_program streamed
ok "both programs end without a sanitizer report"

# 12. The example site's form, on a profile as a first start makes it (its /cgi-bin alias in the
# document root, ".pl" run by perl), answers a POST and a GET, the name escaped.
# A copy, since a first start puts its logs into the document root.
site=$work/site
cp -r "$source_dir/www" "$site"
store=$work/site.reg
reg "$store" DocumentRoot /ve /t REG_SZ /d "$site"
port=$(free_port)
start_program site "$store" "$port"
got=$(get --data-urlencode 'name=Ann <b>' "http://127.0.0.1:$port/cgi-bin/hello.pl")
expect "the form's POST" "$got" "<h1>Hello, Ann &lt;b&gt;</h1>"
expect "the form's GET" "$(get "http://127.0.0.1:$port/cgi-bin/hello.pl?name=Bo")" "<h1>Hello, Bo</h1>"
expect "the page's form" "$(get "http://127.0.0.1:$port/")" '<form method="post" action="/cgi-bin/hello.pl">'
stop_program site
ok "the example site's form is answered by www/cgi-bin/hello.pl"

# 13. The CGI account of a service, as root: the script runs as "nobody"; an account that does not
# exist leaves the script unrun with a 500 and an error-log line.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  chmod 755 "$work"
  script id.sh <<'EOF'
#!/bin/sh
printf 'Content-Type: text/plain\n\nuid=%s' "$(id -u)"
EOF
  for account in nobody no-such-account; do
    store=$work/account-$account.reg
    configure "$store"
    reg "$store" 'SVC\Service' /ve /t REG_SZ /d On
    reg "$store" 'SVC\Account' /v "$account" /t REG_SZ /d ""
    port=$(free_port)
    start_program "account-$account" "$store" "$port"
    got=$(get -w ' %{http_code}' "http://127.0.0.1:$port/cgi-bin/id.sh")
    if [ "$account" = nobody ]; then
      [ "$got" = "uid=$(id -u nobody) 200" ] || fail "the CGI account: \"$got\""
      # An image map writes its output by name, also as the account.
      got=$(get -o /dev/null -H 'Host: h:1' -w '%{http_code} %{redirect_url}' \
        "http://127.0.0.1:$port/cgi-bin/imagemap/maps/m.map?10,20")
      [ "$got" = "302 http://h:1/inside.html" ] || fail "image map as the CGI account: \"$got\""
    else
      expect "unknown account" "$got" " 500"
      grep -q "CGI program not run as the CGI account \"no-such-account\"" "$work/account-$account/errors.log" ||
        fail "no error-log line for the unknown account"
    fi
    stop_program "account-$account"
  done
  ok "service mode: scripts run as the CGI account; an unknown account gives 500, never root"
else
  echo "note: the CGI account's check needs root and the account nobody"
fi

finish
