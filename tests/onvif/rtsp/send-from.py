#!/usr/bin/python3
"""Sends one datagram, given in hexadecimal, from an address of this machine to a loopback port; with a count, sends
it that many times, 50 ms apart.

    send-from.py ADDRESS PORT HEX [COUNT]
"""

import socket
import sys
import time

sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sender.bind((sys.argv[1], 0))
count = int(sys.argv[4]) if len(sys.argv) > 4 else 1
for index in range(count):
    sender.sendto(bytes.fromhex(sys.argv[3]), ('127.0.0.1', int(sys.argv[2])))
    if index + 1 < count:
        time.sleep(0.05)
