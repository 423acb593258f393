"""Runs one bash command line for a test, which under Wine can neither give a Linux program pipes nor wait for it.

The test is at the other end of standard input, or at the loopback port given as the argument. Both sides send records:
a kind byte, a 32-bit little-endian size and that many bytes. The test sends the command (c) and then its input (i; an
empty one closes it). The launcher sends output (o), errors (e) and at last the exit status as text (s). When the test
closes its side, the command's process group is killed.
"""

import contextlib
import os
import queue
import signal
import socket
import struct
import subprocess
import sys
import threading

HEAD = struct.Struct("<cI")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

channel = socket.create_connection(("127.0.0.1", int(sys.argv[1]))) if sys.argv[1:] else socket.socket(fileno=0)
send_lock = threading.Lock()


def records():
    with channel.makefile("rb") as stream, contextlib.suppress(OSError):
        while len(head := stream.read(HEAD.size)) == HEAD.size:
            yield stream.read(HEAD.unpack(head)[1])


def send(kind, content):
    with send_lock, contextlib.suppress(OSError):
        channel.sendall(HEAD.pack(kind, len(content)) + content)


def start(function, *arguments):
    thread = threading.Thread(target=function, args=arguments, daemon=True)
    thread.start()
    return thread


def forward(pipe, kind):
    while content := pipe.read1():
        send(kind, content)


def feed(pipe, pieces):
    with contextlib.suppress(OSError), pipe:
        while piece := pieces.get():
            pipe.write(piece)
            pipe.flush()


def report(process):
    for thread in [start(forward, process.stdout, b"o"), start(forward, process.stderr, b"e")]:
        thread.join()
    # The process is not reaped here, so that its id still names its group when that is killed.
    with contextlib.suppress(ChildProcessError):
        end = os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        send(b"s", b"%d" % (end.si_status + (0 if end.si_code == os.CLD_EXITED else 128)))


def main():
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)  # Wine leaves it ignored
    incoming = records()
    process = subprocess.Popen(["/bin/bash", "-o", "pipefail", "-c", next(incoming)], cwd=ROOT, start_new_session=True,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    pieces = queue.SimpleQueue()
    start(feed, process.stdin, pieces)
    reporter = start(report, process)
    for piece in incoming:
        pieces.put(piece)
    os.killpg(process.pid, signal.SIGKILL)
    # The pipes close when the last process of the group has gone, and with it every port that the group held.
    reporter.join(timeout=5)
    os._exit(0)


main()
