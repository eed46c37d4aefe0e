#!/usr/bin/env python3
"""Bytes one daily update check costs, with and without a changed catalogue.

Serves the shipped catalogue, signed with the build folder's development key,
from the local test server (tests/support/https_server.py, 127.0.0.1 only)
with an ETag and a Last-Modified, and lets a built engine check for updates
twice through a byte-counting TCP relay on 127.0.0.1:

  1. a first check, with no validator yet: the whole signed catalogue (200);
  2. a second check, naming the validator the first one kept: 304.

It prints, per check, the bytes of the HTTP request and answer as the server
counted them and the bytes that crossed the TCP connection both ways (the TLS
handshake and record overhead included), and what a million installs checking
once a day would cost the server in each case.

  bench/update_traffic.py [--build build/default]
"""

import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INSTALLS = 1_000_000


class Relay:
    """Forwards 127.0.0.1 connections to the server, counting bytes per connection."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen()
        self.port = self.listener.getsockname()[1]
        self.connections = []  # [to server, to client] per connection, in order
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target_port))
            counts = [0, 0]
            self.connections.append(counts)
            done = threading.Event()
            threading.Thread(target=self.pipe, args=(client, server, counts, 0, done),
                             daemon=True).start()
            threading.Thread(target=self.pipe, args=(server, client, counts, 1, done),
                             daemon=True).start()

    @staticmethod
    def pipe(source, sink, counts, index, done):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                counts[index] += len(data)
                sink.sendall(data)
        except OSError:
            pass
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def start_server():
    server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tests/support/https_server.py")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    settings = {}
    for line in server.stdout:
        line = line.strip()
        if line == "ready":
            return server, settings
        name, _, value = line.partition("=")
        settings[name] = value
    raise SystemExit("the test server did not start")


def read_records(folder):
    records = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".json"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                records.append(json.load(f))
    return records


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "default"))
    args = parser.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    key = os.path.join(args.build, "catalog-dev-key", "private.pem")
    work = tempfile.mkdtemp(prefix="dravik-traffic-")
    server = None
    try:
        envelope_file = os.path.join(work, "catalog.json")
        subprocess.run([os.path.join(bin_dir, "dravik-catalog"), "envelope", key,
                        os.path.join(bin_dir, "rules.json"), envelope_file], check=True,
                       stdout=subprocess.DEVNULL)
        with open(envelope_file, "rb") as f:
            envelope = f.read()

        server, settings = start_server()
        folder = settings["DRAVIK_TEST_SERVER_DIR"]
        path = "/rules/catalog.json"
        route = {"status": 200, "headers": [["Content-Type", "application/json"]],
                 "bodyBase64": base64.b64encode(envelope).decode("ascii"),
                 "etag": '"c3-5b1f0e"', "lastModified": "Tue, 15 Dec 2026 02:00:00 GMT"}
        with open(os.path.join(folder, "routes", path.encode().hex() + ".json"), "w") as f:
            json.dump(route, f)

        relay = Relay(int(settings["DRAVIK_TEST_HTTPS_PORT"]))
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update({"HOME": home, "SSL_CERT_FILE": settings["DRAVIK_TEST_HTTPS_CA"],
                    "DRAVIK_RULES_URL": "https://127.0.0.1:%d%s" % (relay.port, path)})
        request = '{"action":"rules","force":true}\n'
        answers = []
        # Two starts of the engine: the second finds the validator in its state folder.
        for _ in range(2):
            done = subprocess.run([os.path.join(bin_dir, "dravik-core"), "serve"], input=request,
                                  env=env, capture_output=True, text=True, timeout=60)
            answers.append(done.stdout.strip())

        requests = read_records(os.path.join(folder, "requests"))
        sent = read_records(os.path.join(folder, "sent"))
        if len(requests) != 2 or len(sent) != 2 or len(relay.connections) != 2:
            raise SystemExit("expected two checks, got: %s" % answers)
        print("catalogue envelope: %d bytes" % len(envelope))
        rows = []
        for number, (asked, answered, wire) in enumerate(zip(requests, sent, relay.connections)):
            conditional = [v for k, v in asked["headers"] if k.lower() == "if-none-match"]
            print("check %d: engine answered %s" % (number + 1, answers[number]))
            print("  HTTP %d, request %d bytes%s, answer %d bytes; on the TCP connection %d bytes "
                  "up, %d bytes down" % (answered["status"], asked["requestBytes"],
                                         " (If-None-Match %s)" % conditional[0] if conditional
                                         else "", answered["responseBytes"], wire[0], wire[1]))
            rows.append((answered["status"], asked["requestBytes"] + answered["responseBytes"],
                         wire[0] + wire[1]))
        for status, http_bytes, wire_bytes in rows:
            print("a million daily checks answered %d: %.2f GB of HTTP, %.2f GB on the wire" %
                  (status, http_bytes * INSTALLS / 1e9, wire_bytes * INSTALLS / 1e9))
        return 0
    finally:
        if server is not None:
            server.stdin.close()
            server.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
