#!/usr/bin/python3
"""Small loopback servers behind the gateways' end-to-end test.

  gateway_peers.py pop3 PORT RECORD     a POP3 server: one mailbox "u"/"pw" with one message; every
                                        command line it receives is appended to RECORD
  gateway_peers.py http PORT ROOT       a web server of the files under ROOT
"""
import socketserver
import sys
import http.server
import functools

MESSAGE = b"From: a@example.test\r\nSubject: gateway test\r\n\r\nthe message through the gateway\r\n"


class Pop3(socketserver.StreamRequestHandler):
    def handle(self):
        out = self.wfile
        out.write(b"+OK test POP3 ready\r\n")
        user = None
        while True:
            line = self.rfile.readline()
            if not line:
                return
            with open(sys.argv[3], "ab") as record:
                record.write(line)
            word = line.strip().split(b" ", 1)
            command = word[0].upper()
            argument = word[1] if len(word) > 1 else b""
            if command == b"USER":
                user = argument
                out.write(b"+OK user\r\n")
            elif command == b"PASS":
                if user == b"u" and argument == b"pw":
                    out.write(b"+OK logged in\r\n")
                else:
                    out.write(b"-ERR wrong\r\n")
            elif command == b"LIST":
                if argument:
                    out.write(b"+OK 1 %d\r\n" % len(MESSAGE))
                else:
                    out.write(b"+OK 1 messages\r\n1 %d\r\n.\r\n" % len(MESSAGE))
            elif command == b"RETR":
                out.write(b"+OK message\r\n" + MESSAGE + b".\r\n")
            elif command == b"STAT":
                out.write(b"+OK 1 %d\r\n" % len(MESSAGE))
            elif command == b"QUIT":
                out.write(b"+OK bye\r\n")
                return
            else:
                out.write(b"-ERR unknown\r\n")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    kind, port = sys.argv[1], int(sys.argv[2])
    if kind == "pop3":
        Server(("127.0.0.1", port), Pop3).serve_forever()
    else:
        handler = functools.partial(QuietHandler, directory=sys.argv[3])
        http.server.ThreadingHTTPServer(("127.0.0.1", port), handler).serve_forever()


main()
