#!/usr/bin/python3
"""Sends a file to a loopback UDP port in datagrams of seven transport-stream packets.

    send-datagrams.py FILE PORT
"""

import socket
import sys
import time

data = open(sys.argv[1], 'rb').read()
sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for at in range(0, len(data), 1316):
    sender.sendto(data[at:at + 1316], ('127.0.0.1', int(sys.argv[2])))
    time.sleep(0.002)
