#!/usr/bin/env bash
# CGI: the same wrk loads on one shell script through this server, lighttpd's mod_cgi and Apache's
# mod_cgid (worker MPM), all pinned to the same CPU set and up at once in one run, printed side by
# side as requests per second with the ratios, at each of several connection counts.
#
#   bench/cgi_vs_lighttpd.sh [BUILD_DIR]       BUILD_DIR defaults to build (vondrel and
#                                              vondrel-reg are built there when missing)
#   SERVER_CPUS  CPUs of the servers and the programs they start (a taskset list; default the
#                first 2 this shell may use, or all of them when it may use fewer than 4)
#   WRK_CPUS     CPUs of wrk (default the 2 after those; unpinned when there are fewer than 4)
#   THREADS, DURATION   wrk's -t and -d (default 2, 10s)
#   CONNECTION_LIST     the connection counts, one table row group each (default "1 16 64")
#
# The script prints a header and one line; it runs itself (our program association "--self--"
# for ".sh", lighttpd's cgi.assign with no interpreter, Apache's cgi-script handler). Every
# server writes an access-log line per request; our runtime folder, where the per-run files are
# made, is on /dev/shm, as a session's or a service's is on a memory file system. Loads: GET kept
# alive (our answer streams chunked), GET with "Connection: close", and the same kept-alive GET
# with our output buffered (WaitCGIFin On, a second copy of our program). Before each load the
# answer of each server is checked with curl; a wrong status or body is shown in the last column,
# as are wrk's non-2xx answers and socket errors (wrk counts a body that the close ends, as ours
# is for "Connection: close", among its read errors), a busy wrk and the machine's steal time.
# Needs wrk, lighttpd, apache2 and curl (apt-get install wrk lighttpd apache2 curl); it installs
# nothing itself.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
threads=${THREADS:-2}
read -ra connection_list <<<"${CONNECTION_LIST:-1 16 64}"
connections=0
for n in "${connection_list[@]}"; do [ "$n" -gt "$connections" ] && connections=$n; done
duration=${DURATION:-10s}

bench=cgi_vs_lighttpd
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
[ -f /usr/lib/lighttpd/mod_cgi.so ] || lighttpd=""
apache=$(command -v apache2 || echo /usr/sbin/apache2)
apache_modules=/usr/lib/apache2/modules
[ -f "$apache_modules/mod_cgid.so" ] || apache=""
peer_programs=("lighttpd=$lighttpd" "apache2=$apache")
packages="wrk lighttpd apache2 curl util-linux"
. "$root/bench/bench_lib.sh"

# The script.
www=$work/www
mkdir -p "$www/cgi-bin"
echo home >"$www/index.html"
cat >"$www/cgi-bin/hello.sh" <<'SCRIPT'
#!/bin/sh
printf 'Content-Type: text/plain\n\nhello from %s\n' "$QUERY_STRING"
SCRIPT
chmod -R a+rX "$www"
chmod 755 "$www/cgi-bin/hello.sh"
want="hello from bench"

# Its runtime folder, where every run's temporary files are made, on a memory file system (the
# peers hand the output over in pipes): the per-run files then touch no disk's journal.
memory_run_dir

# Our program, in a sandbox of its own (ID: its store and home under $work/ID, its runtime folder
# in run_dir).
start_ours() {
  local id=$1 port=$2 buffered=$3
  local dir=$work/$id store=$work/$id/hklm.reg
  mkdir -p "$run_dir/$id" "$dir/home"
  our_basics "$store" "$port" "$dir"
  our_value "$store" 'ISAPI\UseISAPI' Off
  our_value "$store" 'CGI\WaitCGIFin' "$buffered"
  our_named "$store" Progs Count REG_DWORD 5
  our_named "$store" 'Progs\Names' .sh REG_SZ --self--
  our_named "$store" 'Progs\Attrs' .sh REG_DWORD 1
  # More slots than wrk has connections, so that no load meets the busy answer.
  our_named "$store" '' MAX_THREAD REG_DWORD $((connections + 64))
  (cd "$dir/home" && exec env VONDREL_HKLM="$store" VONDREL_RUN="$run_dir/$id" HOME="$dir/home" \
    VONDREL_UI=headless taskset -c "$server_cpus" "$program" - >"$dir/ours.log" 2>&1) &
  pids+=($!)
}
streamed_port=$(new_port)
start_ours streamed "$streamed_port" Off
buffered_port=$(new_port)
start_ours buffered "$buffered_port" On

# lighttpd with mod_cgi on the same root and CPUs.
lighttpd_port=$(new_port)
lt=$work/lighttpd
mkdir -p "$lt"
cat >"$lt/lighttpd.conf" <<CONF
server.modules = ("mod_cgi", "mod_accesslog")
accesslog.filename = "$lt/access.log"
server.document-root = "$www"
server.bind = "127.0.0.1"
server.port = $lighttpd_port
server.pid-file = "$lt/lighttpd.pid"
server.errorlog = "$lt/error.log"
server.max-connections = $((connections + 64))
server.max-keep-alive-requests = 100000000
mimetype.assign = (".html" => "text/html")
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = (".sh" => "") }
CONF
taskset -c "$server_cpus" "$lighttpd" -D -f "$lt/lighttpd.conf" >"$lt/stdout.log" 2>&1 &
pids+=($!)

# Apache with the worker MPM and mod_cgid: threads for the largest count, all started at once.
apache_port=$(new_port)
ap=$work/apache
mkdir -p "$ap"
{
  apache_worker_conf "$ap" "$apache_port" "$connections" alias cgid
  cat <<CONF
ScriptSock $ap/cgid.sock
TypesConfig /etc/mime.types
DocumentRoot $www
<Directory />
  Require all granted
</Directory>
ScriptAlias /cgi-bin/ $www/cgi-bin/
ErrorLog $ap/error.log
LogFormat "%h %l %u %t \"%r\" %>s %b" common
CustomLog $ap/access.log common
CONF
} >"$ap/apache2.conf"
taskset -c "$server_cpus" "$apache" -f "$ap/apache2.conf" -DFOREGROUND >"$ap/stdout.log" 2>&1 &
pids+=($!)

for id in streamed buffered; do
  port=${id}_port
  await_http "${!port}" / "our $id program; its output and error log: $(tail -3 "$work/$id/ours.log" "$work/$id/errors.log" 2>/dev/null)"
done
await_http "$lighttpd_port" / "lighttpd; its log: $(tail -3 "$lt/error.log" "$lt/stdout.log" 2>/dev/null)"
await_http "$apache_port" / "apache; its log: $(tail -3 "$ap/error.log" "$ap/stdout.log" 2>/dev/null)"

# What is wrong with one answer ("" when it is as expected).
check() {
  local port=$1 header=$2 args=() got
  [ -n "$header" ] && args=(-H "$header")
  got=$(curl -s --max-time 10 -w '\n%{http_code}' "${args[@]}" "http://127.0.0.1:$port/cgi-bin/hello.sh?bench")
  [ "$got" = "$want"$'\n\n200' ] || echo "answers \"$(echo "$got" | tr '\n' ' ' | head -c 80)\""
}

# load name | our port | extra header ("" for none)
loads=(
  "GET keep-alive (streamed)|$streamed_port|"
  "GET Connection: close (streamed)|$streamed_port|Connection: close"
  "GET keep-alive (buffered)|$buffered_port|"
)
printf 'cgi_vs_lighttpd: servers on CPUs %s, wrk on CPUs %s, wrk -t%s -d%s, connections %s, all servers logging\n' \
  "$server_cpus" "${wrk_cpus:-any}" "$threads" "$duration" "${connection_list[*]}"
row_format='%-34s %4s %9s %9s %9s %7s %7s  %s\n'
# shellcheck disable=SC2059
printf "$row_format" load conn ours lighttpd apache /lt /apache notes
for conns in "${connection_list[@]}"; do
  for load in "${loads[@]}"; do
    IFS='|' read -r name port header <<<"$load"
    notes=()
    for who in "ours:$port" "lighttpd:$lighttpd_port" "apache:$apache_port"; do
      problem=$(check "${who#*:}" "$header")
      [ -n "$problem" ] && notes+=("${who%%:*} $problem")
    done
    IFS='|' read -r ours _ _ ours_notes <<<"$(run_wrk "$port" /cgi-bin/hello.sh?bench "$header" "$conns")"
    IFS='|' read -r lt_rps _ _ lt_notes <<<"$(run_wrk "$lighttpd_port" /cgi-bin/hello.sh?bench "$header" "$conns")"
    IFS='|' read -r ap_rps _ _ ap_notes <<<"$(run_wrk "$apache_port" /cgi-bin/hello.sh?bench "$header" "$conns")"
    [ -n "$ours_notes" ] && notes+=("ours: $ours_notes")
    [ -n "$lt_notes" ] && notes+=("lighttpd: $lt_notes")
    [ -n "$ap_notes" ] && notes+=("apache: $ap_notes")
    joined=$(IFS=';'; echo "${notes[*]:-}")
    # shellcheck disable=SC2059
    printf "$row_format" "$name" "$conns" "$ours" "$lt_rps" "$ap_rps" "$(ratio "$ours" "$lt_rps")" \
      "$(ratio "$ours" "$ap_rps")" "${joined//;/; }"
  done
done
echo "ratios = ours / peer"
