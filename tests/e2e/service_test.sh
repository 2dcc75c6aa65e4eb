#!/usr/bin/env bash
# The service as systemd runs it, on loopback: with the unit installed a desktop start of the
# profile refuses ("Service Already Installed"); vondsvc started by hand as systemd would start it
# (a clean environment, "/" as its folder, the unit's environment) brings the server up in service
# mode (curl answers, no window); as root the CGI programs run as the configured account; SIGTERM
# to vondsvc stops the server within the stop's bound and vondsvc exits 0; vondctl removes the unit.
#
#   tests/e2e/service_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#
# Exits 77 (ctest's skip) when curl is missing; under CI=true that fails instead.
set -euo pipefail

build=${1:-build}
name=service
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"

need "scripts/install-deps.sh --test" curl
bin=$(dirname "$program")
for tool in vondsvc vondctl libquelda.so; do [ -e "$bin/$tool" ] || fail "no $tool beside the program"; done

www=$work/www
units=$work/units
run=$work/run
store=$work/hklm.reg
mkdir -p "$www/cgi-bin" "$units" "$run" "$work/home" "$work/logs"
chmod 755 "$work" "$www" "$www/cgi-bin"
echo "served by the service" >"$www/index.txt"
cat >"$www/cgi-bin/who.sh" <<'SCRIPT'
#!/bin/sh
printf 'Content-Type: text/plain\n\n%s\n' "$(id -un)"
SCRIPT
chmod 755 "$www/cgi-bin/who.sh"
port=$(free_port)
seed_store "$store" "$port"
reg "$store" DocumentRoot /ve /t REG_SZ /d "$www"
reg "$store" 'ISAPI\UseISAPI' /ve /t REG_SZ /d Off
reg "$store" Progs /v Count /t REG_DWORD /d 1
reg "$store" 'Progs\Names' /v '.sh' /t REG_SZ /d --self--
reg "$store" 'Progs\Attrs' /v '.sh' /t REG_DWORD /d 1
reg "$store" LogPath /v Errors /t REG_SZ /d "$work/logs/errors.log"
reg "$store" LogPath /v Common /t REG_SZ /d "$work/logs/access.log"
reg "$store" 'SVC\Service' /ve /t REG_SZ /d On
reg "$store" 'SVC' /v CgiAccount /t REG_SZ /d On
reg "$store" 'SVC' /v Username /t REG_SZ /d nobody
reg "$store" 'SVC\Account' /v nobody /t REG_SZ /d ""
chmod 644 "$store"

# ---- With the unit installed, a desktop start refuses --------------------------------------------
printf '[Service]\nExecStart=%s/vondsvc nobody\n' "$bin" >"$units/vondrel.service"
(cd "$work/home" && exec env VONDREL_HKLM="$store" VONDREL_RUN="$run" VONDREL_UNIT_DIR="$units" \
  HOME="$work/home" VONDREL_UI=headless "$program" >"$work/desktop.log" 2>&1) &
desktop=$!
pids+=("$desktop")
for _ in $(seq 300); do
  grep -q "Service Already Installed" "$work/logs/errors.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "VONDREL Service Already Installed. Start the Service in Contorl Panel." "$work/logs/errors.log" ||
  fail "a desktop start with the unit installed did not refuse"
curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" && fail "the refused desktop start serves"
kill "$desktop"
wait "$desktop" 2>/dev/null || true
ok "with the unit installed a desktop start refuses: Service Already Installed"

# ---- vondsvc as systemd starts it -----------------------------------------------------------------
(cd / && exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin VONDREL_HKLM="$store" VONDREL_RUN="$run" \
  VONDREL_UNIT_DIR="$units" VONDSVC_READY_SECONDS=2 "$bin/vondsvc" nobody >"$work/vondsvc.log" 2>&1) &
service=$!
pids+=("$service")
for _ in $(seq 300); do
  curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" && break
  kill -0 "$service" 2>/dev/null || fail "vondsvc ended at its start: $(cat "$work/vondsvc.log")"
  sleep 0.1
done
[ "$(curl -s "http://127.0.0.1:$port/index.txt")" = "served by the service" ] || fail "the service does not serve"
program_pid=$(pgrep -P "$service" -x vondrel || true)
[ -n "$program_pid" ] || fail "vondsvc runs no program"
[ "$(tr '\0' ' ' <"/proc/$program_pid/cmdline")" = "$program - " ] ||
  fail "vondsvc runs \"$(tr '\0' ' ' <"/proc/$program_pid/cmdline")\", not the program in service mode"
ok "vondsvc brings the server up in service mode on profile default: curl gets the document"
if [ "$(id -u)" = 0 ]; then
  who=$(curl -s "http://127.0.0.1:$port/cgi-bin/who.sh")
  [ "$who" = nobody ] || fail "the service's CGI program runs as \"$who\", not nobody"
  ok "the service's CGI program runs as the configured account (nobody)"
fi

# The server reported ready: past the ready bound the service still serves.
sleep 2.5
[ "$(curl -s --max-time 5 "http://127.0.0.1:$port/index.txt")" = "served by the service" ] ||
  fail "the service stops serving after its ready bound: $(cat "$work/vondsvc.log")"

# ---- SIGTERM, as systemctl stop sends it with KillMode=mixed -----------------------------------
started=$(date +%s)
kill -TERM "$service"
status=0
wait "$service" || status=$?
took=$(($(date +%s) - started))
[ "$status" = 0 ] || fail "vondsvc exited $status after SIGTERM: $(cat "$work/vondsvc.log")"
[ "$took" -le 25 ] || fail "the stop took ${took}s"
kill -0 "$program_pid" 2>/dev/null && fail "the program still runs after the stop"
curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" && fail "the port still answers after the stop"
! grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/vondsvc.log" ||
  fail "the service's output holds a sanitizer report"
ok "SIGTERM stops the server in ${took}s and vondsvc exits 0"

# ---- A start that fails: the service does not stay up serving nothing ----------------------------
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(1); print("held", flush=True); time.sleep(60)' "$port" \
  >"$work/holder.log" 2>&1 &
holder=$!
pids+=("$holder")
for _ in $(seq 50); do grep -q held "$work/holder.log" && break; sleep 0.1; done
started=$(date +%s)
status=0
(cd / && exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin VONDREL_HKLM="$store" VONDREL_RUN="$run" \
  VONDREL_UNIT_DIR="$units" VONDSVC_READY_SECONDS=3 timeout 30 "$bin/vondsvc" nobody \
  >"$work/vondsvc-unready.log" 2>&1) || status=$?
took=$(($(date +%s) - started))
kill "$holder" 2>/dev/null || true
[ "$status" = 3 ] || fail "vondsvc on a port held by another program exited $status: $(cat "$work/vondsvc-unready.log")"
[ "$took" -le 12 ] || fail "vondsvc on a held port took ${took}s to give up"
grep -q "Could not bind 0.0.0.0 port $port: address already in use" "$work/logs/errors.log" ||
  fail "the error log does not say why the bind failed"
grep -q "vondsvc: the server did not report ready within 3 s" "$work/logs/errors.log" ||
  fail "the error log does not say that the service ends"
ok "on a port held by another program vondsvc exits 3 in ${took}s, and the error log says why"

# ---- Usage texts: nothing starts, nothing is removed ------------------------------------------------
for tool in vondrel vondsvc vondctl vondrel-reg tevrin; do
  for word in --help -h; do
    out=$(cd "$work" && env VONDREL_HKLM="$store" VONDREL_RUN="$run" VONDREL_UNIT_DIR="$units" \
      timeout 1 "$bin/$tool" "$word") || fail "$tool $word exited $? (within a second?)"
    case "$out" in Usage:*) ;; *) fail "$tool $word prints \"$out\"" ;; esac
  done
done
[ -e "$units/vondrel.service" ] || fail "a usage text removed the unit"
status=0
env VONDREL_RUN="$run" VONDREL_UNIT_DIR="$units" "$bin/vondctl" --remove 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "vondctl with an unknown argument exited $status"
[ -e "$units/vondrel.service" ] || fail "vondctl with an unknown argument removed the unit"
ok "every program's --help and -h print usage and exit 0; vondctl --remove exits 2 and the unit stays"

# ---- vondctl removes the unit -------------------------------------------------------------------
env VONDREL_RUN="$run" VONDREL_UNIT_DIR="$units" "$bin/vondctl" || fail "vondctl failed"
[ -e "$units/vondrel.service" ] && fail "vondctl left the unit"
ok "vondctl removes the unit"
finish
