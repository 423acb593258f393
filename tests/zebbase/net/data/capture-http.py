#!/usr/bin/python3
# Makes python-http-server.bin: what Python's http.server answers on one kept-alive connection to a file, a missing
# file and a file asked for with "Connection: close". Usage: capture-http.py OUTPUT
import http.server
import os
import socket
import sys
import tempfile
import threading

folder = tempfile.mkdtemp()
with open(os.path.join(folder, "hello.txt"), "w") as file:
    file.write("Hello, world!\n" * 3)


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
client = socket.create_connection(server.server_address)
client.sendall(b"GET /hello.txt HTTP/1.1\r\nHost: camera\r\n\r\n"
               b"GET /missing HTTP/1.1\r\nHost: camera\r\n\r\n"
               b"GET /hello.txt HTTP/1.1\r\nHost: camera\r\nConnection: close\r\n\r\n")
received = bytearray()
while data := client.recv(65536):
    received.extend(data)
open(sys.argv[1], "wb").write(received)
