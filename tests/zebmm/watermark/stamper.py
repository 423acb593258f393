#!/usr/bin/env python3
"""Stamps a short synthetic video stream as a camera does, from the wire format alone.

Beside the video RTP packets it sends stamping packets of payload type 97, each a run of entries with a 16-byte
big-endian head (tag, length, hash algorithm, signature algorithm, flags, sequence number) and their data:
  0x100  the legacy checksum: a running 32-bit sum of big-endian words over the first 32 payload bytes of each video
         packet and over each stamping payload with this field zeroed
  0x103  the hash that closes a stretch: the running hash over the last transmitted hash, the payload of the stamping
         packet that carried it and every payload after it, in order; flagged to be signed later
  0x106  the start hash: the hash of the transmitted hash and the first packet of the current frame
  0x104  the RSASSA-PKCS1-v1_5 signature, made by `openssl dgst -sha1 -sign`, over the previous stamping packet's hash

Writes records of a kind byte (0 video, 1 stamping), a 4-byte big-endian length and the packet, and prints facts that
the tests need as key=value lines.
"""

import argparse
import hashlib
import random
import struct
import subprocess
import sys

HASH_IDS = {"md5": 2, "sha1": 3, "sha256": 4}
SIGNATURE_RSA_SHA1 = 1
FRAME_TICKS = 3000  # 30 frames a second on the 90 kHz clock
VIDEO_SSRC, STAMPING_SSRC = 0x11111111, 0x22222222


def rtp(payload_type, seq, timestamp, ssrc, payload, marker=False):
    return struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | payload_type, seq & 0xFFFF, timestamp & 0xFFFFFFFF,
                       ssrc) + payload


def entry(tag, data=b"", hash_id=0, signature_id=0, flags=0, sequence=0):
    return struct.pack(">HHHHII", tag, 16 + len(data), hash_id, signature_id, flags, sequence) + data


def legacy_sum(data):
    whole = len(data) // 4 * 4
    return sum(struct.unpack(">%dI" % (whole // 4), data[:whole])) if whole else 0


def sign(key, data):
    return subprocess.run(["openssl", "dgst", "-sha1", "-sign", key], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


class Camera:
    def __init__(self, args):
        self.args = args
        self.random = random.Random(args.seed)
        self.records = []
        self.video_seq, self.stamping_seq = 1000, 40000
        self.running = None          # the hash chain, from the first hash entry on
        self.checksum = 0x01020304   # the legacy sum, seeded with any value
        self.start_packet = None     # first payload of the current frame
        self.take_next_as_start = True
        self.hashes = []             # transmitted hashes, by stamping packet
        self.stamping_ts = []

    def new_hash(self):
        return hashlib.new(self.args.hash) if self.args.hash != "none" else None

    def video(self, payload, timestamp, marker):
        self.records.append((0, rtp(self.args.video_pt, self.video_seq, timestamp, VIDEO_SSRC, payload, marker)))
        self.video_seq += 1
        if self.running:
            self.running.update(payload)
        if self.args.video_pt in (32, 33):
            self.checksum += legacy_sum(payload[4:36])
        else:
            self.checksum += legacy_sum(payload[:32])
        if self.take_next_as_start:
            self.start_packet, self.take_next_as_start = payload, False
        if marker:
            self.take_next_as_start = True

    def stamping(self, index, timestamp):
        args = self.args
        entries = []
        hash_id = HASH_IDS.get(args.hash, 0)
        signature_id = SIGNATURE_RSA_SHA1 if args.key else 0
        if args.signature_id_after is not None and index > args.signature_id_after:
            signature_id = args.signature_id
        signatures_only = args.signatures_only_after is not None and index > args.signatures_only_after
        transmitted = None
        if hash_id and not signatures_only:
            transmitted = self.running.digest() if self.running else self.random.randbytes(self.new_hash().digest_size)
            sent = transmitted[:-1] if index == args.wrong_length_at else transmitted
            entries.append(entry(0x103, sent, hash_id, signature_id, flags=1, sequence=index))
            if self.start_packet is not None:
                start_hash = hashlib.new(args.hash, transmitted + self.start_packet).digest()
                entries.append(entry(0x106, start_hash, hash_id, signature_id))
        signed = args.signatures_only_after if signatures_only else index - 1
        # A signature named by another algorithm is still sent, for the receiver to find no checker for.
        if hash_id and args.key and index > 0 and self.hashes[signed] is not None:
            signature = sign(args.key, self.hashes[signed])
            entries.append(entry(0x104, signature, hash_id, signature_id, sequence=signed))
        self.hashes.append(transmitted)
        self.stamping_ts.append(timestamp)
        legacy_at = None
        if args.legacy:
            legacy_at = sum(len(e) for e in entries)
            entries.append(entry(0x100))
        payload = bytearray(b"".join(entries))
        if legacy_at is not None:
            self.checksum = (self.checksum + legacy_sum(bytes(payload))) & 0xFFFFFFFF
            payload[legacy_at + 8:legacy_at + 12] = struct.pack(">I", self.checksum)
        payload = bytes(payload)
        self.records.append((1, rtp(97, self.stamping_seq, timestamp, STAMPING_SSRC, payload)))
        self.stamping_seq += 1
        if transmitted is not None:
            self.running = self.new_hash()
            self.running.update(transmitted)
        if self.running is not None:
            self.running.update(payload)

    def frame_payload(self, first):
        size = self.random.randrange(40, 600)
        nal = 0x65 if first else 0x41
        return bytes([nal]) + bytes(self.random.getrandbits(8) for _ in range(size))

    def run(self):
        args = self.args
        timestamp = 90000
        stamp = 0
        for frame in range(args.frames):
            if frame % args.frames_per_stamp == 0:
                self.stamping(stamp, timestamp - (18000 if stamp == args.step_back_at else 0))
                stamp += 1
            for part in range(args.packets_per_frame):
                self.video(self.frame_payload(frame % 10 == 0 and part == 0), timestamp,
                           part == args.packets_per_frame - 1)
            timestamp += FRAME_TICKS
        self.stamping(stamp, timestamp)


def forge(camera, args):
    """Keeps the stream up to stamping packet `args.forge_after` and replaces what follows by the forger's own video,
    with hashes that he computes over it, and then replays a later genuine hash with its genuine signature."""
    m = args.forge_after
    cut = [i for i, (kind, _) in enumerate(camera.records) if kind == 1][m]
    genuine = camera.records[:cut + 1]
    hash_id = HASH_IDS[args.hash]

    forger = Camera(args)
    forger.random = random.Random(args.seed + 1)
    forger.records = list(genuine)
    # Anyone can follow the chain: the camera's hash, then the payload of the packet that carried it.
    forger.running = hashlib.new(args.hash, camera.hashes[m] + genuine[cut][1][12:])
    forger.video_seq = max(struct.unpack(">H", packet[2:4])[0] for kind, packet in genuine if kind == 0) + 1
    forger.stamping_seq = struct.unpack(">H", genuine[cut][1][2:4])[0] + 1
    timestamp = camera.stamping_ts[m]
    for stamp in range(3):
        for frame in range(args.frames_per_stamp):
            for part in range(args.packets_per_frame):
                forger.video(forger.frame_payload(False), timestamp, part == args.packets_per_frame - 1)
            timestamp += FRAME_TICKS
        own = forger.running.digest()
        payload = entry(0x103, own, hash_id, SIGNATURE_RSA_SHA1, flags=1, sequence=1000 + stamp) + entry(
            0x106, hashlib.new(args.hash, own + forger.start_packet).digest(), hash_id, SIGNATURE_RSA_SHA1)
        forger.records.append((1, rtp(97, forger.stamping_seq, timestamp, STAMPING_SSRC, payload)))
        forger.stamping_seq += 1
        forger.running = hashlib.new(args.hash, own + payload)
    replay_ts = timestamp
    if args.forge.startswith("same-ms"):
        forger.stamping_seq += 5  # as if packets had been lost
    elif args.forge.startswith("step-back"):
        replay_ts -= 9000
    # "in-order" replays in the same millisecond as his last packet, and in sequence.
    replayed = len(camera.hashes) - 2
    flagged = entry(0x103, camera.hashes[replayed], hash_id, SIGNATURE_RSA_SHA1, flags=1, sequence=replayed)
    signature = entry(0x104, sign(args.key, camera.hashes[replayed]), hash_id, SIGNATURE_RSA_SHA1, sequence=replayed)
    if not args.forge.endswith("-then-sign"):
        forger.records.append((1, rtp(97, forger.stamping_seq, replay_ts, STAMPING_SSRC, flagged + signature)))
    else:
        # The signature comes one packet later, in the same millisecond, after a hash that follows the chain on from
        # the replayed one.
        forger.records.append((1, rtp(97, forger.stamping_seq, replay_ts, STAMPING_SSRC, flagged)))
        own = hashlib.new(args.hash, camera.hashes[replayed] + flagged).digest()
        payload = entry(0x103, own, hash_id, SIGNATURE_RSA_SHA1, flags=1, sequence=2000) + signature
        forger.records.append((1, rtp(97, forger.stamping_seq + 1, replay_ts, STAMPING_SSRC, payload)))
    print("genuine-end-ts=%d" % camera.stamping_ts[m])
    return forger.records


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--hash", choices=["md5", "sha1", "sha256", "none"], default="sha1")
    parser.add_argument("--key", help="PEM private key that signs the hashes")
    parser.add_argument("--legacy", action="store_true", help="add the legacy checksum entry")
    parser.add_argument("--frames", type=int, default=48)
    parser.add_argument("--packets-per-frame", type=int, default=2)
    parser.add_argument("--frames-per-stamp", type=int, default=4)
    parser.add_argument("--video-pt", type=int, default=96)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--wrong-length-at", type=int, help="cut the hash of this stamping packet short")
    parser.add_argument("--signatures-only-after", type=int, help="send only signatures after this stamping packet")
    parser.add_argument("--signature-id-after", type=int, help="name another signature algorithm after this packet")
    parser.add_argument("--signature-id", type=int, default=2)
    parser.add_argument("--step-back-at", type=int, help="date this stamping packet 200 ms back, before the one ahead of it")
    parser.add_argument("--forge", choices=["same-ms", "step-back", "same-ms-then-sign", "step-back-then-sign",
                                                 "in-order-then-sign"])
    parser.add_argument("--forge-after", type=int, default=4)
    args = parser.parse_args()

    camera = Camera(args)
    camera.run()
    records = forge(camera, args) if args.forge else camera.records
    with open(args.out, "wb") as out:
        for kind, packet in records:
            out.write(struct.pack(">BI", kind, len(packet)) + packet)
    print("stamping-packets=%d" % len(camera.stamping_ts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
