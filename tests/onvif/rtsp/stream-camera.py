#!/usr/bin/python3
"""Serves the simulated camera's RTSP streams on loopback and prints their port; ends when its input closes.

    stream-camera.py [SCENARIO JSON [ADDRESS]]
"""

import json
import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'camera'))
os.chdir(ROOT)

from onvifcam import scenario  # noqa: E402
from onvifcam.server import Camera  # noqa: E402

settings = json.loads(sys.argv[1]) if len(sys.argv) > 1 else {}
settings.setdefault('stream', {})['rtsp'] = True
camera = Camera(scenario.load(text=json.dumps(settings)), host=sys.argv[2] if len(sys.argv) > 2 else '127.0.0.1')
camera.start()
print(camera.rtsp_port, flush=True)
sys.stdin.read()
