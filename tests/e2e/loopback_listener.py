"""The listening loop the loopback origins of the end-to-end tests share: every connection on a
thread of its own, running serve(connection)."""
import socket
import threading


def serve_forever(port, serve):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()
