#!/usr/bin/python3
"""A loopback origin for the proxy cache's end-to-end test. Every request's line and header block
go to RECORD/NNN.req, and its path to RECORD/hits (one line per request). Answers by path:
  /fresh, /other   a small body, no validator
  /lm              Last-Modified and ETag; 304 when If-Modified-Since is not older
  /big             1 MiB with Last-Modified and ETag; "Range: bytes=N-" (with a matching or no
                   If-Range) gets 206
  /private         Cache-Control: private       /nostore   Cache-Control: no-store
  /vary            Vary: Accept-Encoding
  /pragma          Pragma: no-cache             /redir     302 to /fresh
  /chunked         a chunked body               /slow      1 MiB with Content-Length, sent over 2 s
  /silent          no answer at all (the connection stays open)
    cache_origin.py PORT RECORD_DIR
"""
import os
import sys
import threading
import time

from loopback_listener import serve_forever

port = int(sys.argv[1])
record = sys.argv[2]
counter = [0]
lock = threading.Lock()
LM = "Wed, 01 Jan 2020 00:00:00 GMT"
ETAG = '"v1"'
BIG = bytes((i * 7 + i // 251) % 256 for i in range(1 << 20))


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None
        data += piece
    return data.split(b"\r\n\r\n", 1)[0].decode("latin-1")


def response(status, headers, body, head):
    lines = ["HTTP/1.1 %s" % status] + headers + ["Content-Length: %d" % len(body), "", ""]
    return "\r\n".join(lines).encode() + (b"" if head else body)


def serve(conn):
    try:
        answer(conn)
    except OSError:
        pass  # a proxy that left in the middle


def answer(conn):
    with conn:
        head = read_head(conn)
        if head is None:
            return
        with lock:
            counter[0] += 1
            with open(os.path.join(record, "%03d.req" % counter[0]), "w") as f:
                f.write(head)
            line = head.split("\r\n")[0]
            method, path = line.split(" ")[0], line.split(" ")[1]
            with open(os.path.join(record, "hits"), "a") as f:
                f.write(path + "\n")
        fields = {}
        for h in head.split("\r\n")[1:]:
            name, _, value = h.partition(":")
            fields[name.strip().lower()] = value.strip()
        is_head = method == "HEAD"
        if path == "/lm":
            if fields.get("if-modified-since") == LM:
                conn.sendall(b"HTTP/1.1 304 Not Modified\r\nETag: %s\r\n\r\n" % ETAG.encode())
                return
            reply = response("200 OK", ["Last-Modified: " + LM, "ETag: " + ETAG], b"validated body\n", is_head)
        elif path == "/big":
            rng = fields.get("range", "")
            if_range = fields.get("if-range")
            if rng.startswith("bytes=") and rng.endswith("-") and if_range in (None, ETAG, LM):
                start = int(rng[6:-1])
                body = BIG[start:]
                reply = response("206 Partial Content",
                                 ["Last-Modified: " + LM, "ETag: " + ETAG,
                                  "Content-Range: bytes %d-%d/%d" % (start, len(BIG) - 1, len(BIG))],
                                 body, is_head)
            else:
                reply = response("200 OK", ["Last-Modified: " + LM, "ETag: " + ETAG], BIG, is_head)
        elif path == "/private":
            reply = response("200 OK", ["Cache-Control: private"], b"mine\n", is_head)
        elif path == "/nostore":
            reply = response("200 OK", ["Cache-Control: no-store"], b"gone\n", is_head)
        elif path == "/vary":
            reply = response("200 OK", ["Vary: Accept-Encoding"], b"varies\n", is_head)
        elif path == "/pragma":
            reply = response("200 OK", ["Pragma: no-cache"], b"pragma\n", is_head)
        elif path == "/redir":
            reply = response("302 Found", ["Location: http://127.0.0.1:%d/fresh" % port], b"", is_head)
        elif path == "/chunked":
            reply = (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                     b"6\r\nfirst \r\n7\r\nsecond \r\n5\r\nthird\r\n0\r\n\r\n")
        elif path == "/silent":
            time.sleep(600)
            return
        elif path == "/slow":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(BIG))
            for i in range(0, len(BIG), len(BIG) // 8):
                conn.sendall(BIG[i:i + len(BIG) // 8])
                time.sleep(0.25)
            return
        else:
            reply = response("200 OK", ["Content-Type: text/plain"], ("body of %s\n" % path).encode(), is_head)
        conn.sendall(reply)


serve_forever(port, serve)
