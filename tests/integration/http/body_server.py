#!/usr/bin/python3
"""An HTTP server on 127.0.0.1 whose answers have bodies of chosen sizes, for the body limit tests.

  /size/N       200 with Content-Length N and N bytes of text lines
  /endless      200 with no length: text lines for ever, until the client goes
  /announced/N  200 announcing Content-Length N, then text lines until the client goes
Prints the port it listens on, then serves until killed.
"""
import socket
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LINE = b"#EXT-X-JUNK:" + b"x" * 51 + b"\n"  # 64 bytes
CHUNK = LINE * 1024


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        try:
            if parts[0] == "size":
                size = int(parts[1])
                self.head(size)
                body = (CHUNK * (size // len(CHUNK) + 1))[:size]
                self.wfile.write(body)
            elif parts[0] in ("endless", "announced"):
                self.head(int(parts[1]) if parts[0] == "announced" else None)
                while True:
                    self.wfile.write(CHUNK)
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass

    def head(self, length):
        self.send_response(200)
        self.send_header("Content-Type", "application/vnd.apple.mpegurl")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
