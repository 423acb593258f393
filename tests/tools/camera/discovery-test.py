#!/usr/bin/python3
"""The simulated camera's WS-Discovery side, read with Python's own XML parser. Runs inside a network namespace of
its own (scripts/lib/in-namespace), since its datagrams go to multicast groups. The loopback carries no IPv6
multicast, so the test adds a veth pair, whose ends hear each other."""

import json
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid
import xml.etree.ElementTree as ElementTree

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
CAMERA = os.path.join(ROOT, 'tools', 'camera', 'camera.py')
NS = {
    'env': 'http://www.w3.org/2003/05/soap-envelope',
    'wsa': 'http://schemas.xmlsoap.org/ws/2004/08/addressing',
    'd': 'http://schemas.xmlsoap.org/ws/2005/04/discovery',
}
GROUP4, GROUP6, PORT = '239.255.255.250', 'ff02::c', 3702
DEVICE = '5a1e4c3b-0000-4000-8000-00000000c0de'


def probe(message_id):
    return ('<?xml version="1.0"?><e:Envelope xmlns:e="%s" xmlns:w="%s" xmlns:d="%s"><e:Header><w:Action>%s/Probe'
            '</w:Action><w:MessageID>%s</w:MessageID><w:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>'
            '</e:Header><e:Body><d:Probe><d:Types/></d:Probe></e:Body></e:Envelope>'
            % (NS['env'], NS['wsa'], NS['d'], NS['d'], message_id)).encode()


def listener():
    """A socket that hears what the camera sends to the IPv4 group."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('', PORT))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GROUP4) + socket.inet_aton('0.0.0.0'))
    s.settimeout(5)
    return s


def announcement(group):
    """The next body that the group carries, past our own Probes."""
    while True:
        element = ElementTree.fromstring(group.recv(65536)).find('env:Body', NS)[0]
        if element.tag != '{%s}Probe' % NS['d']:
            return element


def add_veth_pair():
    """Two linked interfaces, with their link-local IPv6 addresses ready at once."""
    if 'va' in [name for _, name in socket.if_nameindex()]:
        return
    with open('/proc/sys/net/ipv6/conf/default/accept_dad', 'w') as f:
        f.write('0')
    for command in (['link', 'add', 'va', 'type', 'veth', 'peer', 'name', 'vb'], ['link', 'set', 'va', 'up'],
                    ['link', 'set', 'vb', 'up']):
        subprocess.run(['ip'] + command, check=True, env={'PATH': '/usr/sbin:/sbin:/usr/bin:/bin'})


class DiscoveryTest(unittest.TestCase):
    def setUp(self):
        add_veth_pair()
        self.record = tempfile.NamedTemporaryFile(suffix='.jsonl', delete=False).name
        self.addCleanup(os.unlink, self.record)
        self.group = listener()
        self.addCleanup(self.group.close)
        scenario = {'discovery': {'enabled': True, 'uuid': DEVICE}}
        self.camera = subprocess.Popen([sys.executable, CAMERA, '--record', self.record, '--set', json.dumps(scenario)],
                                       stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop)
        self.url = self.camera.stdout.readline().strip()

    def stop(self):
        if self.camera.poll() is None:
            self.camera.kill()
        self.camera.wait()
        self.camera.stdout.close()

    def test_says_hello_answers_probes_on_both_families_and_says_bye(self):
        hello = announcement(self.group)
        self.assertEqual(hello.tag, '{%s}Hello' % NS['d'])
        self.assertEqual(hello.findtext('wsa:EndpointReference/wsa:Address', None, NS), 'urn:uuid:' + DEVICE)
        self.assertEqual(hello.findtext('d:XAddrs', None, NS), self.url)
        self.assertIn('onvif://www.onvif.org/name/Caf%C3%A9', hello.findtext('d:Scopes', None, NS).split())

        for family, group, hops in [(socket.AF_INET, GROUP4, 32), (socket.AF_INET6, GROUP6, 1)]:
            with socket.socket(family, socket.SOCK_DGRAM) as client:
                client.settimeout(5)
                message_id = 'uuid:%s' % uuid.uuid4()
                if family == socket.AF_INET:
                    client.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, hops)
                    client.sendto(probe(message_id), (group, PORT))
                else:
                    index = socket.if_nametoindex('va')
                    client.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, index)
                    client.sendto(probe(message_id), (group, PORT, 0, index))
                answer = ElementTree.fromstring(client.recv(65536))
                self.assertEqual(answer.findtext('env:Header/wsa:RelatesTo', None, NS), message_id)
                match = answer.find('env:Body/d:ProbeMatches/d:ProbeMatch', NS)
                self.assertEqual(match.findtext('d:XAddrs', None, NS), self.url)
                with open(self.record) as f:
                    probes = [json.loads(line) for line in f if '"discovery"' in line]
                self.assertEqual([(p['messageId'], p['hops']) for p in probes][-1], (message_id, hops))

        self.camera.send_signal(signal.SIGTERM)
        self.camera.wait()
        bye = announcement(self.group)
        self.assertEqual(bye.tag, '{%s}Bye' % NS['d'])
        self.assertEqual(bye.findtext('wsa:EndpointReference/wsa:Address', None, NS), 'urn:uuid:' + DEVICE)


if __name__ == '__main__':
    unittest.main()
