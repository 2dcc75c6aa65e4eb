# Shared by the proxy cache's end-to-end scripts (sourced after program_lib.sh): a loopback
# origin that records what it is asked, and the store of a caching proxy whose CacheRoot is the
# site's document root.
#   start_cache_origin SCRIPT   checks the tools, starts the origin SCRIPT (in tests/e2e) on
#                               origin_port, recording into $record; makes $www
#   cache_proxy_store           the store $store of a caching proxy on proxy_port (site on port),
#                               its logs in $work/p; sets proxy, origin and cache (the folder
#                               of the origin's copies)
#   hits PATH                   how often the origin was asked for PATH

start_cache_origin() {
  for tool in curl /usr/bin/python3 sha256sum; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test)"
  done
  record=$work/record
  www=$work/www
  mkdir -p "$record" "$www"
  origin_port=$(free_port)
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/$1" "$origin_port" "$record" &
  program_pids[origin]=$!
  wait_for_port "$origin_port"
}

cache_proxy_store() {
  store=$work/hklm.reg
  port=$(free_port)
  proxy_port=$(free_port)
  reg "$store" ServerPort /v ProxyServer /t REG_SZ /d On
  reg "$store" ServerPort /v Proxy /t REG_SZ /d "$proxy_port"
  reg "$store" DocumentRoot /ve /t REG_SZ /d "$www"
  reg "$store" LogPath /v Proxy /t REG_SZ /d "$work/p/proxy.log"
  reg "$store" Cache /v Cache /t REG_SZ /d On
  reg "$store" Cache /v CacheLogFile /t REG_SZ /d "$work/p/cache.log"
  reg "$store" Cache /v CacheDefaultExpiry /t REG_DWORD /d 60
  proxy=http://127.0.0.1:$proxy_port
  origin=http://127.0.0.1:$origin_port
  cache=$www/http/127.0.0.1%3a$origin_port
}

hits() { grep -cx "$1" "$record/hits" 2>/dev/null || true; }
