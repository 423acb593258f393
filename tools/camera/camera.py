#!/usr/bin/python3
"""A simulated ONVIF camera on loopback, for tests and the demo.

    camera.py [--scenario FILE] [--set JSON] [--schemas DIR] [--record FILE] [--host ADDRESS]

It prints the URL of its device service when it is ready and ends with its parent, or at SIGTERM (saying Bye when it
takes part in discovery). FILE and JSON are scenario
documents (see onvifcam/scenario.py), JSON applied last. With DIR it holds every request's body against the schemas
there and refuses what doesn't follow them. Every call, and each RTSP session as it is made and removed, is
appended to the record FILE as a line of JSON.
"""

import argparse
import ctypes
import os
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from onvifcam import scenario as scenarios  # noqa: E402
from onvifcam.server import Camera  # noqa: E402

PR_SET_PDEATHSIG = 1


def end_with_parent(camera):
    parent = os.getppid()
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass
    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        end(camera)
    threading.Thread(target=watch, daemon=True).start()


def end(camera):
    camera.stop()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description='A simulated ONVIF camera on loopback.')
    parser.add_argument('--scenario', help='a scenario document')
    parser.add_argument('--set', help='a scenario document given inline, applied last')
    parser.add_argument('--schemas', help='the folder of the standard\'s schemas that requests are held against')
    parser.add_argument('--record', help='the file that receives a line of JSON for each call')
    parser.add_argument('--host', default='127.0.0.1', help='the address to listen on')
    arguments = parser.parse_args()

    validator = None
    if arguments.schemas:
        from onvifcam.validation import Validator
        validator = Validator(arguments.schemas)
    camera = Camera(scenarios.load(arguments.scenario, arguments.set), arguments.host, validator, arguments.record)
    end_with_parent(camera)
    signal.signal(signal.SIGTERM, lambda *_: end(camera))
    print(camera.start(), flush=True)
    threading.Event().wait()


if __name__ == '__main__':
    main()
