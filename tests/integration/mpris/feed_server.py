#!/usr/bin/python3
"""A release-feed server for the update tests, on 127.0.0.1 only.

Usage: feed_server.py ROUTES.json REQUESTS.log
ROUTES.json maps a path to {"status": 200, "body": "..."}; it is read again on every request,
so a test can change an answer between checks. Every request's path is appended to REQUESTS.log.
Prints the port it listens on, then serves until SIGTERM.
"""
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[2], "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        try:
            with open(sys.argv[1], encoding="utf-8") as routes:
                route = json.load(routes).get(self.path)
        except (OSError, ValueError):
            route = None
        status, body = (404, "not found") if route is None else (route.get("status", 200), route["body"])
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
