#!/usr/bin/python3
"""The packet-path benchmark's driver: captures the receive benchmark's H.264 clip as RTP, writes its packets to a
file, each as a 16-bit big-endian length and the bytes, and runs packet-path-bench.exe on it under Wine.

    packet-path-bench.py WINDOWS_BIN_DIR WINE
"""

import importlib.util
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: packet-path-bench.py WINDOWS_BIN_DIR WINE')
    bin_dir, wine = sys.argv[1:]
    spec = importlib.util.spec_from_file_location('receive_bench', os.path.join(HERE, 'receive-bench.py'))
    receive = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(receive)
    clip = receive.Clip()
    print(f'clip: {clip.frames} frames, {len(clip.packets)} packets', flush=True)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'clip.rtp')
        with open(path, 'wb') as f:
            for packet in clip.packets:
                f.write(struct.pack('>H', len(packet)) + packet)
        windows_path = 'Z:' + path.replace('/', '\\')
        sys.exit(subprocess.run([wine, os.path.join(bin_dir, 'packet-path-bench.exe'), windows_path,
                                 clip.fmtp]).returncode)


if __name__ == '__main__':
    main()
