"""The camera's streams: GStreamer's RTSP server with a mount for each profile, and a multicast mount beside it.

Each profile's "codec" (h264, h265 or jpeg; h264 by default) and "audioEncoding" (G711 or AAC) choose the clips, and
"metadata" adds an ONVIF metadata stream of numbered events, one a second. An H.265 profile that is "delimited" sends
each picture between an access unit delimiter and a suffix SEI, aggregated into one packet where they fit. A unicast
mount plays the clips from their start to each client; the multicast mount is shared.

A client may set up only some of a mount's media. The server leaves the others' payloaders unlinked, and a source
whose buffers meet an unlinked pad stops with an error that fails the whole media, so every branch passes a tee that
lets it run on without a receiver."""

import struct
import threading

import gi

gi.require_version('Gst', '1.0')
gi.require_version('GstRtsp', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

from . import clips, packets  # noqa: E402
from .events import CONCRETE_SET, utc  # noqa: E402

METADATA_TYPE = 107
LARGEST_PAYLOAD = 1400
RTP_VERSION = 0x80
MARKER = 0x80


# Placed before each payloader: it turns a "not linked" from a medium that no client set up into success.
UNLINKED_OK = 'tee allow-not-linked=true'


def quoted(path):
    return '"%s"' % path.replace('\\', '\\\\').replace('"', '\\"')


CODECS = {'H264': 'h264', 'JPEG': 'jpeg'}


def video_branch(profile, seconds):
    codec = profile.get('codec') or CODECS[profile['encoding']]
    delimited = codec == 'h265' and profile.get('delimited')
    path = clips.video(codec + '-delimited' if delimited else codec, profile['width'], profile['height'], seconds)
    if codec == 'jpeg':
        return ('filesrc location=%s ! matroskademux ! jpegparse ! %s ! rtpjpegpay name=pay0 pt=26'
                % (quoted(path), UNLINKED_OK))
    return ('filesrc location=%s ! matroskademux ! %sparse ! %s ! rtp%spay name=pay0 pt=96 config-interval=-1%s'
            % (quoted(path), codec, UNLINKED_OK, codec, ' aggregate-mode=max' if delimited else ''))


def audio_branch(profile, seconds, number):
    if profile['audioEncoding'] == 'G711':
        path = clips.audio('g711', seconds)
        return ('filesrc location=%s ! wavparse ! audioconvert ! mulawenc ! %s ! rtppcmupay name=pay%d pt=0'
                % (quoted(path), UNLINKED_OK, number))
    path = clips.audio('aac', seconds)
    return 'filesrc location=%s ! aacparse ! %s ! rtpmp4gpay name=pay%d pt=97' % (quoted(path), UNLINKED_OK, number)


def metadata_branch(number):
    caps = ('application/x-rtp,media=application,clock-rate=90000,encoding-name=VND.ONVIF.METADATA,payload=%d'
            % METADATA_TYPE)
    # The packets are written here, so the server's "payloader" only passes them on.
    return ('appsrc name=metadata%d is-live=true do-timestamp=true format=time caps="%s" ! %s ! identity name=pay%d'
            % (number, caps, UNLINKED_OK, number))


def metadata_document(number):
    return ('<?xml version="1.0" encoding="UTF-8"?><tt:MetadataStream xmlns:tt="http://www.onvif.org/ver10/schema" '
            'xmlns:wsnt="http://docs.oasis-open.org/wsn/b-2" xmlns:tns1="http://www.onvif.org/ver10/topics"><tt:Event>'
            '<wsnt:NotificationMessage><wsnt:Topic Dialect="%s">tns1:Device/Trigger/DigitalInput</wsnt:Topic>'
            '<wsnt:Message><tt:Message UtcTime="%s" PropertyOperation="Changed"><tt:Source><tt:SimpleItem '
            'Name="InputToken" Value="input1"/></tt:Source><tt:Data><tt:SimpleItem Name="Number" Value="%d"/>'
            '</tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage></tt:Event></tt:MetadataStream>'
            % (CONCRETE_SET, utc(), number)).encode()


class MetadataSource:
    """Feeds one media's appsrc with RTP packets of a document a second (RFC 3550 headers written here)."""

    def __init__(self, appsrc, ssrc):
        self.appsrc, self.ssrc = appsrc, ssrc
        self.sequence = 0
        self.number = 0

    def start(self, context):
        source = GLib.timeout_source_new(1000)
        source.set_callback(lambda _: self.push())
        source.attach(context)

    def push(self):
        self.number += 1
        document = metadata_document(self.number)
        timestamp = (self.number * 90000) & 0xffffffff
        pieces = [document[i:i + LARGEST_PAYLOAD] for i in range(0, len(document), LARGEST_PAYLOAD)]
        for index, piece in enumerate(pieces):
            marker = MARKER if index == len(pieces) - 1 else 0
            header = struct.pack('!BBHII', RTP_VERSION, marker | METADATA_TYPE, self.sequence & 0xffff, timestamp,
                                 self.ssrc)
            self.sequence += 1
            if self.appsrc.emit('push-buffer', Gst.Buffer.new_wrapped(header + piece)) != Gst.FlowReturn.OK:
                return False
        return True


class StreamServer:
    """keep receives an entry for the record at each PLAY: {"rtsp": "PLAY", "path": ...}."""

    def __init__(self, scenario, host, user, password, keep):
        Gst.init(None)
        self.settings = scenario['stream']
        self.nat = scenario['nat']
        self.keep = keep
        self.server = GstRtspServer.RTSPServer()
        self.server.set_address(host)
        self.server.set_service(str(self.settings.get('rtspPort') or 0))
        self.context = GLib.MainContext()
        mounts = self.server.get_mount_points()
        permissions = self.permissions(user, password)
        for profile in scenario['profiles']:
            if not profile.get('videoSource') or not (profile.get('codec') or profile.get('encoding') in CODECS):
                continue
            launch = self.launch(profile)
            mounts.add_factory('/' + profile['token'], self.factory(launch, permissions, profile, shared=False))
            multicast = self.factory(launch, permissions, profile, shared=True)
            pool = GstRtspServer.RTSPAddressPool()
            first, last = self.settings['multicastGroups']
            pool.add_range(first, last, self.settings['multicastPorts'][0], self.settings['multicastPorts'][1], 16)
            multicast.set_address_pool(pool)
            multicast.set_protocols(GstRtsp.RTSPLowerTrans.UDP_MCAST)
            mounts.add_factory('/%s/multicast' % profile['token'], multicast)
        self.server.connect('client-connected', self.on_client)

    def launch(self, profile):
        seconds = self.settings['seconds']
        branches = [video_branch(profile, seconds)]
        if profile.get('audioEncoding') and profile.get('audioSource'):
            branches.append(audio_branch(profile, seconds, len(branches)))
        if profile.get('metadata'):
            branches.append(metadata_branch(len(branches)))
        return '( %s )' % ' '.join(branches)

    def factory(self, launch, permissions, profile, shared):
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch)
        factory.set_shared(shared)
        if self.nat and not shared:
            factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)  # only the connection itself passes the NAT
        if permissions:
            factory.set_permissions(permissions)
        if profile.get('metadata'):
            factory.connect('media-configure', self.on_media, launch.count(' name=pay') - 1)
        if self.settings.get('packets'):
            factory.connect('media-configure', packets.configure, self.settings['packets'])
        return factory

    def permissions(self, user, password):
        method = self.settings.get('auth')
        if not method:
            return None
        token = GstRtspServer.RTSPToken()
        token.set_string('media.factory.role', 'user')
        auth = GstRtspServer.RTSPAuth()
        if method == 'basic':
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
        else:
            auth.add_digest(user, password, token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        self.server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role('user', 'media.factory.access', True)
        permissions.add_permission_for_role('user', 'media.factory.construct', True)
        return permissions

    def on_media(self, factory, media, number):
        MetadataSource(media.get_element().get_by_name('metadata%d' % number), 0x4D455441).start(self.context)

    def on_client(self, server, client):
        client.connect('play-request', lambda client, context: self.keep({'rtsp': 'PLAY',
                                                                          'path': context.uri.abspath}))
        if self.settings.get('timeout'):
            client.connect('new-session', lambda client, session: session.set_timeout(self.settings['timeout']))

    def start(self):
        self.server.attach(self.context)
        loop = GLib.MainLoop.new(self.context, False)
        threading.Thread(target=loop.run, daemon=True).start()
        return self.server.get_bound_port()
