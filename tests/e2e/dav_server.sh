# Sourced by the WebDAV client tests: starts the program in a sandbox of its own with WebDAV on,
# the document root $www, and one realm over all of it that lets the user "tester" (password
# "secret") write. Sets $url, $work, $www, and an EXIT trap that ends the program and removes
# the sandbox.
#
#   dav_start BUILD_DIR     the program is BUILD_DIR/bin/vondrel unless VONDREL_E2E_PROGRAM says
#   dav_stop                ends the program; fails when its output holds a sanitizer report
#   skip TEXT / fail TEXT   as e2e_common.sh gives them

# shellcheck source=tests/e2e/e2e_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

dav_start() {
  local build=${1:-build}
  command -v curl >/dev/null 2>&1 || fail "curl is not installed (scripts/install-deps.sh installs it)"
  local program=${VONDREL_E2E_PROGRAM:-$build/bin/vondrel}
  [ -x "$program" ] || fail "no program at $program"
  program=$(readlink -f "$program")
  local reg_tool
  reg_tool=$(dirname "$program")/vondrel-reg
  work=$(mktemp -d)
  trap 'dav_stop; rm -rf "$work"' EXIT
  www=$work/www
  mkdir -p "$www" "$work/run" "$work/home"
  local port
  port=$(free_port)
  local key='HKLM\SOFTWARE\Vondrel\default'
  reg() { "$reg_tool" --store "$work/hklm.reg" add "$key\\$1" "${@:2}" /f >/dev/null; }
  reg ServerPort /ve /t REG_SZ /d "$port"
  reg DocumentRoot /ve /t REG_SZ /d "$www"
  reg 'Proxy\PassHttp' /ve /t REG_SZ /d Off
  reg LogPath /v Common /t REG_SZ /d "$work/access.log"
  reg LogPath /v Errors /t REG_SZ /d "$work/errors.log"
  reg DAV /v DAV /t REG_SZ /d On
  reg ACL /ve /t REG_SZ /d On
  reg 'ACL\HTPasswd' /v Count /t REG_DWORD /d 1
  reg 'ACL\HTPasswd' /v 0 /t REG_SZ /d '*Dav:/:tester'
  reg 'ACL\Passwd' /v Count /t REG_DWORD /d 1
  # crypt("secret", "ab")
  reg 'ACL\Passwd' /v 0 /t REG_SZ /d 'tester:abNANd1rDfiNc'
  (cd "$work/home" && exec env VONDREL_HKLM="$work/hklm.reg" VONDREL_RUN="$work/run" HOME="$work/home" \
    VONDREL_UI=headless "$program" - >"$work/program.log" 2>&1) &
  program_pid=$!
  url="http://127.0.0.1:$port"
  local _
  for _ in $(seq 600); do
    curl -s -o /dev/null --max-time 1 "$url/" && return 0
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended at its start"
    sleep 0.1
  done
  fail "the program does not answer on $url"
}

dav_stop() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=""
    if grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/program.log" 2>/dev/null; then
      sed 's/^/  program: /' "$work/program.log" | tail -40
      echo "FAIL: the program's output holds a sanitizer report"
      return 1
    fi
  fi
  return 0
}
