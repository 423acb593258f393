#!/usr/bin/python3
"""The simulated camera against clients that it didn't write: curl's Digest, and hand-made requests.

    camera-test.py [--schemas DIR]   with DIR, also holds the camera's answers against the schemas, and shows that it
                                     refuses a request whose elements are out of order
"""

import base64
import contextlib
import datetime
import hashlib
import http.client
import io
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from lxml import etree

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
CAMERA = os.path.join(ROOT, 'tools', 'camera', 'camera.py')
SCHEMAS = None
NS = {
    'env': 'http://www.w3.org/2003/05/soap-envelope', 'tds': 'http://www.onvif.org/ver10/device/wsdl',
    'trt': 'http://www.onvif.org/ver10/media/wsdl', 'tptz': 'http://www.onvif.org/ver20/ptz/wsdl',
    'tev': 'http://www.onvif.org/ver10/events/wsdl', 'tt': 'http://www.onvif.org/ver10/schema',
    'tmd': 'http://www.onvif.org/ver10/deviceIO/wsdl',
    'wsnt': 'http://docs.oasis-open.org/wsn/b-2', 'wsa5': 'http://www.w3.org/2005/08/addressing',
    'wsse': 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd',
    'wsu': 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd',
}
DECLARATIONS = ' '.join('xmlns:%s="%s"' % item for item in NS.items())


class Camera:
    """One camera process with its record."""

    def __init__(self, scenario=None, env=None):
        self.record = tempfile.NamedTemporaryFile(suffix='.jsonl', delete=False).name
        command = [sys.executable, CAMERA, '--record', self.record, '--set', json.dumps(scenario or {})]
        if SCHEMAS:
            command += ['--schemas', SCHEMAS]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, env=env)
        self.url = self.process.stdout.readline().strip()
        if not self.url:
            raise RuntimeError('the camera did not start')

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        os.unlink(self.record)

    def calls(self):
        with open(self.record) as f:
            return [json.loads(line) for line in f]


def envelope(body, header=''):
    return ('<?xml version="1.0" encoding="UTF-8"?><env:Envelope %s><env:Header>%s</env:Header><env:Body>%s'
            '</env:Body></env:Envelope>' % (DECLARATIONS, header, body)).encode()


def username_token(user, password, nonce=None, offset=0):
    nonce = nonce or os.urandom(16)
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=offset)
    created = moment.strftime('%Y-%m-%dT%H:%M:%S.000Z')
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode()).digest()).decode()
    return ('<wsse:Security><wsse:UsernameToken><wsse:Username>%s</wsse:Username><wsse:Password Type="http://docs.'
            'oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest">%s</wsse:Password>'
            '<wsse:Nonce>%s</wsse:Nonce><wsu:Created>%s</wsu:Created></wsse:UsernameToken></wsse:Security>'
            % (user, digest, base64.b64encode(nonce).decode(), created))


def post(url, body, headers=None):
    """Status, headers and parsed body (or None) of one POST."""
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
    try:
        connection.request('POST', parts.path, body, {'Content-Type': 'application/soap+xml', **(headers or {})})
        response = connection.getresponse()
        data = response.read()
        return response.status, dict(response.getheaders()), etree.fromstring(data) if data else None
    finally:
        connection.close()


def digest_line(challenge, path, nc, uri=None, password='secret', cnonce='c0ffee'):
    """An Authorization line as RFC 7616 3.4 has a client compute it, with MD5 and qop=auth."""
    nonce = re.search(r'nonce="([^"]+)"', challenge).group(1)
    md5 = lambda text: hashlib.md5(text.encode()).hexdigest()
    ha1 = md5('admin:camera:' + password)
    ha2 = md5('POST:' + (uri or path))
    count = '%08x' % nc
    response = md5(':'.join([ha1, nonce, count, cnonce, 'auth', ha2]))
    return ('Digest username="admin", realm="camera", nonce="%s", uri="%s", qop=auth, nc=%s, cnonce="%s", '
            'response="%s", algorithm=MD5' % (nonce, uri or path, count, cnonce, response))


def call(url, body, header=''):
    status, _, answer = post(url, envelope(body, header))
    return status, answer


def text(answer, path):
    found = answer.find(path, NS)
    return None if found is None else found.text


def fault_subcodes(answer):
    return [value.text for value in answer.iterfind('.//env:Subcode/env:Value', NS)]


class CameraFixture(unittest.TestCase):
    def start(self, scenario=None):
        camera = Camera(scenario)
        self.addCleanup(camera.close)
        return camera

    def answer(self, camera, body, header='', status=200, service='device'):
        url = self.address(camera, service)
        got, answer = call(url, body, header)
        self.assertEqual(got, status, etree.tostring(answer) if answer is not None else '')
        if SCHEMAS and status == 200:
            self.assertEqual(validator().validate(answer.find('env:Body', NS)[0]), '')
        return answer

    def address(self, camera, service):
        if service == 'device':
            return camera.url
        _, capabilities = call(camera.url, '<tds:GetCapabilities/>')
        element = {'media': 'Media', 'ptz': 'PTZ', 'events': 'Events'}.get(service)
        if element:
            return text(capabilities, './/tt:%s/tt:XAddr' % element)
        return text(capabilities, './/tt:DeviceIO/tt:XAddr')


class CameraTest(CameraFixture):
    def test_reports_its_services_identity_profiles_and_sources(self):
        camera = self.start({'device': {'manufacturer': 'HIKVISION', 'firmware': 'V5.4.5'}})
        capabilities = self.answer(camera, '<tds:GetCapabilities/>')
        self.assertEqual(text(capabilities, './/tt:Device/tt:XAddr'), camera.url)
        self.assertEqual(text(capabilities, './/tt:IO/tt:RelayOutputs'), '2')
        self.assertTrue(text(capabilities, './/tt:Media/tt:XAddr').endswith('/onvif/media_service'))
        information = self.answer(camera, '<tds:GetDeviceInformation/>')
        self.assertEqual(text(information, './/tds:Manufacturer'), 'HIKVISION')
        self.assertEqual(text(information, './/tds:FirmwareVersion'), 'V5.4.5')
        profiles = self.answer(camera, '<trt:GetProfiles/>', service='media')
        self.assertEqual([p.get('token') for p in profiles.iterfind('.//trt:Profiles', NS)], ['main', 'sub', 'hevc'])
        self.assertEqual(text(profiles, './/trt:Profiles/tt:VideoEncoderConfiguration/tt:Encoding'), 'H264')
        sources = self.answer(camera, '<trt:GetVideoSources/>', service='media')
        self.assertEqual(text(sources, './/tt:Resolution/tt:Width'), '320')
        self.answer(camera, '<trt:GetAudioSources/>', service='media')
        self.answer(camera, '<tev:GetEventProperties/>', service='events')
        self.answer(camera, '<tds:GetWsdlUrl/>')
        operations = [c['operation'] for c in camera.calls() if c['operation'] != 'GetCapabilities']
        self.assertEqual(operations, ['GetDeviceInformation', 'GetProfiles', 'GetVideoSources', 'GetAudioSources',
                                      'GetEventProperties', 'GetWsdlUrl'])

    def test_answers_a_stream_uri_for_each_protocol(self):
        camera = self.start()
        request = ('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>'
                   '%s</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>%s</trt:ProfileToken>'
                   '</trt:GetStreamUri>')
        answer = self.answer(camera, request % ('HTTP', 'main'), service='media')
        self.assertEqual(text(answer, './/tt:Uri'), 'http://127.0.0.1:554/main')
        answer = self.answer(camera, request % ('UDP', 'sub'), service='media')
        self.assertEqual(text(answer, './/tt:Uri'), 'rtsp://127.0.0.1:554/sub')
        answer = self.answer(camera, request % ('UDP', 'none'), status=400, service='media')
        self.assertIn('ter:NoProfile', fault_subcodes(answer))

    def test_demands_http_digest_as_curl_computes_it(self):
        camera = self.start({'auth': ['digest']})
        body = envelope('<tds:GetDeviceInformation/>')
        status, headers, _ = post(camera.url, body)
        self.assertEqual(status, 401)
        self.assertRegex(headers['WWW-Authenticate'], r'^Digest realm="camera", nonce="[0-9a-f]+", .*qop="auth"')
        for password, expected in [('secret', '200'), ('wrong', '401')]:
            result = subprocess.run(['curl', '-s', '-o', '/dev/null', '-w', '%{http_code}', '--digest', '-u',
                                     'admin:' + password, '-H', 'Content-Type: application/soap+xml',
                                     '--data-binary', '@-', camera.url], input=body, capture_output=True, check=True)
            self.assertEqual(result.stdout.decode(), expected)
        self.assertEqual([c['auth'] for c in camera.calls() if c['status'] == 200], [['digest']])

    def test_checks_the_uri_and_the_nonce_count_and_lets_a_nonce_go_stale(self):
        camera = self.start({'auth': ['digest'], 'digest': {'nonceUses': 3}})
        body = envelope('<tds:GetDeviceInformation/>')
        path = urllib.parse.urlsplit(camera.url).path
        challenge = post(camera.url, body)[1]['WWW-Authenticate']
        steps = [  # (nc, uri, status): the count must rise, the uri must be the target
            (1, None, 200), (1, None, 401), (3, None, 200), (4, '/onvif/media_service', 401), (2, None, 401),
            (5, None, 200), (6, None, 401),  # the fourth use: stale
        ]
        for nc, uri, status in steps:
            got, headers, _ = post(camera.url, body, {'Authorization': digest_line(challenge, path, nc, uri)})
            self.assertEqual(got, status, (nc, uri))
        self.assertIn('stale=true', headers['WWW-Authenticate'])
        self.assertNotIn(re.search(r'nonce="([^"]+)"', challenge).group(1), headers['WWW-Authenticate'])
        got, headers, _ = post(camera.url, body, {'Authorization': digest_line(challenge, path, 7, password='x')})
        self.assertEqual(got, 401)
        self.assertNotIn('stale', headers['WWW-Authenticate'], 'a wrong password is never merely stale')
        fresh = headers['WWW-Authenticate']
        self.assertEqual(post(camera.url, body, {'Authorization': digest_line(fresh, path, 1)})[0], 200)

    def test_demands_a_username_token_with_the_password_digest(self):
        camera = self.start({'auth': ['wsse']})
        once = username_token('admin', 'secret', nonce=b'0123456789abcdefghij')
        for header, status in [('', 400), (username_token('admin', 'wrong'), 400), (username_token('other', 'secret'), 400),
                               (username_token('admin', 'secret', offset=-400), 400),
                               (username_token('admin', 'secret', offset=400), 400),
                               (username_token('admin', 'secret', offset=-200), 200), (once, 200), (once, 400)]:
            answer = self.answer(camera, '<tds:GetDeviceInformation/>', header, status=status)
            if status == 400:
                self.assertEqual(fault_subcodes(answer), ['ter:NotAuthorized'])
                self.assertEqual(text(answer, './/env:Code/env:Value'), 'env:Sender')

    def test_holds_created_against_its_own_clock(self):
        camera = self.start({'auth': ['wsse'], 'wsse': {'clockSkew': 3600}})
        for offset, status in [(0, 400), (3500, 200), (3600, 200), (3950, 400)]:
            self.answer(camera, '<tds:GetWsdlUrl/>', username_token('admin', 'secret', offset=offset), status=status)

    def test_keeps_presets_and_refuses_a_name_in_use(self):
        camera = self.start({'presets': [{'token': 'foreign', 'name': 'Home', 'position': [0.5, 0.5, 0]},
                                         {'token': None, 'name': 'NoToken'}]})
        set_preset = ('<tptz:SetPreset><tptz:ProfileToken>main</tptz:ProfileToken><tptz:PresetName>%s</tptz:PresetName>'
                      '%s</tptz:SetPreset>')
        token = text(self.answer(camera, set_preset % ('Ombravel1', ''), service='ptz'), './/tptz:PresetToken')
        self.answer(camera, '<tptz:ContinuousMove><tptz:ProfileToken>main</tptz:ProfileToken><tptz:Velocity><tt:PanTilt '
                    'x="1" y="0"/><tt:Zoom x="0"/></tptz:Velocity></tptz:ContinuousMove>', service='ptz')
        time.sleep(0.2)
        self.answer(camera, '<tptz:ContinuousMove><tptz:ProfileToken>main</tptz:ProfileToken><tptz:Velocity><tt:PanTilt '
                    'x="0" y="0"/><tt:Zoom x="0"/></tptz:Velocity></tptz:ContinuousMove>', service='ptz')
        self.answer(camera, set_preset % ('Ombravel1', '<tptz:PresetToken>%s</tptz:PresetToken>' % token),
                    service='ptz')
        refused = self.answer(camera, set_preset % ('Home', '<tptz:PresetToken>%s</tptz:PresetToken>' % token),
                              status=400, service='ptz')
        self.assertEqual(fault_subcodes(refused), ['ter:InvalidArgVal', 'ter:PresetExist'])
        presets = self.answer(camera, '<tptz:GetPresets><tptz:ProfileToken>main</tptz:ProfileToken></tptz:GetPresets>',
                              service='ptz')
        listed = [(p.get('token'), text(p, 'tt:Name')) for p in presets.iterfind('.//tptz:Preset', NS)]
        self.assertEqual(listed, [('foreign', 'Home'), (None, 'NoToken'), (token, 'Ombravel1')])
        pan = float(presets.findall('.//tptz:Preset', NS)[2].find('tt:PTZPosition/tt:PanTilt', NS).get('x'))
        self.assertGreater(pan, 0.1)
        self.answer(camera, '<tptz:GotoPreset><tptz:ProfileToken>main</tptz:ProfileToken><tptz:PresetToken>foreign'
                    '</tptz:PresetToken></tptz:GotoPreset>', service='ptz')
        missing = self.answer(camera, '<tptz:GotoPreset><tptz:ProfileToken>main</tptz:ProfileToken><tptz:PresetToken>x'
                              '</tptz:PresetToken></tptz:GotoPreset>', status=400, service='ptz')
        self.assertIn('ter:NoToken', fault_subcodes(missing))

    def test_delivers_numbered_events_and_relay_changes_to_a_pull_point_that_echoes_its_id(self):
        camera = self.start({'events': {'count': 3, 'pullWait': 0.2}})
        subscription = self.answer(camera, '<tev:CreatePullPointSubscription><tev:InitialTerminationTime>PT60S'
                                   '</tev:InitialTerminationTime></tev:CreatePullPointSubscription>', service='events')
        address = text(subscription, './/tev:SubscriptionReference/wsa5:Address')
        parameters = subscription.find('.//wsa5:ReferenceParameters', NS)
        identifier = re.search(r'<[^>]*:SubscriptionId[^>]*>([0-9]+)</[^>]*:SubscriptionId>',
                               etree.tostring(parameters[0]).decode()).group(1)
        pull = '<tev:PullMessages><tev:Timeout>PT15S</tev:Timeout><tev:MessageLimit>2</tev:MessageLimit></tev:PullMessages>'
        header = '<dom0:SubscriptionId xmlns:dom0="urn:camera:events">%s</dom0:SubscriptionId>' % identifier

        def numbers(answer):
            return [item.get('Value') for item in answer.iterfind('.//tt:SimpleItem[@Name="Number"]', NS)]

        self.assertEqual(numbers(call(address, pull, header)[1]), ['1', '2'])
        self.assertEqual(numbers(call(address, pull, header)[1]), ['3'])
        self.assertEqual(numbers(call(address, pull, header)[1]), [])
        self.assertEqual(call(address, pull)[0], 400)
        self.assertEqual(call(address, pull, header.replace('urn:camera:events', 'urn:other'))[0], 400)
        self.assertEqual(call(self.address(camera, 'events'), pull, header)[0], 500, 'pulls go to the pull point')
        relay = ('<tds:SetRelayOutputState><tds:RelayOutputToken>relay1</tds:RelayOutputToken><tds:LogicalState>'
                 'active</tds:LogicalState></tds:SetRelayOutputState>')
        self.answer(camera, relay, service='deviceio')
        states = call(address, pull, header)[1].findall('.//tt:SimpleItem[@Name="LogicalState"]', NS)
        self.assertEqual([s.get('Value') for s in states], ['active'])
        pulls = [c for c in camera.calls() if c['operation'] == 'PullMessages']
        self.assertEqual([c['subscriptionId'] for c in pulls], [identifier] * 3 + [None] + [identifier] * 3)

    def test_declares_the_subscription_ids_namespace_where_the_shape_says(self):
        cases = {
            'element': './wsa5:ReferenceParameters/ev:SubscriptionId[namespace::ev]',
            'ancestor': './wsa5:ReferenceParameters[namespace::ev]/ev:SubscriptionId',
            'default': './wsa5:ReferenceParameters/ev:SubscriptionId[not(contains(name(), ":"))]',
            'nested': './wsa5:ReferenceParameters/*[namespace::q]/ev:SubscriptionId',
        }
        for shape, path in cases.items():
            camera = self.start({'events': {'subscriptionIdShape': shape}})
            subscription = self.answer(camera, '<tev:CreatePullPointSubscription/>', service='events')
            reference = subscription.find('.//tev:SubscriptionReference', NS)
            # As it travels: parsed again from its text, so that only the declarations written there count.
            reference = etree.fromstring(etree.tostring(reference))
            self.assertEqual(len(reference.xpath(path, namespaces={**NS, 'ev': 'urn:camera:events'})), 1, shape)
    def test_misbehaves_as_the_scenario_says(self):
        camera = self.start({'behaviour': [
            {'operation': 'GetProfiles', 'action': 'fault', 'code': 'Receiver', 'subcode': 'ter:Action', 'times': 1},
            {'operation': 'GetVideoSources', 'action': 'http', 'status': 503},
            {'operation': 'GetAudioSources', 'action': 'close'},
            {'operation': 'GetCapabilities', 'action': 'omit', 'paths': ['tds:Capabilities/tt:Media', '@x'],
             'after': 1},
            {'operation': 'GetRelayOutputs', 'action': 'omit', 'paths': ['tds:RelayOutputs/@token']},
            {'operation': 'GetDeviceInformation', 'action': 'delay', 'seconds': 0.3},
        ]})
        media = self.address(camera, 'media')
        self.assertEqual(call(media, '<trt:GetProfiles/>')[0], 500)
        self.assertEqual(call(media, '<trt:GetProfiles/>')[0], 200)
        self.assertEqual(call(media, '<trt:GetVideoSources/>')[0], 503)
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            call(media, '<trt:GetAudioSources/>')
        self.assertIsNone(call(camera.url, '<tds:GetCapabilities/>')[1].find('.//tt:Media', NS))
        relays = call(camera.url, '<tds:GetRelayOutputs/>')[1].findall('.//tds:RelayOutputs', NS)
        self.assertEqual([r.get('token') for r in relays], [None, None])
        started = time.monotonic()
        self.assertEqual(call(camera.url, '<tds:GetDeviceInformation/>')[0], 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

    def test_serves_each_service_only_at_its_own_address(self):
        camera = self.start({'services': {'media': {'port': 'own'},
                                          'events': {'port': 'own', 'xaddr': 'http://192.168.1.64/onvif/events'}}})
        capabilities = call(camera.url, '<tds:GetCapabilities/>')[1]
        media = text(capabilities, './/tt:Media/tt:XAddr')
        self.assertNotEqual(urllib.parse.urlsplit(media).port, urllib.parse.urlsplit(camera.url).port)
        self.assertEqual(text(capabilities, './/tt:Events/tt:XAddr'), 'http://192.168.1.64/onvif/events')
        self.assertEqual(call(media, '<trt:GetProfiles/>')[0], 200)
        main_port_media = camera.url.replace('device_service', 'media_service')
        self.assertEqual(post(main_port_media, envelope('<trt:GetProfiles/>'))[0], 404)
        wrong_service = call(camera.url, '<trt:GetProfiles/>')
        self.assertEqual(wrong_service[0], 500)
        self.assertEqual(fault_subcodes(wrong_service[1]), ['ter:ActionNotSupported'])
        deviceio = self.address(camera, 'deviceio')
        self.assertEqual(call(deviceio, '<tds:GetRelayOutputs/>')[0], 200)
        for foreign in ['<tds:GetDeviceInformation/>', '<tds:GetWsdlUrl/>', '<tmd:GetRelayOutputs/>']:
            status, answer = call(deviceio, foreign)
            self.assertEqual((status, fault_subcodes(answer)), (500, ['ter:ActionNotSupported']), foreign)

    def test_frames_and_closes_its_answers_as_the_scenario_says(self):
        body = envelope('<tds:GetWsdlUrl/>')
        for http_settings, version, encoding, closes in [
                ({}, 11, None, False), ({'framing': 'chunked'}, 11, 'chunked', False),
                ({'connection': 'close'}, 11, None, True), ({'version': '1.0'}, 10, None, True)]:
            camera = self.start({'http': http_settings})
            parts = urllib.parse.urlsplit(camera.url)
            with socket.create_connection((parts.hostname, parts.port), timeout=10) as connection:
                request = ('POST %s HTTP/1.1\r\nHost: %s\r\nConnection: Keep-Alive\r\nContent-Type: '
                           'application/soap+xml\r\nContent-Length: %d\r\n\r\n' % (parts.path, parts.hostname, len(body)))
                connection.sendall(request.encode() + body)
                response = http.client.HTTPResponse(connection)
                response.begin()
                self.assertEqual((response.version, response.getheader('Transfer-Encoding')), (version, encoding))
                self.assertIn(b'GetWsdlUrlResponse', response.read())
                connection.sendall(request.encode() + body)
                again = connection.recv(100)
                self.assertEqual(again == b'', closes, http_settings)

    def test_names_its_private_address_behind_nat_and_serves_rtsp_on_its_device_port(self):
        camera = self.start({'nat': '192.168.7.9', 'stream': {'rtsp': True}})
        capabilities = self.answer(camera, '<tds:GetCapabilities/>')
        self.assertEqual(text(capabilities, './/tt:Media/tt:XAddr'), 'http://192.168.7.9/onvif/media_service')
        media = camera.url.replace('device_service', 'media_service')  # the address that the NAT forwards
        status, uri = call(media, '<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                                  '<tt:Protocol>HTTP</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>main'
                                  '</trt:ProfileToken></trt:GetStreamUri>')
        self.assertEqual((status, text(uri, './/tt:Uri')), (200, 'http://192.168.7.9:554/main'))
        parts = urllib.parse.urlsplit(camera.url)
        with socket.create_connection((parts.hostname, parts.port), timeout=10) as connection:
            connection.sendall(b'DESCRIBE rtsp://%s:%d/main RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n'
                               % (parts.hostname.encode(), parts.port))
            answer = b''
            while b'm=video' not in answer:
                data = connection.recv(4096)
                self.assertTrue(data, answer)
                answer += data
            self.assertTrue(answer.startswith(b'RTSP/1.0 200 OK'), answer)
            connection.sendall(b'SETUP rtsp://%s:%d/main/stream=0 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;'
                               b'client_port=5000-5001\r\n\r\n' % (parts.hostname.encode(), parts.port))
            self.assertTrue(connection.recv(4096).startswith(b'RTSP/1.0 461'), 'only TCP passes the NAT')
        self.assertEqual(call(camera.url, '<tds:GetWsdlUrl/>')[0], 200, 'HTTP still works on the same port')

    def test_refuses_what_is_not_xml_and_ends_with_its_parent(self):
        camera = self.start()
        status, _, answer = post(camera.url, b'<env:Envelope')
        self.assertEqual((status, fault_subcodes(answer)), (400, ['ter:WellFormed']))
        status, _, _ = post(camera.url, b'x' * 10, {'Content-Length': '99999999'})
        self.assertEqual(status, 413)
        parent = subprocess.Popen(['/bin/sh', '-c', '"$0" "$1" & wait', sys.executable, CAMERA],
                                  stdout=subprocess.PIPE, text=True)
        url = parent.stdout.readline().strip()
        self.assertTrue(url.startswith('http://127.0.0.1:'))
        parent.kill()
        parent.wait()
        parent.stdout.close()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                post(url, envelope('<tds:GetWsdlUrl/>'))
            except ConnectionError:
                break
            time.sleep(0.1)
        else:
            self.fail('the camera outlived its parent')



class ServerErrorTest(unittest.TestCase):
    def test_prints_a_traceback_only_for_errors_other_than_a_lost_connection(self):
        sys.path.insert(0, os.path.join(ROOT, 'tools', 'camera'))
        from onvifcam.server import Handler, Server
        server = Server(('127.0.0.1', 0), Handler)
        self.addCleanup(server.server_close)
        for error, printed in ((ConnectionResetError(), False), (BrokenPipeError(), False), (ValueError('x'), True)):
            with contextlib.redirect_stderr(io.StringIO()) as output:
                try:
                    raise error
                except Exception:
                    server.handle_error(None, ('127.0.0.1', 1))
            self.assertEqual('Traceback' in output.getvalue(), printed, repr(error))


class SchemaTest(CameraTest):
    """Run only with the schemas: the camera then holds every request against them."""

    def test_refuses_a_request_with_swapped_elements(self):
        camera = self.start()
        swapped = ('<tds:SetRelayOutputSettings><tds:Properties><tt:Mode>Bistable</tt:Mode><tt:DelayTime>PT0S'
                   '</tt:DelayTime><tt:IdleState>open</tt:IdleState></tds:Properties><tds:RelayOutputToken>relay1'
                   '</tds:RelayOutputToken></tds:SetRelayOutputSettings>')
        answer = self.answer(camera, swapped, status=400, service='deviceio')
        self.assertEqual(fault_subcodes(answer), ['ter:InvalidArgs'])
        refused = camera.calls()[-1]
        self.assertFalse(refused['valid'])
        self.assertIn('RelayOutputToken', refused['invalid'])

    def test_leaves_no_copy_of_the_schemas_when_killed(self):
        with tempfile.TemporaryDirectory() as scratch:
            camera = Camera(env=dict(os.environ, TMPDIR=scratch))
            try:
                self.assertEqual(call(camera.url, '<tds:GetCapabilities/>')[0], 200)
            finally:
                camera.close()
            self.assertEqual(os.listdir(scratch), [])


_validator = None


def validator():
    global _validator
    if _validator is None:
        sys.path.insert(0, os.path.join(ROOT, 'tools', 'camera'))
        from onvifcam.validation import Validator
        _validator = Validator(SCHEMAS)
    return _validator


def load_tests(loader, tests, pattern):
    chosen = unittest.TestSuite()
    chosen.addTests(loader.loadTestsFromTestCase(SchemaTest if SCHEMAS else CameraTest))
    return chosen


if __name__ == '__main__':
    if sys.argv[1:2] == ['--schemas']:
        SCHEMAS = sys.argv[2]
        del sys.argv[1:3]
    unittest.main()
