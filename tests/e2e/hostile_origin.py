#!/usr/bin/python3
"""A loopback origin that frames its answers in ways a shared cache must not take at face value,
for the proxy cache's safety test. Every request's header block goes to RECORD/NNN.req and its
path to RECORD/hits (one line per request). Answers by path:
  /huge        50 MiB chunked, with Last-Modified; 304 to If-Modified-Since of it. The first
               request is sent slowly (about 10 s), the later ones at once
  /slowcl      20 MiB with Content-Length; "Range: bytes=N-" gets 206. The first request is
               sent slowly (about 4 s)
  /clte        chunked and "Content-Length: 3" at once
  /twocl       two Content-Length lines that differ      /listcl  "Content-Length: 5, 6"
  /samecl      "Content-Length: 5, 5"
  /hop         "Connection: X-Origin-Hop" with an X-Origin-Hop line
  /nocache     Cache-Control: no-cache                    /maxage0  Cache-Control: max-age=0
  /expired     an Expires in the past                     /lmnocache  no-cache with Last-Modified
               (304 to If-Modified-Since of it)
  /doc, /doc2  a plain body; PUT /doc answers 201, POST /form answers 303 to /doc2
    hostile_origin.py PORT RECORD_DIR
"""
import os
import sys
import threading
import time

from loopback_listener import serve_forever

port = int(sys.argv[1])
record = sys.argv[2]
counter = [0]
hits = {}
lock = threading.Lock()
LM = "Wed, 01 Jan 2020 00:00:00 GMT"
HUGE_CHUNK = bytes((i * 13 + i // 253) % 256 for i in range(1 << 16))
HUGE_CHUNKS = 800  # 50 MiB
SLOW_CHUNKS = 320  # 20 MiB


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None, b""
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def plain(status, headers, body):
    lines = ["HTTP/1.1 %s" % status] + headers + ["Content-Length: %d" % len(body), "", ""]
    return "\r\n".join(lines).encode() + body


def serve(conn):
    try:
        with conn:
            answer(conn)
    except OSError:
        pass  # a proxy that left in the middle


def answer(conn):
    head, rest = read_request(conn)
    if head is None:
        return
    lines = head.split("\r\n")
    method, path = lines[0].split(" ")[0], lines[0].split(" ")[1]
    fields = {}
    for h in lines[1:]:
        name, _, value = h.partition(":")
        fields[name.strip().lower()] = value.strip()
    length = int(fields.get("content-length", "0") or 0)
    while len(rest) < length:
        piece = conn.recv(65536)
        if not piece:
            break
        rest += piece
    with lock:
        counter[0] += 1
        hits[path] = hits.get(path, 0) + 1
        seen = hits[path]
        with open(os.path.join(record, "%03d.req" % counter[0]), "w") as f:
            f.write(head)
        with open(os.path.join(record, "hits"), "a") as f:
            f.write(path + "\n")
    if path == "/huge":
        if fields.get("if-modified-since") == LM:
            conn.sendall(b"HTTP/1.1 304 Not Modified\r\n\r\n")
            return
        conn.sendall(("HTTP/1.1 200 OK\r\nLast-Modified: %s\r\nTransfer-Encoding: chunked\r\n\r\n" % LM).encode())
        for i in range(HUGE_CHUNKS):
            conn.sendall(b"%x\r\n" % len(HUGE_CHUNK) + HUGE_CHUNK + b"\r\n")
            if seen == 1:
                time.sleep(0.0125)
        conn.sendall(b"0\r\n\r\n")
    elif path == "/slowcl":
        body = HUGE_CHUNK * SLOW_CHUNKS
        rng = fields.get("range", "")
        if rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
            conn.sendall(("HTTP/1.1 206 Partial Content\r\nLast-Modified: %s\r\n"
                          "Content-Range: bytes %d-%d/%d\r\nContent-Length: %d\r\n\r\n"
                          % (LM, start, len(body) - 1, len(body), len(body) - start)).encode())
            conn.sendall(body[start:])
            return
        conn.sendall(("HTTP/1.1 200 OK\r\nLast-Modified: %s\r\nContent-Length: %d\r\n\r\n"
                      % (LM, len(body))).encode())
        for i in range(SLOW_CHUNKS):
            conn.sendall(HUGE_CHUNK)
            if seen == 1:
                time.sleep(0.0125)
    elif path == "/clte":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
                     b"6\r\nhello \r\n5\r\nworld\r\n0\r\n\r\n")
    elif path == "/twocl":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!")
    elif path == "/listcl":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\nhello!")
    elif path == "/samecl":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello")
    elif path == "/hop":
        conn.sendall(plain("200 OK", ["Connection: X-Origin-Hop", "X-Origin-Hop: 1", "X-Kept: 2"], b"hop\n"))
    elif path == "/nocache":
        conn.sendall(plain("200 OK", ["Cache-Control: no-cache"], b"no-cache\n"))
    elif path == "/maxage0":
        conn.sendall(plain("200 OK", ["Cache-Control: max-age=0"], b"max-age\n"))
    elif path == "/expired":
        conn.sendall(plain("200 OK", ["Date: " + time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime()),
                                      "Expires: Thu, 01 Jan 1970 00:00:00 GMT"], b"expired\n"))
    elif path == "/lmnocache":
        if fields.get("if-modified-since") == LM:
            conn.sendall(b"HTTP/1.1 304 Not Modified\r\n\r\n")
            return
        conn.sendall(plain("200 OK", ["Cache-Control: no-cache", "Last-Modified: " + LM], b"lm no-cache\n"))
    elif method == "PUT" and path == "/doc":
        conn.sendall(plain("201 Created", [], b""))
    elif method == "POST" and path == "/form":
        conn.sendall(plain("303 See Other", ["Location: /doc2"], b""))
    else:
        conn.sendall(plain("200 OK", [], ("body of %s #%d\n" % (path, seen)).encode()))


serve_forever(port, serve)
