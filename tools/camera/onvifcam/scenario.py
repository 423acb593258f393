"""What the camera has and how it misbehaves: a JSON document merged over these defaults.

Services ("device", "media", "ptz", "events", "deviceio") each take "port": "main" (the device service's port) or
"own" (a port of their own), and may give "xaddr", the address that GetCapabilities reports, in which {host} and
{port} stand for where the service really listens. A service set to null is neither reported nor served.

Each entry of "behaviour" names an "operation" (the local name of the request's body element) and an "action":
  fault    answer with the SOAP fault of "code", "subcode" and "detail" (an HTTP "status" may be given)
  http     answer with the bare HTTP "status"
  delay    wait "seconds" and then answer as usual
  close    close the connection without an answer
  reset    reset the connection
  omit     answer without the elements or attributes at "paths" ("tt:Media/tt:XAddr", "@token", ...), below the
           answer's body element
  empty    answer with the body element alone
  stall    send the answer's head and half its body, wait "seconds" and close the connection
  garbage  answer with HTTP 200 and a body that is no XML
"times" limits how often an entry applies (default: always); "after" skips that many matching calls first.
"""

import copy
import json

DEFAULTS = {
    'port': None,  # of the device service; any free one when null, so that a camera can come back where it was
    'auth': [],  # any of "digest" and "wsse"
    'user': 'admin',
    'password': 'secret',
    'qop': True,
    # HTTP Digest (see auth.py): a nonce goes stale after this many seconds or uses (null: never).
    'digest': {'nonceSeconds': 300, 'nonceUses': None},
    # WS-Security: Created must lie within "window" seconds of the camera's clock, which runs "clockSkew" seconds off.
    'wsse': {'window': 300, 'clockSkew': 0},
    # How answers travel: "version" 1.1 or 1.0 (which closes after each answer), "framing" "length" or "chunked"
    # (HTTP/1.1 only), "connection" "keep-alive" or "close" (Connection: close, then the camera closes).
    'http': {'version': '1.1', 'framing': 'length', 'connection': 'keep-alive'},
    # Behind NAT: the camera's own, private address. Its services and stream URIs then name that address with their
    # standard ports, and the device port serves RTSP too, told from HTTP by a connection's first bytes, over TCP only.
    'nat': None,
    'device': {
        'manufacturer': 'Tessaly', 'model': 'Dome 4', 'firmware': 'V2.1.0', 'serial': 'SN0001', 'hardware': 'HW1',
    },
    'services': {
        'device': {'port': 'main'},
        'media': {'port': 'main'},
        'ptz': {'port': 'main'},
        'events': {'port': 'main'},
        'deviceio': {'port': 'main'},
    },
    'streaming': {'RTPMulticast': True, 'RTP_TCP': True, 'RTP_RTSP_TCP': True},
    'inputs': 1,
    'videoSources': [{'token': 'video1', 'framerate': 25, 'width': 320, 'height': 240}],
    'audioSources': [{'token': 'audio1', 'channels': 1}],
    'profiles': [
        {'token': 'main', 'name': 'Main', 'videoSource': 'video1', 'encoding': 'H264', 'width': 320, 'height': 240,
         'audioSource': 'audio1', 'audioEncoding': 'G711', 'ptz': True},
        {'token': 'sub', 'name': 'Sub', 'videoSource': 'video1', 'encoding': 'JPEG', 'width': 160, 'height': 120},
        # The media service has no name for H.265, so such a profile says H264, as cameras do.
        {'token': 'hevc', 'name': 'HEVC', 'videoSource': 'video1', 'encoding': 'H264', 'codec': 'h265',
         'width': 320, 'height': 240, 'audioSource': 'audio1', 'audioEncoding': 'AAC', 'metadata': True},
    ],
    'relays': [
        {'token': 'relay1', 'mode': 'Monostable', 'delay': 'PT5S', 'idle': 'closed'},
        {'token': 'relay2', 'mode': 'Bistable', 'delay': 'PT0S', 'idle': 'open'},
    ],
    'presets': [],  # {"token": ..., "name": ..., "position": [pan, tilt, zoom]}; a token of null is left out
    'home': [0.0, 0.0, 0.0],
    # Where streams are: {scheme}, {host}, {port} and {path} (the profile's token, and "/multicast" after it for
    # RTP-Multicast) are filled in; the answer to a request for the "HTTP" protocol uses the scheme http and names the
    # port explicitly. With "rtsp" the camera serves the streams itself (see streams.py), on a port of its own, with
    # "auth" (null, "basic" or "digest"), a session "timeout" in seconds, and clips of "seconds"; "rtspPort" names that
    # port (any free one when null), so that a camera can come back where it was. "packets" makes its RTP misbehave
    # (see packets.py).
    'stream': {'uri': '{scheme}://{host}:{port}/{path}', 'port': 554, 'rtsp': False, 'rtspPort': None, 'auth': None,
               'timeout': None, 'packets': None,
               'seconds': 30, 'multicastGroups': ['224.3.0.1', '224.3.0.254'], 'multicastPorts': [5000, 5999]},
    'events': {
        'count': 0,            # numbered events waiting when a subscription is made
        'subscriptionId': True,  # a SubscriptionId reference parameter, which every pull must echo
        'subscriptionIdNamespace': 'urn:camera:events',
        # Where the id's namespace is declared: "element" (on it), "ancestor" (on the ReferenceParameters), "default"
        # (as the default namespace of an id without prefix) or "nested" (on an element of its own that holds the id).
        'subscriptionIdShape': 'element',
        'pullWait': None,      # at most this many seconds of a pull's Timeout are waited for news
        'period': None,        # a numbered event for every subscription each time this many seconds have passed
    },
    # WS-Discovery (see discovery.py); off unless asked for, and then only inside a network namespace. The scope
    # values are written as they go on the wire, percent-encoded.
    'discovery': {'enabled': False, 'uuid': None, 'name': 'Caf%C3%A9', 'hardware': 'Dome4', 'location': 'office',
                  'types': 'dn:NetworkVideoTransmitter', 'hello': True, 'answer': True, 'xaddrs': None},
    'behaviour': [],
}


def merge(base, override):
    for key, value in override.items():
        if isinstance(value, dict) and isinstance(base.get(key), dict):
            merge(base[key], value)
        else:
            base[key] = value
    return base


def load(path=None, text=None):
    scenario = copy.deepcopy(DEFAULTS)
    if path:
        with open(path, encoding='utf-8') as f:
            merge(scenario, json.load(f))
    if text:
        merge(scenario, json.loads(text))
    return scenario


class Behaviour:
    """Picks, under the server's lock, the misbehaviour that applies to one call."""

    def __init__(self, entries):
        self.entries = [dict(entry, seen=0, used=0) for entry in entries]

    def take(self, operation):
        for entry in self.entries:
            if entry.get('operation') not in (operation, '*'):
                continue
            entry['seen'] += 1
            if entry['seen'] <= entry.get('after', 0):
                continue
            if 'times' in entry and entry['used'] >= entry['times']:
                continue
            entry['used'] += 1
            return entry
        return None
