#!/usr/bin/python3
"""Runs ffmpeg with an RTP output on loopback and records what it sends.

capture-rtp.py OUT SDP FFMPEG-ARGS...   the arguments end before the output; OUT gets each packet behind a 4-byte
big-endian length, SDP the session description that ffmpeg writes.
capture-rtp.py OUT --gst PIPELINE...    the same for a GStreamer pipeline that ends in a payloader.
"""
import select
import socket
import struct
import subprocess
import sys


def bind_pair():
    """Two sockets on neighbouring ports, RTP on the even one, so that ffmpeg's RTCP has a receiver."""
    for _ in range(50):
        rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rtp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 << 20)
        rtp.bind(("127.0.0.1", 0))
        port = rtp.getsockname()[1]
        if port % 2 == 0:
            rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                rtcp.bind(("127.0.0.1", port + 1))
                return rtp, rtcp, port
            except OSError:
                rtcp.close()
        rtp.close()
    sys.exit("no pair of ports")


def main():
    out, sdp, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    rtp, rtcp, port = bind_pair()
    if sdp == "--gst":
        command = ["gst-launch-1.0", "-q", *args, "!", "udpsink", "host=127.0.0.1", f"port={port}"]
    else:
        command = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", *args, "-sdp_file", sdp, "-f", "rtp",
                   f"rtp://127.0.0.1:{port}?pkt_size=1200"]
    ffmpeg = subprocess.Popen(command)
    packets = []
    while True:
        ready, _, _ = select.select([rtp, rtcp], [], [], 0.5)
        for s in ready:
            data = s.recv(65536)
            if s is rtp:
                packets.append(data)
        if not ready and ffmpeg.poll() is not None:
            break
    if ffmpeg.wait() != 0:
        sys.exit(f"{command[0]} failed")
    with open(out, "wb") as f:
        for p in packets:
            f.write(struct.pack(">I", len(p)) + p)


main()
