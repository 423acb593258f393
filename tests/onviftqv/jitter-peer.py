"""An RTSP server on a loopback port for one video stream over the RTSP connection (RFC 2326 10.12), whose packets leave
with jitter and whose sender reports (RFC 3550 6.4.1) move its clock.

    jitter-peer.py CODEC FRAMES JITTER_MS SHIFT_AT SHIFT_MS

It prints its port, then serves the RTSP sessions of its clients. Each PLAY starts FRAMES frames of 25 a second, one
packet each, whose RTP timestamps step by 3600 (40 ms at 90 kHz) while each packet leaves up to JITTER_MS early or late.
CODEC "jpeg" sends small JPEG pictures (RFC 2435), "h264p" H.264 P slices (RFC 6184) and never a key frame. A sender
report goes with the first frame, mapping its timestamp to the wall clock, and one every 25 frames after it; from frame
SHIFT_AT on the reports put every timestamp SHIFT_MS later. The jitter is the same on every run."""

import random
import socket
import struct
import sys
import threading
import time

CODEC = sys.argv[1]
FRAMES, JITTER_MS, SHIFT_AT, SHIFT_MS = int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
CLOCK = 90000
STEP = 3600
FIRST_TIMESTAMP = 0x7FFFF000
SSRC = 0x4A495454
NTP_FROM_UNIX = 2208988800

SDP = ('v=0\r\n'
       'o=- 1 1 IN IP4 127.0.0.1\r\n'
       's=jitter\r\n'
       'c=IN IP4 127.0.0.1\r\n'
       't=0 0\r\n'
       + ('m=video 0 RTP/AVP 26\r\n' if CODEC == 'jpeg' else
          'm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n')
       + 'a=control:track1\r\n')


def video_packet(number):
    payload_type = 26 if CODEC == 'jpeg' else 96
    header = struct.pack('!BBHII', 0x80, 0x80 | payload_type, number & 0xFFFF,
                         (FIRST_TIMESTAMP + number * STEP) & 0xFFFFFFFF, SSRC)
    if CODEC == 'jpeg':
        # RFC 2435 3.1: type-specific 0, offset 0, type 1, Q 50 (the standard tables), 16 by 16 pixels; scan bytes.
        return header + bytes([0, 0, 0, 0, 1, 50, 2, 2]) + bytes(range(1, 65))
    # A non-IDR slice NAL unit whose header (ITU-T H.264 7.3.3) begins first_mb_in_slice 0, slice_type 0 (P).
    return header + bytes([0x41, 0xC0]) + bytes(range(1, 65))


def sender_report(number, wall):
    seconds = wall + NTP_FROM_UNIX
    whole = int(seconds)
    fraction = int((seconds - whole) * (1 << 32)) & 0xFFFFFFFF
    timestamp = (FIRST_TIMESTAMP + number * STEP) & 0xFFFFFFFF
    return struct.pack('!BBHIIIIII', 0x80, 200, 6, SSRC, whole, fraction, timestamp, number, number * 72)


def interleaved(channel, payload):
    return b'$' + bytes([channel]) + struct.pack('!H', len(payload)) + payload


class Session:
    def __init__(self, connection):
        self.connection = connection
        self.lock = threading.Lock()
        self.playing = threading.Event()
        self.ended = threading.Event()

    def send(self, data):
        with self.lock:
            self.connection.sendall(data)

    def stream(self):
        chance = random.Random(17)
        start = time.time()
        for number in range(FRAMES):
            if self.ended.is_set():
                return
            due = start + number * STEP / CLOCK + chance.uniform(-JITTER_MS, JITTER_MS) / 1000
            time.sleep(max(0.0, due - time.time()))
            try:
                if number % 25 == 0:
                    shift = SHIFT_MS / 1000 if number >= SHIFT_AT else 0.0
                    self.send(interleaved(1, sender_report(number, start + number * STEP / CLOCK + shift)))
                self.send(interleaved(0, video_packet(number)))
            except OSError:
                return

    def answer(self, request):
        lines = request.split('\r\n')
        method = lines[0].split(' ')[0]
        cseq = next((line.split(':', 1)[1].strip() for line in lines if line.lower().startswith('cseq:')), '0')
        url = lines[0].split(' ')[1] if ' ' in lines[0] else ''
        head = 'RTSP/1.0 200 OK\r\nCSeq: ' + cseq + '\r\n'
        if method == 'OPTIONS':
            return head + 'Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n\r\n'
        if method == 'DESCRIBE':
            return (head + 'Content-Base: ' + url.rstrip('/') + '/\r\nContent-Type: application/sdp\r\n'
                    'Content-Length: ' + str(len(SDP)) + '\r\n\r\n' + SDP)
        if method == 'SETUP':
            return head + 'Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 4242;timeout=60\r\n\r\n'
        if method == 'PLAY':
            self.playing.set()
            return head + 'Session: 4242\r\n\r\n'
        if method == 'TEARDOWN':
            self.ended.set()
        return head + 'Session: 4242\r\n\r\n'

    def serve(self):
        received = b''
        sender = None
        try:
            while not self.ended.is_set():
                data = self.connection.recv(65536)
                if not data:
                    break
                received += data
                while received:
                    if received.startswith(b'$'):  # the client's own RTCP
                        if len(received) < 4 or len(received) < 4 + struct.unpack('!H', received[2:4])[0]:
                            break
                        received = received[4 + struct.unpack('!H', received[2:4])[0]:]
                        continue
                    if b'\r\n\r\n' not in received:
                        break
                    head, received = received.split(b'\r\n\r\n', 1)
                    text = head.decode('latin-1')
                    length = next((int(line.split(':', 1)[1]) for line in text.split('\r\n')
                                   if line.lower().startswith('content-length:')), 0)
                    received = received[length:]
                    self.send(self.answer(text).encode('latin-1'))
                    if self.playing.is_set() and sender is None:
                        sender = threading.Thread(target=self.stream, daemon=True)
                        sender.start()
        except OSError:
            pass
        finally:
            self.ended.set()
            self.connection.close()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(('127.0.0.1', 0))
    server.listen(4)
    print(server.getsockname()[1], flush=True)
    while True:
        connection, _ = server.accept()
        threading.Thread(target=Session(connection).serve, daemon=True).start()


main()
