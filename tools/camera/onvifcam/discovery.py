"""The camera's WS-Discovery side (the April 2005 dialect): it says Hello when it starts and Bye when it is told to
end, answers every Probe on IPv4 and IPv6 with a ProbeMatch, and records each Probe with the hop limit it came with.

It binds the any-address on port 3702 with SO_REUSEADDR, so that it can share a network namespace with a client,
and joins the groups on every interface that has the address family."""

import socket
import struct
import threading
import uuid
import xml.etree.ElementTree as ElementTree

PORT = 3702
GROUP4 = '239.255.255.250'
GROUP6 = 'ff02::c'
NS = {
    'env': 'http://www.w3.org/2003/05/soap-envelope',
    'wsa': 'http://schemas.xmlsoap.org/ws/2004/08/addressing',
    'd': 'http://schemas.xmlsoap.org/ws/2005/04/discovery',
    'dn': 'http://www.onvif.org/ver10/network/wsdl',
}
ACTION = NS['d'] + '/'
TO_DISCOVERY = 'urn:schemas-xmlsoap-org:ws:2005:04:discovery'
ANONYMOUS = NS['wsa'] + '/role/anonymous'
LARGEST_DATAGRAM = 65536
IP_RECVTTL = getattr(socket, 'IP_RECVTTL', 12)  # Linux's value; Python names it only on some systems


def escape(text):
    return text.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')


class Responder:
    def __init__(self, settings, xaddrs, keep):
        self.settings = settings
        self.address = 'urn:uuid:' + (settings.get('uuid') or str(uuid.uuid4()))
        self.xaddrs = xaddrs
        self.keep = keep
        self.sequence = 0
        self.lock = threading.Lock()
        self.sockets = []

    # Messages

    def scopes(self):
        s = self.settings
        parts = ['onvif://www.onvif.org/type/video_encoder', 'onvif://www.onvif.org/name/' + s['name'],
                 'onvif://www.onvif.org/hardware/' + s['hardware'], 'onvif://www.onvif.org/location/' + s['location']]
        return ' '.join(parts)

    def envelope(self, action, body, relates_to=None, to=TO_DISCOVERY):
        with self.lock:
            self.sequence += 1
            number = self.sequence
        relates = '<wsa:RelatesTo>%s</wsa:RelatesTo>' % escape(relates_to) if relates_to else ''
        return ('<?xml version="1.0" encoding="UTF-8"?><env:Envelope %s><env:Header><wsa:MessageID>uuid:%s'
                '</wsa:MessageID>%s<wsa:To>%s</wsa:To><wsa:Action>%s%s</wsa:Action><d:AppSequence InstanceId="1" '
                'MessageNumber="%d"/></env:Header><env:Body>%s</env:Body></env:Envelope>'
                % (' '.join('xmlns:%s="%s"' % item for item in NS.items()), uuid.uuid4(), relates, to, ACTION,
                   action, number, body)).encode()

    def description(self, element, with_addresses=True):
        inner = '<wsa:EndpointReference><wsa:Address>%s</wsa:Address></wsa:EndpointReference>' % self.address
        if with_addresses:
            inner += ('<d:Types>%s</d:Types><d:Scopes>%s</d:Scopes><d:XAddrs>%s</d:XAddrs>'
                      '<d:MetadataVersion>1</d:MetadataVersion>'
                      % (self.settings['types'], escape(self.scopes()), escape(self.xaddrs)))
        return '<d:%s>%s</d:%s>' % (element, inner, element)

    # Sockets

    def start(self):
        self.sockets = [self.open(socket.AF_INET), self.open(socket.AF_INET6)]
        self.sockets = [s for s in self.sockets if s is not None]
        for listener in self.sockets:
            threading.Thread(target=self.serve, args=(listener,), daemon=True).start()
        if self.settings['hello']:
            self.announce(self.envelope('Hello', self.description('Hello')))

    def open(self, family):
        try:
            listener = socket.socket(family, socket.SOCK_DGRAM)
        except OSError:
            return None
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if family == socket.AF_INET:
            listener.setsockopt(socket.IPPROTO_IP, IP_RECVTTL, 1)
            listener.bind(('', PORT))
            for index, _ in socket.if_nameindex():
                try:
                    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                                        socket.inet_aton(GROUP4) + struct.pack('=ii', 0, index))
                except OSError:
                    pass  # an interface without IPv4 or multicast
        else:
            listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_RECVHOPLIMIT, 1)
            try:
                listener.bind(('::', PORT))
            except OSError:
                return None
            for index, _ in socket.if_nameindex():
                try:
                    listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP,
                                        socket.inet_pton(socket.AF_INET6, GROUP6) + struct.pack('=I', index))
                except OSError:
                    pass
        return listener

    def announce(self, message):
        for listener in self.sockets:
            group = GROUP4 if listener.family == socket.AF_INET else GROUP6
            try:
                listener.sendto(message, (group, PORT))
            except OSError:
                pass  # no route for this family

    def bye(self):
        self.announce(self.envelope('Bye', self.description('Bye', with_addresses=False)))

    def serve(self, listener):
        room = socket.CMSG_SPACE(4)
        while True:
            try:
                data, ancillary, _, sender = listener.recvmsg(LARGEST_DATAGRAM, room)
            except OSError:
                return
            hops = None
            for level, kind, value in ancillary:
                if (level, kind) in ((socket.IPPROTO_IP, socket.IP_TTL), (socket.IPPROTO_IPV6, socket.IPV6_HOPLIMIT)):
                    hops = struct.unpack('=i', value[:4])[0]
            self.received(listener, data, sender, hops)

    def received(self, listener, data, sender, hops):
        try:
            root = ElementTree.fromstring(data)
        except ElementTree.ParseError:
            return
        header = root.find('env:Header', NS)
        probe = root.find('env:Body/d:Probe', NS)
        if probe is None or header is None:
            return
        field = lambda name: (header.findtext('wsa:' + name, None, NS) or '').strip()
        message_id = field('MessageID')
        self.keep({'discovery': 'Probe', 'messageId': message_id, 'action': field('Action'), 'to': field('To'),
                   'from': sender[0], 'family': 6 if listener.family == socket.AF_INET6 else 4, 'hops': hops,
                   'types': probe.findtext('d:Types', '', NS)})
        if not self.settings['answer']:
            return
        answer = self.envelope('ProbeMatches', '<d:ProbeMatches>%s</d:ProbeMatches>'
                               % self.description('ProbeMatch'), relates_to=message_id, to=ANONYMOUS)
        try:
            listener.sendto(answer, sender)
        except OSError:
            pass
