# Sourced by the end-to-end tests: skip and fail as ctest reads them, and a free port.
#   $test_name  the name in the summary line; $passed  the checks passed so far; $work  the
#   test's sandbox, whose program.log and errors.log a failure shows.

passed=${passed:-0}
work=${work:-}
# ctest's skip (77) with a line "SKIP: ..."; under CI=true, where the install step installs every
# tool, a failure instead.
skip() {
  [ "${CI:-}" = true ] && fail "$* (under CI=true this is no reason to skip)"
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" | tail -20
  [ -f "$work/errors.log" ] && sed 's/^/  error log: /' "$work/errors.log" | tail -20
  echo "$test_name: $passed passed, 1 failed"
  exit 1
}

# A port that nothing listens on, below the range the kernel hands to clients, so that no client
# socket holds it.
free_port() {
  local low port
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  port=$((10000 + ($$ + RANDOM) % (low - 10000)))
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((10000 + (port - 9999) % (low - 10000))); done
  echo "$port"
}
