#!/usr/bin/python3
"""The lab's Alertmanager receiver: every delivery (a POST of Alertmanager's webhook JSON) is
appended to FILE as one line, so a test reads exactly what was delivered and when.

    webhook.py ADDRESS:PORT FILE
"""
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, HTTPServer

MAX_BODY = 1024 * 1024
_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if not 0 < length <= MAX_BODY:
            self.send_error(413 if length > MAX_BODY else 400)
            return
        body = self.rfile.read(length)
        try:
            delivery = json.loads(body)
        except ValueError:
            self.send_error(400, "not JSON")
            return
        with _lock, open(self.server.out, "a", encoding="utf-8") as f:
            f.write(json.dumps(delivery, sort_keys=True) + "\n")
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: webhook.py ADDRESS:PORT FILE")
    host, _, port = sys.argv[1].rpartition(":")
    server = HTTPServer((host, int(port)), Handler)
    server.out = sys.argv[2]
    open(server.out, "a").close()
    server.serve_forever()


if __name__ == "__main__":
    main()
