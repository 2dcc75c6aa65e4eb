#!/usr/bin/env bash
# Installs what the program's build needs, builds the program (without the tests) into
# build-run/, and runs it on the "default" profile. Quiet: one line per phase, with everything
# the package manager, the build and the program write in build-run/run.log.
#
# On a profile that has none yet it sets a document root (the www/ folder of this tree), a port
# (8080 unless run as root, which may take 80) and http forwarding off. Before the start it checks
# that the document root exists and that the port is free, and says how to mend or reset the
# profile when not; it prints the URL to open once the port answers, or why it does not.
# Arguments are passed to the program (a profile name, or '-' for service mode).
#   VERBOSE=1   show the packages' and the build's output too
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD
build_dir=build-run
log=$root/$build_dir/run.log
mkdir -p "$build_dir"
: >"$log"

say() { echo "run: $*"; }
# A path as the user can type it from the folder run.sh was started in.
shown() { if [ "$caller" = "$root" ]; then echo "$1"; else echo "$root/$1"; fi; }
log_name=$(shown "$build_dir/run.log")
# Runs a phase's command with its output in the log (and on the terminal with VERBOSE=1).
quietly() {
  if [ "${VERBOSE:-}" = 1 ]; then
    "$@" 2>&1 | tee -a "$log"
    return "${PIPESTATUS[0]}"
  fi
  "$@" >>"$log" 2>&1
}
failed() {
  say "$1 failed; the end of $log_name:"
  tail -n 12 "$log" | sed 's/^/  /'
  exit 1
}

say "installing packages (everything is logged in $log_name)"
quietly bash scripts/install-deps.sh || failed "installing packages"
say "building in $(shown "$build_dir")/"
quietly env BUILD_DIR="$build_dir" bash scripts/build.sh -DVONDREL_TESTS=OFF || failed "the build"

# The profile the program will use, read from its arguments as the program reads them.
profile=default
if [ $# -eq 1 ] && [ "${1:0:1}" != "-" ]; then
  profile=$1
elif [ $# -ge 2 ]; then
  if [ "${1:0:1}" = "-" ]; then profile=$2; elif [ -n "$1" ]; then profile=$1; fi
fi

reg=$build_dir/bin/vondrel-reg
reg_shown=$(shown "$reg")
[ -z "${VONDREL_HKLM:-}" ] || reg_shown="$reg_shown --store $VONDREL_HKLM"
if [ -n "${VONDREL_HKLM:-}" ]; then
  store=$VONDREL_HKLM
elif [ "$(id -u)" -eq 0 ]; then
  store=/var/lib/vondrel/hklm.reg
else
  store=${XDG_CONFIG_HOME:-$HOME/.config}/vondrel/hklm.reg
fi
key="HKLM\\SOFTWARE\\Vondrel\\$profile"
has() { "$reg" query "$key\\$1" /ve >/dev/null 2>&1; }
# A value's data as query shows it (a REG_DWORD in decimal); empty when it is missing. The
# second argument names a value; without it, the key's own value.
value() {
  local data
  if [ $# -lt 2 ]; then
    data=$("$reg" query "$key\\$1" /ve 2>/dev/null) || true
  else
    data=$("$reg" query "$key\\$1" /v "$2" 2>/dev/null) || true
  fi
  data=$(printf '%s\n' "$data" | sed -n 's/^    .*    REG_[A-Z]*    //p' | head -1)
  case "$data" in 0x*) echo $((data)) ;; *) echo "$data" ;; esac
}
set_default() { has "$1" || "$reg" add "$key\\$1" /ve /t REG_SZ /d "$2" /f >/dev/null; }
# A fresh profile seeded here keeps what a first start would choose: the common log format (a
# profile key that exists before the first start is taken for an older release's).
if ! "$reg" query "$key" >/dev/null 2>&1; then
  "$reg" add "$key\\LogPath" /v LogFormat /t REG_DWORD /d 0 /f >/dev/null
fi
set_default DocumentRoot "$root/www"
# A ServerPort key made before the first start would give the proxies the web port; they get the
# port a first start gives a new profile instead.
if ! has ServerPort; then
  if [ "$(id -u)" -eq 0 ]; then web_port=80; else web_port=8080; fi
  "$reg" add "$key\\ServerPort" /ve /d "$web_port" /f >/dev/null
  for name in Proxy ProxyFtp ProxySsl; do
    "$reg" add "$key\\ServerPort" /v "$name" /d 8080 /f >/dev/null
  done
fi
# The forwarding proxy is not part of this build yet: its start would stop at a message box.
set_default 'Proxy\PassHttp' Off

# The port that serves pages: the main host's, or the first virtual host's when they are on.
docroot=$(value DocumentRoot)
port=$(value ServerPort)
port_fix="add '$key\\ServerPort' /ve /d 8081 /f"
if [ "$(value VirtualHost UseVirtualHost)" = On ]; then
  port=$(value 'VirtualHost\0' Port)
  port_fix="add '$key\\VirtualHost\\0' /v Port /t REG_DWORD /d 8081 /f"
fi
port=${port:-80}
# The port as the program reads the text: as far as its leading digits go ("80a81" is 80).
if ! [[ $port =~ ^[0-9]+$ ]]; then
  digits=$(printf '%s' "$port" | sed -n 's/^[[:space:]]*+\{0,1\}\([0-9]*\).*/\1/p')
  say "the port \"$port\" is read as ${digits:-0}; mend it: $reg_shown ${port_fix/8081/${digits:-8081}}"
  port=$((10#${digits:-0}))
fi

# A profile that worked once may not any more: its folder was moved, or another program took
# its port. Say what is wrong and how to mend it, rather than start a server that serves nothing.
broken() {
  say "the profile \"$profile\" in $store cannot serve: $1"
  shift
  for line in "$@"; do say "  $line"; done
  exit 1
}
listens() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Whether the program itself listens on the port (another program may have taken it since the
# check above): one of its descriptors is a listening TCP socket of that port. Without /proc,
# whether anyone does.
program_listens() {
  [ -r /proc/net/tcp ] || { listens "$1"; return; }
  local inode
  for inode in $(awk -v port=":$(printf '%04X' "$1")" '$4 == "0A" && substr($2, length($2) - 4) == port { print $10 }' /proc/net/tcp); do
    ls -l "/proc/$program/fd" 2>/dev/null | grep -qF "socket:[$inode]" && return 0
  done
  return 1
}
# What a server on the port says to a HEAD request.
port_answer() {
  (
    exec 3<>"/dev/tcp/127.0.0.1/$1"
    printf 'HEAD / HTTP/1.0\r\n\r\n' >&3
    timeout 2 cat <&3 || true
  ) 2>/dev/null
}
if [ ! -d "$docroot" ]; then
  broken "its document root $docroot does not exist" \
    "choose a folder: $reg_shown add '$key\\DocumentRoot' /ve /d /path/to/folder /f" \
    "or reset the profile (run.sh seeds it again): $reg_shown delete '$key' /f"
fi
if listens "$port"; then
  who="another program"
  server=$(port_answer "$port" | tr -d '\r' | sed -n 's/^Server: //ip' | head -1)
  [ -z "$server" ] || who="a server that calls itself $server"
  case "$server" in VondrelWeb*) who="$who (a vondrel started earlier?)" ;; esac
  broken "port $port is in use by $who" \
    "stop it, or choose another port: $reg_shown $port_fix"
fi

say "starting vondrel on profile \"$profile\" (store $store)"
# In a process group of its own, so that Ctrl+C reaches it once, from here; a background job of a
# script without job control would ignore SIGINT.
set -m
"$build_dir/bin/vondrel" "$@" >>"$log" 2>&1 &
program=$!
set +m
interrupted=""
trap 'interrupted=1; kill -INT $program 2>/dev/null || true' INT
trap 'interrupted=1; kill -TERM $program 2>/dev/null || true' TERM HUP

# Until the port answers, the program ends, or it showed a box a while ago and still does not
# listen. A first start writes the whole profile, which takes a while on a busy disk.
started=$SECONDS
box_seen=""
listening=""
while [ -z "$interrupted" ] && kill -0 "$program" 2>/dev/null; do
  if program_listens "$port"; then
    listening=1
    break
  fi
  if [ -z "$box_seen" ] && grep -q '^\[headless\] message box' "$log"; then box_seen=$SECONDS; fi
  if [ $((SECONDS - started)) -ge 60 ] || { [ -n "$box_seen" ] && [ $((SECONDS - box_seen)) -ge 3 ]; }; then
    break
  fi
  sleep 0.1
done

if [ -n "$interrupted" ]; then
  :
elif [ -n "$listening" ]; then
  echo "Serving $docroot -- open http://localhost:$port/"
else
  say "vondrel does not listen on port $port; what it said:"
  grep '^\[headless\] message box' "$log" | sed 's/^\[headless\] message box /  /' | tail -n 5 ||
    say "  nothing on its output (a message box on the screen may say more)"
  say "its output is in $log_name"
  # A server that does not listen serves nothing: it is ended (by force if a box holds it).
  kill -TERM "$program" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$program" 2>/dev/null || true
fi

# A signal that reaches run.sh ends the wait early; the program ends in its own time.
while kill -0 "$program" 2>/dev/null; do
  wait "$program" || true
done
wait "$program" && status=0 || status=$?
[ -n "$listening" ] || [ -n "$interrupted" ] || exit 1
exit "$status"
