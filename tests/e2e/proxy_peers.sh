# The peers behind the proxy in its end-to-end test and soak (sourced after program_lib.sh):
#   start_origin RECORD_DIR   the recording origin (recording_origin.py) on origin_port
#   start_tls_server          openssl s_server with a certificate of its own on tls_port
#   proxy_store STORE         the proxy switched on in STORE (ports in port and proxy_port)
proxy_peers_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

start_origin() {
  origin_port=$(free_port)
  mkdir -p "$1"
  /usr/bin/python3 "$proxy_peers_dir/recording_origin.py" "$origin_port" "$1" &
  program_pids[origin]=$!
  wait_for_port "$origin_port"
}

start_tls_server() {
  tls_port=$(free_port)
  openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 \
    -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
  openssl s_server -quiet -accept "$tls_port" -cert "$work/cert.pem" -key "$work/key.pem" -www \
    >/dev/null 2>&1 &
  program_pids[tls]=$!
  wait_for_port "$tls_port"
}

# proxy_store STORE: the program's ports (port, proxy_port) and a store with the proxy on, open
# for CONNECT to tls_port.
proxy_store() {
  port=$(free_port)
  proxy_port=$(free_port)
  reg "$1" ServerPort /v ProxyServer /t REG_SZ /d On
  reg "$1" ServerPort /v Proxy /t REG_SZ /d "$proxy_port"
  reg "$1" 'Proxy\PassSecurity' /ve /t REG_SZ /d On
  reg "$1" ConnectPort /v SSL /t REG_SZ /d "443, $tls_port"
}
