"""Counts the UDP datagrams to a port that cross each of the named links, as a listener outside the sender would.

usage: link-listener.py PORT SECONDS LINK...
It prints "ready" once it listens, and after SECONDS one line "LINK COUNT" for each link.
"""

import select
import socket
import struct
import sys
import time

ETH_P_IP = 0x0800
port, seconds, links = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3:]
sockets = {}
for link in links:
    raw = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_IP))
    raw.bind((link, 0))
    sockets[raw] = link
counts = dict.fromkeys(links, 0)
print("ready", flush=True)
end = time.monotonic() + seconds
while (left := end - time.monotonic()) > 0:
    readable, _, _ = select.select(list(sockets), [], [], left)
    for raw in readable:
        frame, (_, _, kind, _, _) = raw.recvfrom(65536)
        if kind == socket.PACKET_OUTGOING:
            continue
        ip = frame[14:]
        header = (ip[0] & 0x0F) * 4
        if ip[9] == socket.IPPROTO_UDP and struct.unpack("!H", ip[header + 2 : header + 4])[0] == port:
            counts[sockets[raw]] += 1
for link in links:
    print(link, counts[link], flush=True)
