"""The camera's HTTP side: one listener for the device service and one more for each service with a port of its
own. Every call is authenticated, checked, answered or misbehaved at as the scenario says, and recorded."""

import json
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from lxml import etree

from . import auth, device, deviceio, events, media, ptz
from .scenario import Behaviour
from .xml import NS, PARSER, Fault, envelope, find, qname

SERVICES = {
    'device': (device.OPERATIONS, {NS['tds']}, '/onvif/device_service'),
    'media': (media.OPERATIONS, {NS['trt']}, '/onvif/media_service'),
    'ptz': (ptz.OPERATIONS, {NS['tptz']}, '/onvif/ptz_service'),
    'events': (events.OPERATIONS, {NS['tev']}, '/onvif/event_service'),
    'deviceio': (deviceio.OPERATIONS, {NS['tds']}, '/onvif/deviceio_service'),
}
PULL_POINT = events.PULL_POINT
LARGEST_REQUEST = 1 << 20
GARBAGE = b'\x00\xff<<\x1b]no &xml; here' * 64


class Call:
    """What one request brought and how it was answered, as the record keeps it."""

    def __init__(self, port, path):
        self.port, self.path = port, path
        self.service = self.operation = self.subscription_id = self.to = self.fault = None
        self.subscription_namespace = None
        self.header_ids = {}  # namespace: text of each SubscriptionId element of the header
        self.auth = []
        self.valid = None
        self.invalid = ''
        self.status = None
        self.body = ''
        self.action = None
        self.stall = None
        self.kept = False

    def record(self):
        return {'port': self.port, 'path': self.path, 'service': self.service, 'operation': self.operation,
                'status': self.status, 'fault': self.fault, 'action': self.action, 'auth': self.auth,
                'subscriptionId': self.subscription_id, 'subscriptionNamespace': self.subscription_namespace,
                'to': self.to, 'valid': self.valid, 'invalid': self.invalid,
                'body': self.body}


class Camera:
    def __init__(self, scenario, host='127.0.0.1', validator=None, record=None):
        self.scenario = scenario
        self.host = host
        self.validator = validator
        self.lock = threading.RLock()
        self.relays = [dict(relay) for relay in scenario['relays']]
        self.head = ptz.Head(scenario['home'], scenario['presets'])
        self.events = events.Hub(scenario['events'])
        self.behaviour = Behaviour(scenario['behaviour'])
        self.digest = auth.Digest(scenario['user'], scenario['password'], scenario['qop'], scenario['digest'])
        self.tokens = auth.UsernameTokens(scenario['user'], scenario['password'], scenario['wsse'])
        self.calls = []
        self.record_file = open(record, 'a', encoding='utf-8') if record else None
        self.servers = {}
        self.ports = {}
        self.rtsp_port = None
        self.main_port = None
        self.responder = None

    # Listeners

    def start(self):
        main = self.main_port = self.listen(self.scenario['port'] or 0)
        for name, settings in self.scenario['services'].items():
            if settings is None:
                continue
            if name not in SERVICES:
                raise ValueError('unknown service ' + name)
            self.ports[name] = main if settings.get('port', 'main') == 'main' else self.listen()
        if self.scenario['stream']['rtsp']:
            from . import sessions
            from .streams import StreamServer
            server = StreamServer(self.scenario, self.host, self.scenario['user'], self.scenario['password'],
                                  self.keep_entry)
            sessions.record(server.server, self.keep_entry)
            self.rtsp_port = server.start()
        url = 'http://%s:%d%s' % (self.host, main, SERVICES['device'][2])
        settings = self.scenario['discovery']
        if settings['enabled']:
            from .discovery import Responder
            self.responder = Responder(settings, settings['xaddrs'] or url, self.keep_entry)
            self.responder.start()
        return url

    def stop(self):
        """Says Bye when the camera announced itself."""
        if self.responder:
            self.responder.bye()

    def listen(self, port=0):
        server = Server((self.host, port), Handler)
        server.camera = self
        port = server.server_address[1]
        self.servers[port] = server
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return port

    def xaddr(self, name, path=None):
        settings = self.scenario['services'][name]
        template = settings.get('pullpoint' if path else 'xaddr')
        if template is None:
            template = self.origin(name) + (path or SERVICES[name][2])
        return template.format(host=self.host, port=self.ports[name])

    def origin(self, name):
        """Where a service says it is: where it listens, or behind NAT the private address, with the standard port
        for the device port."""
        nat = self.scenario['nat']
        if nat is None:
            return 'http://{host}:{port}'
        return 'http://' + nat + ('' if self.ports[name] == self.main_port else ':{port}')

    def route(self, port, path):
        for name, listener in self.ports.items():
            if listener != port:
                continue
            if path == SERVICES[name][2] or (name == 'events' and path.startswith(PULL_POINT)):
                return name
        return None

    def profile(self, token):
        for profile in self.scenario['profiles']:
            if profile['token'] == token:
                return profile
        raise media.no_profile()

    # Calls

    def serve(self, handler):
        call = Call(handler.server.server_address[1], handler.path)
        try:
            self.answer(handler, call)
        except OSError:
            call.action = call.action or 'lost'
        finally:
            if not call.kept:
                self.keep(call)

    def answer(self, handler, call):
        try:
            length = int(handler.headers.get('Content-Length', ''))
        except ValueError:
            length = -1
        if not 0 <= length <= LARGEST_REQUEST:
            return self.send(handler, call, 411 if length < 0 else 413)
        data = handler.rfile.read(length)
        call.body = data.decode('utf-8', 'replace')
        call.service = self.route(call.port, call.path.split('?')[0])
        if call.service is None:
            return self.send(handler, call, 404)
        if 'digest' in self.scenario['auth']:
            verdict = self.digest.check('POST', handler.path, handler.headers.get('Authorization'))
            if verdict != 'ok':
                call.action = 'stale' if verdict == 'stale' else None
                challenge = self.digest.challenge(stale=verdict == 'stale')
                return self.send(handler, call, 401, headers={'WWW-Authenticate': challenge})
            call.auth.append('digest')
        try:
            response = self.operate(call, data)
        except Fault as fault:
            call.fault = fault.subcode or fault.code
            return self.send(handler, call, fault.status, envelope(fault.element()))
        except Misbehaviour as misbehaviour:
            return misbehaviour.act(self, handler, call)
        if call.stall is not None:
            return self.stall(handler, call, envelope(response), call.stall)
        return self.send(handler, call, 200, envelope(response))

    def operate(self, call, data):
        try:
            root = etree.fromstring(data, PARSER)
        except etree.XMLSyntaxError:
            raise Fault('Sender', 'ter:WellFormed', reason='The request is not well-formed XML')
        body = find(root, 'env:Body') if root.tag == qname('env:Envelope') else None
        request = body[0] if body is not None and len(body) and isinstance(body[0].tag, str) else None
        if request is None:
            raise Fault('Sender', 'ter:WellFormed', reason='The request has no body element')
        header = find(root, 'env:Header')
        name = etree.QName(request)
        call.operation = name.localname
        for element in header if header is not None else []:
            if isinstance(element.tag, str) and etree.QName(element).localname == 'SubscriptionId':
                call.subscription_id = (element.text or '').strip()
                call.subscription_namespace = etree.QName(element).namespace
                call.header_ids[call.subscription_namespace] = call.subscription_id
        call.to = find(header, 'wsa5:To').text if find(header, 'wsa5:To') is not None else None
        if auth.has_username_token(header):
            call.auth.append('wsse')
        if 'wsse' in self.scenario['auth']:
            self.tokens.check(header)
        # An operation that the service doesn't have is refused as such, before its arguments are looked at.
        operations, namespaces, _ = SERVICES[call.service]
        handler = operations.get(name.localname)
        if handler is None or name.namespace not in namespaces:
            raise Fault('Receiver', 'ter:ActionNotSupported', reason='The service has no such operation')
        if self.validator:
            errors = self.validator.validate(request)
            call.valid = not errors
            if errors:
                call.invalid = errors
                raise Fault('Sender', 'ter:InvalidArgs', reason='The request does not follow the schema')
        with self.lock:
            entry = self.behaviour.take(name.localname)
        if entry is not None:
            call.action = entry['action']
            if entry['action'] == 'delay':
                time.sleep(entry.get('seconds', 1))
            elif entry['action'] == 'fault':
                raise Fault(entry.get('code', 'Receiver'), entry.get('subcode'), entry.get('detail'),
                            status=entry.get('status'))
            elif entry['action'] == 'stall':
                call.stall = entry.get('seconds', 1)
            elif entry['action'] in ('http', 'close', 'reset', 'garbage'):
                raise Misbehaviour(entry)
        response = handler(self, request, call)
        if entry is not None and entry['action'] == 'omit':
            for path in entry.get('paths', []):
                omit(response, path)
        if entry is not None and entry['action'] == 'empty':
            response = etree.Element(response.tag)
        return response

    def send(self, handler, call, status, body=b'', headers=None):
        call.status = status
        self.keep(call)  # before the answer leaves, so that a client that has it finds the call in the record
        settings = self.scenario['http']
        old = settings['version'] == '1.0'
        chunked = settings['framing'] == 'chunked' and not old
        handler.protocol_version = 'HTTP/1.0' if old else 'HTTP/1.1'
        handler.send_response(status)
        for key, value in (headers or {}).items():
            handler.send_header(key, value)
        if body:
            handler.send_header('Content-Type', 'application/soap+xml; charset=utf-8')
        if chunked:
            handler.send_header('Transfer-Encoding', 'chunked')
        else:
            handler.send_header('Content-Length', str(len(body)))
        if settings['connection'] == 'close' and not old:
            handler.send_header('Connection', 'close')
        handler.end_headers()
        for piece in chunks(body) if chunked else [body]:
            handler.wfile.write(piece)
        handler.wfile.flush()
        if old or settings['connection'] == 'close':
            handler.close_connection = True

    def stall(self, handler, call, body, seconds):
        """Sends the head and half the body, then waits and closes: an answer that stops in the middle."""
        call.status = 200
        self.keep(call)
        handler.send_response(200)
        handler.send_header('Content-Type', 'application/soap+xml; charset=utf-8')
        handler.send_header('Content-Length', str(len(body)))
        handler.end_headers()
        handler.wfile.write(body[:len(body) // 2])
        handler.wfile.flush()
        time.sleep(seconds)
        handler.close_connection = True
        handler.connection.shutdown(socket.SHUT_RDWR)

    def keep(self, call):
        call.kept = True
        self.keep_entry(call.record())

    def keep_entry(self, entry):
        with self.lock:
            self.calls.append(entry)
            if self.record_file:
                self.record_file.write(json.dumps(entry) + '\n')
                self.record_file.flush()


class Misbehaviour(Exception):
    def __init__(self, entry):
        super().__init__(entry['action'])
        self.entry = entry

    def act(self, camera, handler, call):
        action = self.entry['action']
        if action == 'http':
            return camera.send(handler, call, self.entry.get('status', 500))
        if action == 'garbage':
            return camera.send(handler, call, 200, GARBAGE)
        handler.close_connection = True
        if action == 'reset':
            handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        handler.connection.shutdown(socket.SHUT_RDWR) if action == 'close' else handler.connection.close()


def chunks(body):
    """RFC 9112 7.1: the body in chunks of several sizes, each written on its own, then the last chunk."""
    pieces, position = [], 0
    for size in (1, 17, 300):
        if position < len(body):
            pieces.append(body[position:position + size])
            position += size
    while position < len(body):
        pieces.append(body[position:position + 1000])
        position += 1000
    return [b'%x\r\n%s\r\n' % (len(piece), piece) for piece in pieces] + [b'0\r\n\r\n']


def omit(response, path):
    """Removes what a path names below the answer's body element: elements, or an attribute after '@'."""
    steps = path.split('/')
    attribute = steps.pop()[1:] if steps[-1].startswith('@') else None
    targets = [response] if not steps else response.findall('/'.join(qname(step) for step in steps))
    for target in targets:
        if attribute is None:
            target.getparent().remove(target)
        else:
            target.attrib.pop(attribute, None)


class Server(ThreadingHTTPServer):
    """One of the camera's HTTP ports. A client that resets its connection or goes away before the answer is no fault
    of the camera's and prints nothing; any other error in a request still prints its traceback. Behind NAT the device
    port also carries RTSP: a connection whose first request names an rtsp:// target is passed to the stream server."""
    daemon_threads = True
    camera = None

    def finish_request(self, request, client_address):
        camera = self.camera
        if (camera is not None and camera.scenario['nat'] is not None and camera.rtsp_port
                and self.server_address[1] == camera.main_port and is_rtsp(request)):
            return relay(request, (camera.host, camera.rtsp_port))
        return super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            return
        super().handle_error(request, client_address)


RTSP_SCHEMES = (b'rtsp://', b'rtsps://')
FIRST_LINE_WAIT = 10


def is_rtsp(connection):
    """RFC 2326 6.1: an RTSP request names an absolute rtsp:// URI, where an HTTP request to the camera names a path.
    Looks at the first bytes without taking them."""
    connection.settimeout(FIRST_LINE_WAIT)
    try:
        for _ in range(FIRST_LINE_WAIT * 50):
            data = connection.recv(256, socket.MSG_PEEK)
            if not data:
                return False
            space = data.find(b' ')
            if space >= 0 and len(data) - space - 1 >= len(RTSP_SCHEMES[1]):
                return data[space + 1:].lower().startswith(RTSP_SCHEMES)
            if b'\n' in data or len(data) >= 256:
                return False
            time.sleep(0.02)
        return False
    except OSError:
        return False
    finally:
        connection.settimeout(None)


def relay(connection, target):
    """Passes the bytes of one connection both ways to the target until either side closes."""
    try:
        upstream = socket.create_connection(target, timeout=10)
    except OSError:
        return
    upstream.settimeout(None)

    def pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for end in (sink, source):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    back = threading.Thread(target=pump, args=(upstream, connection), daemon=True)
    back.start()
    pump(connection, upstream)
    back.join()
    upstream.close()


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    timeout = 120

    def do_POST(self):
        self.server.camera.serve(self)

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass  # the connection was closed or reset on purpose

    def log_message(self, format, *arguments):
        pass
