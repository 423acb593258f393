#!/usr/bin/python3
# Makes gst-rtsp-server.bin: what GStreamer's RTSP server answers an RTSP client that plays a short JPEG stream
# interleaved on its connection and then tears it down. Usage: capture-rtsp.py OUTPUT
import socket
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service("0")
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch("( videotestsrc pattern=ball ! video/x-raw,format=I420,width=32,height=24,framerate=30/1 "
                   "! jpegenc quality=10 ! rtpjpegpay name=pay0 mtu=300 )")
server.get_mount_points().add_factory("/cam", factory)
server.attach(None)
threading.Thread(target=GLib.MainLoop().run, daemon=True).start()
port = server.get_bound_port()

url = f"rtsp://127.0.0.1:{port}/cam"
client = socket.create_connection(("127.0.0.1", port))
received = bytearray()


def request(method, target, cseq, extra=""):
    client.sendall(f"{method} {target} RTSP/1.0\r\nCSeq: {cseq}\r\n{extra}\r\n".encode())


def read_for(seconds, until=None):
    client.settimeout(0.1)
    end = time.time() + seconds
    while time.time() < end or (until and until not in received):
        try:
            data = client.recv(65536)
        except socket.timeout:
            continue
        if not data:
            break
        received.extend(data)


request("OPTIONS", url, 1)
read_for(0.1, b"CSeq: 1\r\n")
request("DESCRIBE", url, 2, "Accept: application/sdp\r\n")
read_for(0.1, b"CSeq: 2\r\n")
request("SETUP", url + "/stream=0", 3, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
read_for(0.1, b"CSeq: 3\r\n")
session = received.split(b"Session: ")[1].split(b";")[0].split(b"\r\n")[0].decode()
request("PLAY", url, 4, f"Session: {session}\r\n")
read_for(0.2, b"CSeq: 4\r\n")
request("TEARDOWN", url, 5, f"Session: {session}\r\n")
read_for(0.3, b"CSeq: 5\r\n")
open(sys.argv[1], "wb").write(received)
