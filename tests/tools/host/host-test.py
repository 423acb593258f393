#!/usr/bin/python3
"""`scripts/host info`, `ptz`, `relay` and `record` against the simulated camera in each of the ways that real cameras
demand credentials and answer: Digest with nonces that go stale, UsernameTokens, both; chunked answers, answers
after which the camera closes, HTTP/1.0; and a camera behind NAT, whose streams pass only through its device port."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
CAMERA = os.path.join(ROOT, 'tools', 'camera', 'camera.py')
HOST = os.path.join(ROOT, 'scripts', 'host')
MODES = {
    'Digest': {'auth': ['digest'], 'digest': {'nonceUses': 2}},
    'UsernameToken, chunked': {'auth': ['wsse'], 'http': {'framing': 'chunked'}},
    'both, closed after each answer': {'auth': ['digest', 'wsse'], 'http': {'connection': 'close'}},
    'both, HTTP/1.0': {'auth': ['digest', 'wsse'], 'http': {'version': '1.0'}},
    'behind NAT': {'auth': ['digest'], 'nat': '192.168.7.9'},
}


class Camera:
    def __init__(self, scenario):
        self.record = tempfile.NamedTemporaryFile(suffix='.jsonl', delete=False).name
        scenario = dict(scenario, stream={'rtsp': True, 'auth': 'digest', 'seconds': 10})
        self.process = subprocess.Popen([sys.executable, CAMERA, '--record', self.record, '--set', json.dumps(scenario)],
                                        stdout=subprocess.PIPE, text=True)
        plain = self.process.stdout.readline().strip()
        if not plain:
            raise RuntimeError('the camera did not start')
        self.url = plain.replace('http://', 'http://admin:secret@', 1)

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        os.unlink(self.record)

    def calls(self, operation):
        with open(self.record) as f:
            entries = [json.loads(line) for line in f]
        return [entry for entry in entries if entry.get('operation') == operation or entry.get('rtsp') == operation]


def host(*arguments):
    return subprocess.run([HOST, *arguments], capture_output=True, text=True, timeout=120)


class HostTest(unittest.TestCase):
    def test_every_command_works_whatever_the_camera_demands_and_however_it_answers(self):
        for mode, scenario in MODES.items():
            with self.subTest(mode):
                camera = Camera(scenario)
                self.addCleanup(camera.close)
                self.commands(camera)

    def commands(self, camera):
        info = host('info', camera.url)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn('profile main "Main" H.264 320x240', info.stdout)
        self.assertIn('relay 2 "Relay relay2"', info.stdout)

        for command, operation in [(['store', '3'], 'SetPreset'), (['goto', '3'], 'GotoPreset'),
                                   (['home'], 'GotoHomePosition'), (['move', '1', '0', '0'], 'ContinuousMove')]:
            moved = host('ptz', camera.url, *command)
            self.assertEqual(moved.returncode, 0, moved.stderr)
            self.assertIn(200, [call['status'] for call in camera.calls(operation)], operation)

        switched = host('relay', camera.url, '2', 'on')
        self.assertEqual(switched.returncode, 0, switched.stderr)
        states = [call for call in camera.calls('SetRelayOutputState') if call['status'] == 200]
        self.assertEqual(len(states), 1)
        self.assertIn('<tds:RelayOutputToken>relay2</tds:RelayOutputToken>', states[0]['body'])

        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, 'main.h264')
            recorded = host('record', camera.url, '--out', out, '--seconds', '3')
            self.assertEqual(recorded.returncode, 0, recorded.stderr)
            probe = subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
                                    'stream=codec_name,nb_read_frames', '-of', 'json', out],
                                   capture_output=True, text=True, check=True)
            stream = json.loads(probe.stdout)['streams'][0]
            self.assertEqual(stream['codec_name'], 'h264')
            self.assertGreater(int(stream['nb_read_frames']), 10)
        self.assertTrue(camera.calls('PLAY'))


if __name__ == '__main__':
    unittest.main()
