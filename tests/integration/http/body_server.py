#!/usr/bin/python3
"""An HTTP server on 127.0.0.1 for the HTTP client's tests: bodies of chosen sizes, chosen status
codes, answers cut short or never given, and what the client said.

  /size/N       200 with Content-Length N and N bytes of text lines
  /endless      200 with no length: text lines for ever, until the client goes
  /announced/N  200 announcing Content-Length N, then text lines until the client goes
  /status/N     status N with a short body
  /trickle      200 with no length: a line every 50 ms for 1.5 s
  /agent        200 whose body is the request's User-Agent header
  /late         200 with a short body after 1.5 s
  /binary/N     200 with N bytes of MPEG-TS-like data (video/mp2t)
  /playlist/N   200 with N bytes of a playlist ("#EXTM3U" first), typed application/octet-stream
  /gzip/N       200 with N bytes of MPEG-TS-like data, sent gzip-encoded (a few KiB on the wire)
With --tls DIR it also serves the same over TLS with a self-signed certificate made in DIR.
Prints the port it listens on (then the TLS port), then serves until killed.
"""
import argparse
import gzip
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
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
            elif parts[0] in ("binary", "playlist", "gzip"):
                size = int(parts[1])
                first = b"#EXTM3U\n" if parts[0] == "playlist" else b""
                body = (first + (b"\x47" * 187 if not first else LINE) * (size // 64 + 1))[:size]
                if parts[0] == "gzip":
                    body = gzip.compress(body)
                self.head(len(body), content_type="application/octet-stream" if first else "video/mp2t",
                          encoding="gzip" if parts[0] == "gzip" else None)
                self.wfile.write(body)
            elif parts[0] == "status":
                self.head(len(LINE), int(parts[1]))
                self.wfile.write(LINE)
            elif parts[0] == "trickle":
                self.head(None)
                for _ in range(30):
                    self.wfile.write(LINE)
                    self.wfile.flush()
                    time.sleep(0.05)
            elif parts[0] == "agent":
                agent = self.headers.get("User-Agent", "").encode()
                self.head(len(agent))
                self.wfile.write(agent)
            elif parts[0] == "late":
                time.sleep(1.5)
                self.head(len(LINE))
                self.wfile.write(LINE)
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError, socket.timeout, ssl.SSLError):
            pass

    def head(self, length, status=200, content_type="application/vnd.apple.mpegurl", encoding=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if encoding:
            self.send_header("Content-Encoding", encoding)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def log_message(self, *args):
        pass


def serve(server):
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def tls_server(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", metavar="DIR")
    args = parser.parse_args()
    ports = [serve(ThreadingHTTPServer(("127.0.0.1", 0), Handler))]
    if args.tls:
        ports.append(serve(tls_server(args.tls)))
    print(" ".join(str(port) for port in ports), flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main())
