#!/usr/bin/env bash
# The forwarding proxy end to end with curl against a loopback origin that records every request
# it receives (recording_origin.py): the request as the origin sees it (the path form of the
# request line, Host, Via, X-Forwarded-For, the User-Agent's addition, no Proxy-* line), the
# answer as the client sees it (hop-by-hop lines replaced, "Connection: close"), a chunked origin
# re-chunked, a 1 MiB body whole, requests written at once answered in order, a POST whose body arrives in three pieces, a HEAD to a
# kept-alive origin answered at once, the proxy log's line, a TLS session tunnelled by CONNECT to
# `openssl s_server`, a parent proxy (tinyproxy) used and passed over for a host of the NoProxy
# list, and the refusals: an origin nobody listens on, a host without a name, a chunked request
# body, CONNECT to a port not allowed, a client outside the proxy's access rule, the proxy
# switched off for http.
#
#   tests/e2e/proxy_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#
# Exits 77 (ctest's skip) with a line "SKIP: ..." when curl, python3, openssl or tinyproxy is
# missing; under CI=true, where the install step installs every tool, that fails instead.
set -euo pipefail

build=${1:-build}
name=proxy
. "$(dirname "$0")/program_lib.sh"

for tool in curl /usr/bin/python3 sha256sum openssl tinyproxy; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test)"
done

record=$work/record
mkdir -p "$work/www"
. "$(dirname "$0")/proxy_peers.sh"
start_origin "$record"
# A TLS server for the tunnel.
start_tls_server

store=$work/hklm.reg
proxy_store "$store"
reg "$store" LogPath /v Proxy /t REG_SZ /d "$work/p/proxy.log"
reg "$store" 'Proxy\Env' /v Pseudonym /t REG_SZ /d "proxy.test"
PASS_HTTP=On start_program p "$store" "$port"
proxy=http://127.0.0.1:$proxy_port
origin=http://127.0.0.1:$origin_port

last_request() { cat "$(ls "$record"/*.req | tail -1)"; }

# ---- One GET: what the origin receives, what the client receives -------------------------------
answer=$(curl -s -i -x "$proxy" -U user:secret -H 'Proxy-Connection: keep-alive' \
  -A 'probe/1.0' "$origin/plain")
request=$(last_request | tr -d '\r')
head -1 <<<"$request" | grep -qx 'GET /plain HTTP/1.1' || fail "request line: $request"
grep -qx "Host: 127.0.0.1:$origin_port" <<<"$request" || fail "Host: $request"
grep -qx 'Via: 1.1 proxy.test' <<<"$request" || fail "Via: $request"
grep -qx 'X-Forwarded-For: 127.0.0.1' <<<"$request" || fail "X-Forwarded-For: $request"
grep -qx 'User-Agent: probe/1.0 via proxy gateway VondrelWeb/1.42m' <<<"$request" ||
  fail "User-Agent: $request"
! grep -qi '^proxy-' <<<"$request" || fail "a Proxy-* line reached the origin: $request"
ok "the origin gets the path, Host, Via, X-Forwarded-For, the User-Agent and no Proxy-* line"
head=$(echo "$answer" | tr -d '\r' | sed '/^$/q')
grep -qx 'Connection: close' <<<"$head" || fail "no Connection: close: $head"
! grep -qiE '^(via|keep-alive):' <<<"$head" || fail "hop-by-hop lines passed: $head"
grep -q 'hello from the origin' <<<"$answer" || fail "body: $answer"
ok "the client gets the body with Connection: close and no Via or Keep-Alive of the origin"
grep -q "\"GET $origin/plain HTTP/1.1\" 200 " "$work/p/proxy.log" || fail "proxy log: $(cat "$work/p/proxy.log")"
ok "the proxy log has the request's line"

# ---- Bodies --------------------------------------------------------------------------------------
curl -s --raw -x "$proxy" -o "$work/raw" "$origin/chunked"
[ "$(curl -s -x "$proxy" "$origin/chunked")" = "first second third" ] || fail "chunked body"
[ "$(tail -c 12 "$work/raw" | od -An -c | tr -s ' ')" = " t h i r d \r \n 0 \r \n \r \n" ] ||
  fail "not re-chunked: $(od -c "$work/raw")"
ok "a chunked origin answer reaches the client re-chunked, its body whole"
want=$(/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 4096)' | sha256sum)
got=$(curl -s -x "$proxy" "$origin/big" | sha256sum)
[ "$want" = "$got" ] || fail "1 MiB body differs"
ok "a 1 MiB body arrives whole"
post=$(/usr/bin/python3 - "$proxy_port" "$origin" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
body = [b"a" * 1000, b"b" * 2000, b"c" * 3000]
s.sendall(b"POST %s/post HTTP/1.1\r\nHost: x\r\nContent-Length: 6000\r\n\r\n" % sys.argv[2].encode())
for piece in body:
    time.sleep(0.3)
    s.sendall(piece)
data = b""
while True:
    d = s.recv(65536)
    if not d:
        break
    data += d
print(data.decode().split("\r\n\r\n", 1)[1].strip())
PY
)
want=$(printf '%s' "$(head -c 1000 /dev/zero | tr '\0' a)$(head -c 2000 /dev/zero | tr '\0' b)$(head -c 3000 /dev/zero | tr '\0' c)" | sha256sum | cut -d' ' -f1)
[ "$post" = "6000 $want" ] || fail "POST in three pieces: $post"
ok "a POST whose body comes in three pieces reaches the origin whole"
trace=$(head -c 2000000 /dev/zero | tr '\0' p | curl -s -v -x "$proxy" -H 'Expect: 100-continue' \
  --data-binary @- "$origin/post" 2>&1)
grep -q '^< HTTP/1.1 100 Continue' <<<"$trace" || fail "no 100 Continue through the proxy: $trace"
want=$(head -c 2000000 /dev/zero | tr '\0' p | sha256sum | cut -d' ' -f1)
grep -q "^2000000 $want" <<<"$trace" || fail "the POST after 100 Continue: $(echo "$trace" | tail -3)"
ok "a POST that asks first gets 100 Continue from the proxy and reaches the origin whole"
start=$(date +%s%N)
curl -s -I --max-time 10 -x "$proxy" "$origin/plain" | grep -q '^HTTP/1.1 200' || fail "HEAD"
[ $(( ($(date +%s%N) - start) / 1000000 )) -lt 5000 ] || fail "HEAD took its time"
ok "a HEAD to a kept-alive origin returns at once"

# ---- Requests written at once on one connection --------------------------------------------------
pipelined() { /usr/bin/python3 "$(dirname "$0")/pipelined_client.py" "$proxy_port" "$@"; }
get() { printf 'GET %s HTTP/1.1\\r\\nHost: x\\r\\n%s\\r\\n' "$1" "${2:-}"; }
count=$(ls "$record" | wc -l)
lines=$(grep -c 'Proxy: Info: pipeline request' "$work/p/errors.log" || true)
answers=$(pipelined "$(get "$origin/plain")" "$(get "$origin/chunked")" "$(get "$origin/big")")
[ "$answers" = "HTTP/1.1 200 OK keep 22
HTTP/1.1 200 OK keep 18
HTTP/1.1 200 OK close 1048576" ] || fail "three requests at once: $answers"
[ "$(ls "$record" | wc -l)" = $((count + 3)) ] || fail "the origin did not see three requests"
sed -n 1p "$(ls "$record"/*.req | tail -3 | head -1)" | grep -q '^GET /plain ' || fail "order at the origin"
sed -n 1p "$(ls "$record"/*.req | tail -1)" | grep -q '^GET /big ' || fail "order at the origin"
[ "$(grep -c 'Proxy: Info: pipeline request' "$work/p/errors.log")" = $((lines + 2)) ] ||
  fail "pipeline lines: $(cat "$work/p/errors.log")"
ok "three requests at once get their answers in order, the last with Connection: close"
answers=$(pipelined "$(get "$origin/plain")" "$(get "$origin/plain" 'Connection: close\r\n')" "$(get "$origin/plain")")
[ "$answers" = "HTTP/1.1 200 OK keep 22
HTTP/1.1 200 OK close 22" ] || fail "a pipelined Connection: close: $answers"
ok "a pipelined Connection: close ends the connection after its own answer"
dead=$(free_port)
count=$(ls "$record" | wc -l)
answers=$(pipelined "$(get "http://127.0.0.1:$dead/")" "$(get "$origin/plain")")
[[ $answers == "HTTP/1.1 500 Server Error close "* && $answers != *$'\n'* ]] ||
  fail "a request after one that fails: $answers"
[ "$(ls "$record" | wc -l)" = "$count" ] || fail "the request after a failed one reached the origin"
answers=$(pipelined "$(get "$origin/plain")" 'CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: x\r\n\r\n')
[ "$answers" = "HTTP/1.1 200 OK close 22" ] || fail "a pipelined CONNECT: $answers"
answers=$(pipelined "$(get "$origin/plain")" "$(printf 'HEAD %s HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n' "$origin/plain")")
[ "$answers" = "HTTP/1.1 200 OK keep 22
HTTP/1.1 200 OK close 0" ] || fail "GET then HEAD: $answers"
ok "a failed request's page ends the connection; a pipelined CONNECT is not served"

# ---- Refusals ------------------------------------------------------------------------------------
dead=$(free_port)
answer=$(curl -s -i -x "$proxy" "http://127.0.0.1:$dead/")
grep -q "Can't make connection with the requested server" <<<"$answer" || fail "dead origin: $answer"
ok "an origin nobody listens on gets the 500 page"
answer=$(curl -s -i -x "$proxy" "http://no-such-host.invalid/")
grep -q "Can't find the DNS entry" <<<"$answer" || fail "unknown host: $answer"
ok "a host without a name gets the DNS 500 page"
count=$(ls "$record" | wc -l)
answer=$(printf 'x' | curl -s -i -x "$proxy" -H 'Transfer-Encoding: chunked' --data-binary @- "$origin/post")
head -1 <<<"$answer" | grep -q ' 400 ' || fail "chunked request: $answer"
[ "$(ls "$record" | wc -l)" = "$count" ] || fail "a chunked request reached the origin"
ok "a chunked request body is refused, never passed on"

# ---- The gate: what on the proxy's port is no http:// request ----------------------------------
raw_exchange() { # raw_exchange PORT TEXT: the first line of the answer to TEXT
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf '%b' "$2" >&3
  head -1 <&3 | tr -d '\r'
  exec 3<&-
}
echo "a document" >"$work/p/home/doc.txt"
[ "$(curl -s "$proxy/doc.txt")" = "a document" ] || fail "a path on the proxy port"
ok "a plain path on the proxy's port is served from the document tree"
line=$(raw_exchange "$proxy_port" 'OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n')
[ "$line" = "HTTP/1.1 403 Forbidden" ] || fail "OPTIONS on the proxy port: $line"
ok "OPTIONS on the proxy's port gets 403"

# ---- CONNECT -------------------------------------------------------------------------------------
page=$(curl -s -k -p -x "$proxy" --max-time 20 "https://127.0.0.1:$tls_port/" || true)
[[ $page == *"s_server"* ]] || fail "no TLS session through the tunnel: $page"
grep -q "\"CONNECT 127.0.0.1:$tls_port HTTP/1.1\" 200 0" "$work/p/proxy.log" ||
  fail "no tunnel line in the proxy log: $(cat "$work/p/proxy.log")"
ok "CONNECT to an allowed port carries a TLS session, and the proxy log has its line"
line=$(raw_exchange "$proxy_port" "CONNECT 127.0.0.1:$origin_port HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n")
[ "$line" = "HTTP/1.1 403 Forbidden" ] || fail "CONNECT to a port not allowed: $line"
[ "$(ls "$record" | wc -l)" = "$count" ] || fail "the tunnel reached a port not allowed"
ok "CONNECT to a port not in the list gets 403"
stop_program p

# ---- The proxy's access rule covers every proxy request -----------------------------------------
reg "$store" 'ProxyACL\1\IP' /ve /t REG_SZ /d "10.9.9.9"
PASS_HTTP=On start_program r "$store" "$port"
answer=$(curl -s -i -x "$proxy" "$origin/plain")
grep -q "Your access to the document not allowed" <<<"$answer" || fail "ACL: $answer"
line=$(raw_exchange "$proxy_port" 'CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: x\r\n\r\n')
[ "$line" = "HTTP/1.1 403 Forbidden" ] || fail "CONNECT refused by the ACL: $line"
ok "a client outside the proxy's access rule gets 403 for http:// and CONNECT"
stop_program r
reg "$store" 'ProxyACL\1\IP' /ve /t REG_SZ /d "127.0.0.1"

# The proxy open for CONNECT alone, on a port of its own.
tunnel_port=$(free_port)
reg "$store" ServerPort /v ProxySsl /t REG_SZ /d "$tunnel_port"
# ---- The parent proxy: used, and passed over for a host of the NoProxy list -----------------------
parent_port=$(free_port)
cat >"$work/tinyproxy.conf" <<CONF
Port $parent_port
Listen 127.0.0.1
Timeout 30
Allow 127.0.0.1
ViaProxyName "parent.test"
CONF
tinyproxy -d -c "$work/tinyproxy.conf" >"$work/tinyproxy.log" 2>&1 &
program_pids[parent]=$!
wait_for_port "$parent_port"
reg "$store" 'Proxy\ExternalProxy' /ve /t REG_SZ /d On
reg "$store" Servers /v ExtProxy /t REG_SZ /d 127.0.0.1
reg "$store" ProxyPort /ve /t REG_SZ /d "$parent_port"
# The default NoProxy names 127.0.0.1: the origin on loopback is reached through the parent only
# once the list names another host.
reg "$store" Servers /v NoProxy /t REG_SZ /d "10.0.0.1"
PASS_HTTP=On start_program s "$store" "$port"
[ "$(curl -s -x "$proxy" "$origin/plain")" = "hello from the origin" ] || fail "through the parent"
request=$(last_request | tr -d '\r')
grep -q '^Via: .*parent.test' <<<"$request" || fail "the parent was not used: $request"
! grep -qi '^proxy-' <<<"$request" || fail "a Proxy-* line reached the origin: $request"
ok "with ExternalProxy the request goes through the parent proxy"
stop_program s
reg "$store" Servers /v NoProxy /t REG_SZ /d "10.0.0.1, 127.0.0.*"
PASS_HTTP=On start_program s "$store" "$port"
[ "$(curl -s -x "$proxy" "$origin/plain")" = "hello from the origin" ] || fail "direct"
request=$(last_request | tr -d '\r')
! grep -q 'parent.test' <<<"$request" || fail "a NoProxy host went through the parent: $request"
ok "a host of the NoProxy list is reached directly"
stop_program s
reg "$store" 'Proxy\ExternalProxy' /ve /t REG_SZ /d Off

PASS_HTTP=Off start_program q "$store" "$port"
answer=$(curl -s -i -x "http://127.0.0.1:$tunnel_port" "$origin/plain" || true)
grep -q "Proxy Server Error: Protocol http forbidden" <<<"$answer" || fail "PassHttp Off: $(echo "$answer" | tail -3)"
ok "with PassHttp Off an http:// request on the tunnel's port gets 403"
stop_program q
finish
