"""A TCP peer for tests that misbehaves on command. It listens on a loopback port and runs one scenario per connection
that it accepts, in order of acceptance, each on a thread of its own.

The scenario comes as JSON on standard input: a list of connections, each a list of steps. Text is a JSON string whose
characters 0 to 255 stand for the bytes.
    {"expect": TEXT}                   read until TEXT has come, and go on after it
    {"send": TEXT}                     send it
    {"send": TEXT, "pieces": [N...]}   send it in pieces of those sizes, the rest last, each apart from the others
    {"stall": SECONDS}                 read and answer nothing for that long; without SECONDS, until the other side ends
    {"close": true}                    close in order
    {"reset": true}                    close with a reset
A connection closes in order after its last step. Output lines: "listening PORT" first; then, once every connection
has ended, "received N TEXT" (TEXT as JSON) for each, and "failed N STEP: WHY" for each step that failed; "done" last.
A connection that does not come within the time limit, the argument in seconds (30 without one), fails; so does a step
that is still waiting then. With --unused-port it prints a port where nothing listens and ends.
"""

import json
import socket
import struct
import sys
import threading
import time



def unused_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Connection:
    def __init__(self, sock, steps):
        self.sock = sock
        self.steps = steps
        self.received = bytearray()
        self.unread = bytearray()
        self.failure = None

    def receive(self, deadline):
        self.sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return None
        except OSError:
            data = b""
        self.received += data
        self.unread += data
        return data

    def expect(self, text, deadline):
        while (at := self.unread.find(text)) < 0:
            data = self.receive(deadline)
            if data is None:
                raise RuntimeError(f"timed out expecting {text!r}, got {bytes(self.unread)!r}")
            if not data:
                raise RuntimeError(f"the other side ended while expecting {text!r}, got {bytes(self.unread)!r}")
        del self.unread[: at + len(text)]

    def send(self, text, pieces):
        rest = text
        for size in pieces:
            self.sock.sendall(rest[:size])
            rest = rest[size:]
            time.sleep(0.05)  # so that the pieces arrive apart
        self.sock.sendall(rest)

    def stall(self, seconds, deadline):
        end = min(deadline, time.monotonic() + seconds) if seconds is not None else deadline
        while time.monotonic() < end:
            data = self.receive(end)
            if data == b"":
                return
        if seconds is None:
            raise RuntimeError("the other side did not end the connection")

    def run(self, deadline):
        for index, step in enumerate(self.steps):
            try:
                if "expect" in step:
                    self.expect(step["expect"].encode("latin-1"), deadline)
                elif "send" in step:
                    self.send(step["send"].encode("latin-1"), step.get("pieces", []))
                elif "stall" in step:
                    self.stall(step["stall"], deadline)
                elif step.get("reset"):
                    self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    break
                elif step.get("close"):
                    break
                else:
                    raise RuntimeError(f"unknown step {step}")
            except (RuntimeError, OSError) as error:
                self.failure = f"{index}: {error}"
                break
        self.sock.close()


def main():
    if sys.argv[1:] == ["--unused-port"]:
        print(unused_port())
        return
    scenario = json.load(sys.stdin)
    deadline = time.monotonic() + (float(sys.argv[1]) if sys.argv[1:] else 30.0)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("listening", listener.getsockname()[1], flush=True)

    connections, threads, failures = [], [], []
    for index, steps in enumerate(scenario):
        listener.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            sock, _ = listener.accept()
        except socket.timeout:
            failures.append(f"failed {index} accept: no connection came")
            break
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection = Connection(sock, steps)
        connections.append(connection)
        threads.append(threading.Thread(target=connection.run, args=(deadline,)))
        threads[-1].start()
    listener.close()
    for thread in threads:
        thread.join()
    for index, connection in enumerate(connections):
        print("received", index, json.dumps(connection.received.decode("latin-1")))
        if connection.failure:
            print(f"failed {index} {connection.failure}")
    for failure in failures:
        print(failure)
    print("done", flush=True)


main()
