#!/usr/bin/python3
"""The stand-in host's record command through the registered DLL, against the simulated camera: the pictures that it
writes are the clip's own over UDP, TCP and multicast, and its sound decodes. Runs inside a network namespace of its
own (scripts/lib/in-namespace). GStreamer holds its multicast ports exclusively, so for multicast the camera runs in a
second namespace, joined to the first by a veth pair."""

import contextlib
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'tools', 'camera'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'camera'))
camera_test = __import__('camera-test')
from onvifcam import clips, scenario as scenarios  # noqa: E402

WINE = os.path.join(ROOT, 'scripts', 'lib', 'wine')
BIN = os.path.join(ROOT, 'build', 'windows', 'bin')
HOST = [WINE, os.path.join(BIN, 'host.exe')]
IP = {'PATH': '/usr/sbin:/sbin:/usr/bin:/bin'}
SECONDS = 3
LEAST_FRAMES = 2 * 25  # of 3 s at 25 pictures a second
TONE = 440  # the clips' sine, in Hz
PICTURES = [('main', 'h264', 320, 240, 'h264'), ('hevc', 'h265', 320, 240, 'hevc'), ('sub', 'jpeg', 160, 120, 'mjpeg')]
TRANSPORTS = [[], ['--tcp'], ['--multicast']]
# The audio input's best profile: AAC where a profile has it, so for G.711 the H.265 profile goes without sound.
SOUNDS = [('aac', {}, ['-f', 'aac']),
          ('g711', {'profiles': [dict(p, audioSource=None, audioEncoding=None) if p['token'] == 'hevc' else p
                                 for p in scenarios.DEFAULTS['profiles']]},
           ['-f', 'mulaw', '-ar', '8000', '-ac', '1'])]
OUTER, INNER = '10.10.0.1', '10.10.0.2'


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


def digests(source, options=()):
    """Every picture's digest as ffmpeg's framemd5 gives it."""
    command = ['ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'error'] + list(options) + [
        '-i', source, '-map', '0:v', '-f', 'framemd5', '-']
    result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError('ffmpeg failed on %s: %s' % (source, result.stderr))
    return [line.split(',')[-1].strip() for line in result.stdout.splitlines() if line and not line.startswith('#')]


def samples(source, options):
    """The sound decoded to 16-bit mono at 8 kHz."""
    result = subprocess.run(['ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'error'] + options + [
        '-i', source, '-f', 's16le', '-ac', '1', '-ar', '8000', '-'], capture_output=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError('ffmpeg failed on %s: %s' % (source, result.stderr.decode(errors='replace')))
    data = result.stdout
    return [int.from_bytes(data[i:i + 2], 'little', signed=True) for i in range(0, len(data) - 1, 2)]


def ip(*arguments):
    subprocess.run(['ip'] + list(arguments), check=True, env=IP)


class NamespacedCamera(camera_test.Camera):
    """A camera in a network namespace of its own at INNER, reached over a veth pair from OUTER, with multicast routed
    over the pair on both ends."""

    def __init__(self, scenario):
        self.record = tempfile.NamedTemporaryFile(suffix='.jsonl', delete=False).name
        ip('link', 'add', 'rca', 'type', 'veth', 'peer', 'name', 'rcb')
        inside = ('while ! ip link show rcb >/dev/null 2>&1; do sleep 0.05; done; ip link set lo up; '
                  'ip addr add %s/24 dev rcb; ip link set rcb up multicast on; ip route add 224.0.0.0/4 dev rcb; '
                  'exec "$0" "$@"' % INNER)
        self.process = subprocess.Popen(
            ['unshare', '--net', 'bash', '-c', inside, sys.executable, camera_test.CAMERA, '--host', INNER,
             '--record', self.record, '--set', json.dumps(scenario)], stdout=subprocess.PIPE, text=True, env=dict(
                 os.environ, PATH=IP['PATH']))
        here = os.readlink('/proc/self/ns/net')
        while os.readlink('/proc/%d/ns/net' % self.process.pid) == here:
            time.sleep(0.05)
        ip('link', 'set', 'rcb', 'netns', str(self.process.pid))
        ip('addr', 'add', OUTER + '/24', 'dev', 'rca')
        ip('link', 'set', 'rca', 'up', 'multicast', 'on')
        ip('route', 'replace', '224.0.0.0/4', 'dev', 'rca', 'src', OUTER)
        self.url = self.process.stdout.readline().strip()
        if not self.url:
            raise RuntimeError('the camera did not start')

    def close(self):
        super().close()
        # The pair goes with the camera's namespace, but only once the kernel has taken that down.
        subprocess.run(['ip', 'link', 'del', 'rca'], capture_output=True, env=IP)


class RecordTest(camera_test.CameraFixture):
    @classmethod
    def setUpClass(cls):
        subprocess.run([WINE, 'regsvr32', '/s', windows_path(os.path.join(BIN, 'onviftqv.dll'))], check=True,
                       timeout=60)

    @contextlib.contextmanager
    def cameras(self, scenario):
        """The camera for unicast on loopback, and one for multicast behind the veth pair."""
        scenario = dict(scenario, stream={'rtsp': True})
        with contextlib.ExitStack() as stack:
            unicast = stack.enter_context(contextlib.closing(camera_test.Camera(scenario)))
            multicast = stack.enter_context(contextlib.closing(NamespacedCamera(scenario)))
            yield {(): unicast, ('--tcp',): unicast, ('--multicast',): multicast}

    def record(self, camera, *options):
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(['rm', '-rf', folder]))
        out = os.path.join(folder, 'recording')
        url = camera.url.replace('http://', 'http://admin:secret@', 1)
        plays = len(self.plays(camera))
        result = subprocess.run(HOST + ['record', url, '--out', out, '--seconds', str(SECONDS)] + list(options),
                                capture_output=True, timeout=90)
        self.assertEqual(result.returncode, 0, '%s: %s' % (options, result.stderr.decode(errors='replace')))
        # A session that brought no media would have been followed by another.
        self.assertEqual(len(self.plays(camera)), plays + 1, 'one session only')
        return out

    @staticmethod
    def plays(camera):
        return [call for call in camera.calls() if call.get('rtsp') == 'PLAY']

    def assert_pictures_of(self, recorded, clip, options):
        got = digests(recorded, options)
        sent = digests(clip)
        self.assertGreaterEqual(len(got), LEAST_FRAMES)
        # The recording starts at some key frame of the clip and follows it picture by picture.
        self.assertIn(got[0], sent)
        start = sent.index(got[0])
        self.assertEqual(got, sent[start:start + len(got)])

    def test_writes_the_clips_pictures_over_every_transport(self):
        with self.cameras({}) as cameras:
            for transport in TRANSPORTS:
                for token, codec, width, height, demuxer in PICTURES:
                    with self.subTest(token=token, transport=transport):
                        recorded = self.record(cameras[tuple(transport)], '--profile', token, *transport)
                        self.assert_pictures_of(recorded, clips.video(codec, width, height, 30), ['-f', demuxer])

    def test_records_from_the_multithreaded_apartment_too(self):
        with self.cameras({}) as cameras:
            token, codec, width, height, demuxer = PICTURES[2]
            recorded = self.record(cameras[()], '--profile', token, '--mta')
            self.assert_pictures_of(recorded, clips.video(codec, width, height, 30), ['-f', demuxer])

    def test_writes_sound_that_decodes_to_the_clips_tone(self):
        for codec, scenario, options in SOUNDS:
            with self.cameras(scenario) as cameras:
                for transport in TRANSPORTS:
                    with self.subTest(codec=codec, transport=transport):
                        sound = samples(self.record(cameras[tuple(transport)], '--audio', *transport), options)
                        self.assertGreaterEqual(len(sound), 2 * 8000)
                        # A sine crosses zero twice in each period.
                        crossings = sum(1 for a, b in zip(sound, sound[1:]) if (a < 0) != (b < 0))
                        self.assertAlmostEqual(crossings / (len(sound) / 8000), 2 * TONE, delta=2 * TONE * 0.05)

    def test_fails_with_one_line_for_an_unknown_profile_and_for_usage(self):
        camera = self.start({'stream': {'rtsp': True}})
        url = camera.url.replace('http://', 'http://admin:secret@', 1)
        cases = [(['--out', '/dev/null', '--profile', 'nothing'], 1), (['--profile', 'main'], 2),
                 (['--out', 'x', '--tcp', '--multicast'], 2), (['--out', 'x', '--audio', '--profile', 'main'], 2)]
        for options, status in cases:
            with self.subTest(options=options):
                result = subprocess.run(HOST + ['record', url] + options, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, status, result.stderr)
                if status == 1:
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)


if __name__ == '__main__':
    unittest.main()
