"""Sends a burst of numbered datagrams as fast as it can, for a receiver to check that all arrive in order.

usage: udp-burst.py HOST PORT COUNT SIZE [OVERSIZED...]
Datagram i (from 0) holds its number as 8 decimal digits, padded with '.' to SIZE bytes; a datagram whose number is
among OVERSIZED is 3000 bytes long. Prints "sent COUNT" at the end.
"""

import socket
import sys

host, port, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
oversized = {int(number) for number in sys.argv[5:]}
family = socket.AF_INET6 if ":" in host else socket.AF_INET
with socket.socket(family, socket.SOCK_DGRAM) as sender:
    for number in range(count):
        length = 3000 if number in oversized else size
        sender.sendto(f"{number:08d}".encode().ljust(length, b"."), (host, port))
print("sent", count, flush=True)
