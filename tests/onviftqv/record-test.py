#!/usr/bin/python3
"""The stand-in host's record command through the registered DLL, against the simulated camera: the pictures that it
writes are the clip's own."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'tools', 'camera'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'camera'))
camera_test = __import__('camera-test')
from onvifcam import clips  # noqa: E402

WINE = os.path.join(ROOT, 'scripts', 'lib', 'wine')
BIN = os.path.join(ROOT, 'build', 'windows', 'bin')
SECONDS = 3
LEAST_FRAMES = 2 * 25  # of 3 s at 25 pictures a second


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


class RecordTest(camera_test.CameraFixture):
    @classmethod
    def setUpClass(cls):
        subprocess.run([WINE, 'regsvr32', '/s', windows_path(os.path.join(BIN, 'onviftqv.dll'))], check=True,
                       timeout=60)

    def record(self, camera, *options):
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(['rm', '-rf', folder]))
        out = os.path.join(folder, 'recording')
        url = camera.url.replace('http://', 'http://admin:secret@', 1)
        result = subprocess.run([WINE, os.path.join(BIN, 'host.exe'), 'record', url, '--out', out, '--seconds',
                                 str(SECONDS)] + list(options), capture_output=True, timeout=90)
        self.assertEqual(result.returncode, 0, '%s: %s' % (options, result.stderr.decode(errors='replace')))
        return out

    def assert_pictures_of(self, recorded, clip, options=()):
        got = digests(recorded, options)
        sent = digests(clip)
        self.assertGreaterEqual(len(got), LEAST_FRAMES)
        # The recording starts at some key frame of the clip and follows it picture by picture.
        self.assertIn(got[0], sent)
        start = sent.index(got[0])
        expected = sent[start:start + len(got)]
        self.assertEqual(got, expected)

    def test_writes_the_clips_pictures(self):
        camera = self.start({'stream': {'rtsp': True}})
        cases = [('main', 'h264', 320, 240, 'h264'), ('hevc', 'h265', 320, 240, 'hevc'),
                 ('sub', 'jpeg', 160, 120, 'mjpeg')]
        for token, codec, width, height, demuxer in cases:
            with self.subTest(token=token):
                recorded = self.record(camera, '--profile', token)
                self.assert_pictures_of(recorded, clips.video(codec, width, height, 30), ['-f', demuxer])

    def test_fails_with_one_line_for_an_unknown_profile_and_for_usage(self):
        camera = self.start({'stream': {'rtsp': True}})
        url = camera.url.replace('http://', 'http://admin:secret@', 1)
        host = [WINE, os.path.join(BIN, 'host.exe'), 'record', url]
        cases = [(['--out', '/dev/null', '--profile', 'nothing'], 1), (['--profile', 'main'], 2),
                 (['--out', 'x', '--tcp', '--multicast'], 2)]
        for options, status in cases:
            with self.subTest(options=options):
                result = subprocess.run(host + options, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, status, result.stderr)
                if status == 1:
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)


if __name__ == '__main__':
    unittest.main()
