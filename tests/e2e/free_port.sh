# free_port: a port of 127.0.0.1 where nobody listens now, below the range the kernel hands to
# clients (so that no client socket holds it either). Sourced by the end-to-end scripts and the
# benchmarks.

free_port() {
  local low p
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  while :; do
    p=$((10000 + RANDOM % (low - 10000)))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
