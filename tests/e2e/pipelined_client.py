#!/usr/bin/python3
"""Writes REQUESTS (one argument each, with \\r\\n written as such) at once on one connection to
the proxy at PORT, reads until the proxy closes, and prints each answer it can frame: its status
line, then "close" or "keep" as its Connection line says, then its body's length, one answer a
line, in the order they came; a last line "rest N" counts bytes no answer framed.

    pipelined_client.py PORT REQUEST...
"""
import socket
import sys

port = int(sys.argv[1])
requests = [a.encode().decode("unicode_escape").encode("latin-1") for a in sys.argv[2:]]
s = socket.create_connection(("127.0.0.1", port), timeout=30)
s.sendall(b"".join(requests))
data = b""
while True:
    piece = s.recv(65536)
    if not piece:
        break
    data += piece

heads = [r.split(b" ", 1)[0] for r in requests]
while data:
    end = data.find(b"\r\n\r\n")
    if end < 0:
        break
    head = data[:end].decode("latin-1").split("\r\n")
    data = data[end + 4:]
    fields = {}
    for line in head[1:]:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    method = heads.pop(0) if heads else b"GET"
    status = int(head[0].split(" ")[1])
    body = b""
    if method == b"HEAD" or status in (204, 304):
        pass
    elif fields.get("transfer-encoding", "").lower() == "chunked":
        while True:
            line_end = data.find(b"\r\n")
            size = int(data[:line_end].split(b";")[0], 16)
            body += data[line_end + 2:line_end + 2 + size]
            data = data[line_end + 2 + size + 2:]
            if size == 0:
                break
    elif "content-length" in fields:
        n = int(fields["content-length"])
        body, data = data[:n], data[n:]
    else:
        body, data = data, b""
    print(head[0], "close" if fields.get("connection", "").lower() == "close" else "keep", len(body))
if data:
    print("rest", len(data))
