#!/usr/bin/python3
"""`scripts/host discover` against the simulated camera, inside a network namespace of its own
(scripts/lib/in-namespace): a device is found once over several rounds, a Bye loses it at once, a silent one is lost
after the next round, and a renamed one is lost and found again, with no control character of its name printed."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
CAMERA = os.path.join(ROOT, 'tools', 'camera', 'camera.py')
HOST = os.path.join(ROOT, 'scripts', 'host')
ROUND = 10.0


def camera(uuid, name, xaddrs=None):
    settings = {'enabled': True, 'uuid': uuid, 'name': name}
    if xaddrs:
        settings['xaddrs'] = xaddrs
    process = subprocess.Popen([sys.executable, CAMERA, '--set', json.dumps({'discovery': settings})],
                               stdout=subprocess.PIPE, text=True)
    url = process.stdout.readline().strip()
    return process, url


class Lines:
    """The lines of a running command, each with the time it came."""

    def __init__(self, process):
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self.read, args=(process,), daemon=True).start()

    def read(self, process):
        for line in process.stdout:
            with self.changed:
                self.lines.append((time.monotonic(), line.rstrip('\n')))
                self.changed.notify_all()

    def wait_for(self, count, seconds):
        with self.changed:
            self.changed.wait_for(lambda: len(self.lines) >= count, seconds)
            return [line for _, line in self.lines]


class DiscoverTest(unittest.TestCase):
    def setUp(self):
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stdout.close()

    def start_camera(self, uuid, name, xaddrs=None):
        process, url = camera(uuid, name, xaddrs)
        self.processes.append(process)
        return process, url

    def test_follows_a_camera_through_bye_silence_and_a_new_name(self):
        first, url = self.start_camera('5a1e4c3b-0000-4000-8000-0000000000a1', 'Caf%C3%A9')
        discover = subprocess.Popen([HOST, 'discover', '--seconds', '30'], stdout=subprocess.PIPE, text=True,
                                    stderr=subprocess.DEVNULL)
        self.processes.append(discover)
        lines = Lines(discover)
        self.assertEqual(lines.wait_for(1, 20), ['found %s Café' % url])

        info = subprocess.run([HOST, 'info', url], capture_output=True, text=True, timeout=60)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn('address 127.0.0.1', info.stdout)

        started = lines.lines[0][0]
        time.sleep(max(0, started + ROUND + 2 - time.monotonic()))  # past the second round's end
        self.assertEqual(lines.wait_for(2, 0), ['found %s Café' % url])

        first.send_signal(signal.SIGTERM)
        said_bye = time.monotonic()
        self.assertEqual(lines.wait_for(2, 3)[1:], ['lost %s' % url])
        self.assertLess(lines.lines[1][0] - said_bye, 2)

        fixed = 'http://10.9.0.1:8999/onvif/device_service'
        second, _ = self.start_camera('5a1e4c3b-0000-4000-8000-0000000000a2', 'one', fixed)
        self.assertEqual(lines.wait_for(3, 5)[2:], ['found %s one' % fixed])
        second.kill()
        second.wait()
        third, _ = self.start_camera('5a1e4c3b-0000-4000-8000-0000000000a2', 'two%1B%5B31m%0A', fixed)
        self.assertEqual(lines.wait_for(5, 5)[3:], ['lost %s' % fixed, 'found %s two?[31m?' % fixed], lines.lines)

        third.kill()
        killed = time.monotonic()
        self.assertEqual(lines.wait_for(6, ROUND + 3)[5:], ['lost %s' % fixed])
        self.assertGreater(lines.lines[5][0] - killed, 0.5)  # at a round's end, not at once
        self.assertEqual(discover.wait(timeout=30), 0)
        self.assertEqual(len(lines.lines), 6)


if __name__ == '__main__':
    unittest.main()
