#!/usr/bin/python3
"""A loopback origin server for the proxy's end-to-end test. It writes every request it receives,
header block and body as they came, to RECORD (one file per request, numbered), and answers by
path: /plain a small body with Content-Length, /chunked a body in three chunks (HTTP/1.1),
/big a 1 MiB body, /post the sha256 and length of the body it read, /slow-head a HEAD answer
on a kept-alive connection.

    recording_origin.py PORT RECORD_DIR
"""
import hashlib
import os
import sys
import threading

from loopback_listener import serve_forever

port = int(sys.argv[1])
record = sys.argv[2]
counter = [0]
lock = threading.Lock()


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None, None
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        piece = conn.recv(65536)
        if not piece:
            break
        body += piece
    return head + b"\r\n\r\n", body


def serve(conn):
    try:
        answer(conn)
    except OSError:
        pass  # a proxy that left in the middle (the soak's aborted clients)


def answer(conn):
    with conn:
        while True:
            head, body = read_request(conn)
            if head is None:
                return
            with lock:
                counter[0] += 1
                n = counter[0]
            with open(os.path.join(record, "%03d.req" % n), "wb") as f:
                f.write(head + body)
            line = head.split(b"\r\n")[0].decode("latin-1")
            method, path = line.split(" ")[0], line.split(" ")[1]
            if path == "/chunked":
                reply = (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                         b"Transfer-Encoding: chunked\r\n\r\n"
                         b"6\r\nfirst \r\n7\r\nsecond \r\n5;x=y\r\nthird\r\n0\r\n\r\n")
            elif path == "/post":
                text = ("%d %s\n" % (len(body), hashlib.sha256(body).hexdigest())).encode()
                reply = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(text), text)
            elif path == "/big":
                data = bytes(range(256)) * 4096
                reply = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(data) + data
            else:
                text = b"hello from the origin\n"
                reply = (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                         b"Content-Length: %d\r\nVia: 1.1 elsewhere\r\n"
                         b"Keep-Alive: timeout=60\r\n\r\n" % len(text))
                if method != "HEAD":
                    reply += text
            conn.sendall(reply)


serve_forever(port, serve)
