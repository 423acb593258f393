#!/usr/bin/python3
"""The receive benchmark: what it costs the proxy to receive H.264 over UDP, against a bare receive loop.

    receive-bench.py WINDOWS_BIN_DIR WINE CAMERA

ffmpeg encodes a clip of 1.5 Mbit/s H.264 into RTP once, and its packets are captured. One replayer sends them at
the clip's own rate, each stream its own copy with its own sequence numbers and timestamps running on over the loops:
first to the floor, receive-floor.exe, then through the DLL to receive-host.exe at 1, 4 and 16 streams. For the DLL
the simulated camera answers the SOAP calls and names this script's RTSP server as its stream address; that server
answers DESCRIBE with the clip's description and starts the replay of a stream at its PLAY. Each run is measured over
windows of 6 s after the streams have started, as CPU time of the Windows process and of the Wine server (both read
from /proc) per packet sent in a window, the least of the windows. The Wine server is the one that WINEPREFIX names,
which the calling script started; the programs run one after another, so each window holds one program's work only.
"""

import heapq
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

BITRATE = 1_500_000
CLIP_SECONDS = 10
FRAME_RATE = 25
CLOCK_RATE = 90_000
PACKET_SIZE = 1400
WARM_UP_SECONDS = 3
WINDOW_SECONDS = 6
WINDOWS = {1: 2, 4: 2, 16: 4}  # 24 s of measuring at 16 streams
FLOOR_STREAMS = 16
PAGE = os.sysconf('SC_PAGE_SIZE')
TICKS = os.sysconf('SC_CLK_TCK')


def fail(text):
    sys.exit(f'receive-bench: {text}')


class Clip:
    """The RTP packets of the encoded clip, in order, with its description's format parameters."""

    def __init__(self):
        receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        receiver.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 << 20)
        receiver.bind(('127.0.0.1', 0))
        port = receiver.getsockname()[1]
        with tempfile.TemporaryDirectory() as folder:
            sdp_file = os.path.join(folder, 'clip.sdp')
            rate = f'{BITRATE // 1000}k'
            encoder = subprocess.Popen(
                ['ffmpeg', '-hide_banner', '-loglevel', 'error', '-f', 'lavfi',
                 '-i', f'testsrc2=size=640x360:rate={FRAME_RATE}', '-t', str(CLIP_SECONDS),
                 '-vf', 'noise=alls=12:allf=t', '-c:v', 'libx264', '-preset', 'veryfast', '-tune', 'zerolatency',
                 '-profile:v', 'main', '-g', str(2 * FRAME_RATE), '-b:v', rate, '-minrate', rate, '-maxrate', rate,
                 '-bufsize', rate, '-x264-params', 'nal-hrd=cbr', '-an', '-pkt_size', str(PACKET_SIZE),
                 '-f', 'rtp', '-sdp_file', sdp_file, f'rtp://127.0.0.1:{port}?rtcpport={port}'])
            packets = []
            receiver.settimeout(0.5)
            while True:
                try:
                    packet = receiver.recv(4096)
                except socket.timeout:
                    if encoder.poll() is not None:
                        break
                    continue
                if len(packet) >= 12 and packet[1] & 0x7F == 96:
                    packets.append(packet)
            if encoder.returncode != 0:
                fail('ffmpeg could not encode the clip')
            with open(sdp_file, encoding='ascii') as f:
                fmtp = re.search(r'a=fmtp:96 (.*)', f.read()).group(1).strip()
        receiver.close()
        sequence = [struct.unpack('>H', p[2:4])[0] for p in packets]
        if any((b - a) & 0xFFFF != 1 for a, b in zip(sequence, sequence[1:])):
            fail('the capture of the clip lost packets')
        self.fmtp = fmtp
        self.packets = packets
        first = struct.unpack('>I', packets[0][4:8])[0]
        self.offsets = [(struct.unpack('>I', p[4:8])[0] - first) & 0xFFFFFFFF for p in packets]
        self.frames = sum(1 for p in packets if p[1] & 0x80)
        self.duration = self.frames * CLOCK_RATE // FRAME_RATE  # of one loop, in clock units
        self.bits = sum(len(p) - 12 for p in packets) * 8


class Replay:
    """One stream of the replay: the clip again and again to one destination, from one socket."""

    def __init__(self, clip, sock, destination, ssrc, start):
        self.clip, self.sock, self.destination, self.ssrc = clip, sock, destination, ssrc
        self.start, self.index, self.loop = start, 0, 0
        self.frames = self.packets = 0
        self.stopping = self.stopped = False

    def due(self):
        offset = self.clip.offsets[self.index] + self.loop * self.clip.duration
        return self.start + offset / CLOCK_RATE

    def send(self):
        clip = self.clip
        packet = clip.packets[self.index]
        sequence = (self.index + self.loop * len(clip.packets)) & 0xFFFF
        timestamp = (clip.offsets[self.index] + self.loop * clip.duration) & 0xFFFFFFFF
        self.sock.sendto(packet[:2] + struct.pack('>HII', sequence, timestamp, self.ssrc) + packet[12:],
                         self.destination)
        self.packets += 1
        marker = packet[1] & 0x80
        if marker:
            self.frames += 1
        self.index += 1
        if self.index == len(clip.packets):
            self.index, self.loop = 0, self.loop + 1
        if marker and self.stopping:
            self.stopped = True


class Replayer(threading.Thread):
    """Sends every stream's packets when they are due, from one thread."""

    def __init__(self, clip):
        super().__init__(daemon=True)
        self.clip = clip
        self.lock = threading.Condition()
        self.queue = []
        self.streams = []
        self.sent = 0
        self.start()

    def add(self, sock, destination, ssrc):
        with self.lock:
            replay = Replay(self.clip, sock, destination, ssrc, time.monotonic())
            self.streams.append(replay)
            heapq.heappush(self.queue, (replay.due(), id(replay), replay))
            self.lock.notify()
            return replay

    def packets(self):
        with self.lock:
            return self.sent

    def finish(self):
        """Ends every stream after its current frame, and waits until they have ended."""
        with self.lock:
            for replay in self.streams:
                replay.stopping = True
            self.lock.wait_for(lambda: not self.queue, timeout=5)
            streams, self.streams = self.streams, []
            return streams

    def run(self):
        while True:
            with self.lock:
                self.lock.wait_for(lambda: self.queue)
                due, _, replay = self.queue[0]
                wait = due - time.monotonic()
                if wait > 0:
                    self.lock.wait(min(wait, 0.05))
                    continue
                heapq.heappop(self.queue)
                replay.send()
                self.sent += 1
                if replay.stopped:
                    self.lock.notify_all()
                else:
                    heapq.heappush(self.queue, (replay.due(), id(replay), replay))


class RtspServer(threading.Thread):
    """Answers the proxy's RTSP requests for the clip, and hands each stream to the replayer at its PLAY."""

    def __init__(self, replayer):
        super().__init__(daemon=True)
        self.replayer = replayer
        self.listener = socket.create_server(('127.0.0.1', 0))
        self.port = self.listener.getsockname()[1]
        self.start()

    def run(self):
        while True:
            connection, _ = self.listener.accept()
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def serve(self, connection):
        pending = b''
        sockets = []
        replay = None
        session = f'{id(connection) & 0xFFFFFFFF:08X}'
        ssrc = id(connection) & 0xFFFFFFFF
        destination = None
        with connection:
            while True:
                while b'\r\n\r\n' not in pending:
                    try:
                        chunk = connection.recv(4096)
                    except ConnectionError:
                        chunk = b''
                    if not chunk:
                        if replay:
                            replay.stopping = True
                        return
                    pending += chunk
                head, pending = pending.split(b'\r\n\r\n', 1)
                lines = head.decode('latin-1').split('\r\n')
                method, url = lines[0].split(' ')[:2]
                fields = {k.strip().lower(): v.strip() for k, _, v in (line.partition(':') for line in lines[1:])}
                length = int(fields.get('content-length', '0'))
                while len(pending) < length:
                    pending += connection.recv(4096)
                pending = pending[length:]
                extra, body = [], b''
                if method == 'DESCRIBE':
                    body = ('v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=clip\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n'
                            'm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n'
                            f'a=fmtp:96 {self.replayer.clip.fmtp}\r\na=control:track1\r\n').encode('ascii')
                    extra = ['Content-Type: application/sdp', f'Content-Base: {url.rstrip("/")}/']
                elif method == 'SETUP':
                    client = re.search(r'client_port=(\d+)-(\d+)', fields.get('transport', ''))
                    if not client:
                        connection.sendall(f'RTSP/1.0 461 Unsupported Transport\r\nCSeq: {fields["cseq"]}\r\n\r\n'
                                           .encode('ascii'))
                        continue
                    sockets = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(2)]
                    for s in sockets:
                        s.bind(('127.0.0.1', 0))
                    destination = ('127.0.0.1', int(client.group(1)))
                    ports = '-'.join(str(s.getsockname()[1]) for s in sockets)
                    extra = [f'Transport: RTP/AVP;unicast;client_port={client.group(1)}-{client.group(2)};'
                             f'server_port={ports};ssrc={ssrc:08X}', f'Session: {session};timeout=60']
                elif method == 'PLAY':
                    extra = [f'Session: {session}', f'RTP-Info: url={url};seq=0;rtptime=0', 'Range: npt=0-']
                elif method == 'TEARDOWN':
                    if replay:
                        replay.stopping = True
                elif method == 'OPTIONS':
                    extra = ['Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER, SET_PARAMETER']
                head = [f'RTSP/1.0 200 OK', f'CSeq: {fields.get("cseq", "0")}'] + extra
                if body:
                    head.append(f'Content-Length: {len(body)}')
                connection.sendall(('\r\n'.join(head) + '\r\n\r\n').encode('ascii') + body)
                if method == 'PLAY' and destination and not replay:
                    replay = self.replayer.add(sockets[0], destination, ssrc)


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat', encoding='ascii') as f:
        fields = f.read().rpartition(')')[2].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime and stime


def resident_bytes(pid):
    with open(f'/proc/{pid}/statm', encoding='ascii') as f:
        return int(f.read().split()[1]) * PAGE


def wine_server():
    """The pid of the Wine server of this prefix: the one whose environment names WINEPREFIX."""
    prefix = f'WINEPREFIX={os.environ["WINEPREFIX"]}'.encode()
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            with open(f'/proc/{name}/cmdline', 'rb') as f:
                if b'wineserver' not in f.read().split(b'\0')[0]:
                    continue
            with open(f'/proc/{name}/environ', 'rb') as f:
                if prefix in f.read().split(b'\0'):
                    return int(name)
        except OSError:
            continue
    fail('the Wine server of the prefix is not running')


class Program:
    """A Windows program under Wine, talking in lines."""

    def __init__(self, wine, *args):
        self.process = subprocess.Popen([wine, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def expect(self, word):
        line = self.process.stdout.readline()
        if not line.startswith(word):
            self.process.kill()
            fail(f'{os.path.basename(self.process.args[1])} said {line.strip()!r} in place of {word!r}')
        return line.split()[1:]

    def finish(self):
        self.process.stdin.write('stop\n')
        self.process.stdin.flush()
        lines = self.process.stdout.read().splitlines()
        if self.process.wait() != 0:
            fail(f'{os.path.basename(self.process.args[1])} failed')
        return lines


def measure(program, server, replayer, windows):
    """CPU seconds a packet of the program and of the server after the warm-up, the least of several windows, so that
    a burst of the machine's other work doesn't count; and the program's resident memory at the end."""
    time.sleep(WARM_UP_SECONDS)
    pid = program.process.pid
    best = None
    for _ in range(windows):
        before = cpu_seconds(pid), cpu_seconds(server), replayer.packets()
        time.sleep(WINDOW_SECONDS)
        after = cpu_seconds(pid), cpu_seconds(server), replayer.packets()
        packets = after[2] - before[2]
        cost = Cost((after[0] - before[0]) / packets, (after[1] - before[1]) / packets)
        if best is None or cost.total() < best.total():
            best = cost
    return best, resident_bytes(pid)


class Cost:
    def __init__(self, process, server):
        self.process, self.server = process, server

    def total(self):
        return self.process + self.server

    def __str__(self):
        return f'{self.total() * 1e6:.1f} us a packet ({self.process * 1e6:.1f} process, {self.server * 1e6:.1f} server)'


def floor_run(wine, bin_dir, server, replayer):
    program = Program(wine, os.path.join(bin_dir, 'receive-floor.exe'), str(FLOOR_STREAMS))
    ports = [int(p) for p in program.expect('ports')]
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for number, port in enumerate(ports):
        replayer.add(sender, ('127.0.0.1', port), 0x1000 + number)
        time.sleep(1 / FRAME_RATE / len(ports))
    cost, _ = measure(program, server, replayer, WINDOWS[FLOOR_STREAMS])
    sent = sum(replay.packets for replay in replayer.finish())
    time.sleep(0.5)
    received = int(program.finish()[0].split()[1])
    if received != sent:
        fail(f'the floor received {received} of {sent} packets')
    return cost


def dll_run(wine, bin_dir, url, server, replayer, streams):
    program = Program(wine, os.path.join(bin_dir, 'receive-host.exe'), url, str(streams))
    program.expect('baseline')
    baseline = resident_bytes(program.process.pid)
    program.expect('streaming')
    cost, resident = measure(program, server, replayer, WINDOWS[streams])
    sent = sum(replay.frames for replay in replayer.finish())
    time.sleep(1)
    counts = [re.match(r'stream \d+ frames (\d+) after-loss (\d+)', line) for line in program.finish()]
    received = sum(int(m.group(1)) for m in counts if m)
    after_loss = sum(int(m.group(2)) for m in counts if m)
    return cost, max(0, sent - received) + after_loss, (resident - baseline) / streams


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: receive-bench.py WINDOWS_BIN_DIR WINE CAMERA')
    bin_dir, wine, camera_script = sys.argv[1:]
    server = wine_server()
    clip = Clip()
    print(f'clip: {clip.frames} frames, {len(clip.packets)} packets, '
          f'{clip.bits / (clip.frames / FRAME_RATE) / 1e6:.2f} Mbit/s', flush=True)
    replayer = Replayer(clip)
    rtsp = RtspServer(replayer)
    scenario = ('{"stream": {"port": %d}, "audioSources": [], "profiles": [{"token": "main", "name": "Main", '
                '"videoSource": "video1", "encoding": "H264", "width": 640, "height": 360}]}' % rtsp.port)
    # The proxy resets its SOAP connections when it disconnects, which the camera's server reports on its own.
    camera = subprocess.Popen(['/usr/bin/python3', camera_script, '--set', scenario], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    url = camera.stdout.readline().strip()
    if not url:
        fail('the camera did not start')
    try:
        floor = floor_run(wine, bin_dir, server, replayer)
        print(f'floor: {floor} at {FLOOR_STREAMS} streams', flush=True)
        results = {}
        for streams in sorted(WINDOWS):
            results[streams] = dll_run(wine, bin_dir, url, server, replayer, streams)
            cost, lost, memory = results[streams]
            print(f'receive: {cost} at {streams} streams, {lost} frames lost, '
                  f'{memory / (1 << 20):.2f} MiB a stream', flush=True)
    finally:
        camera.terminate()
        camera.wait()
    cost, lost, memory = results[16]
    print(f'receive/floor: {cost.total() / floor.total():.2f}')
    print(f'frames lost: {sum(r[1] for r in results.values())}')
    print(f'memory a stream: {memory / (1 << 20):.2f} MiB')
    print('cost a packet: ' + ', '.join(f'{results[n][0].total() * 1e6:.1f} us at {n}' for n in sorted(results)))


if __name__ == '__main__':
    main()
