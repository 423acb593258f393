#!/usr/bin/python3
"""An RTSP server that forgets a session three seconds after the last request on it, and prints its port; ends when
its input closes.

    keepalive-server.py [ADDRESS]

GStreamer's server, with a session time-out of 3 s, which it announces in the Session header, without RTCP (which
would keep a session alive of its own), and with its session pool cleaned every second. "/stream" plays over UDP,
interleaved and through the HTTP tunnel; "/multicast" only to a multicast group.
"""

import sys
import threading

import gi

gi.require_version('Gst', '1.0')
gi.require_version('GstRtsp', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

TIMEOUT_SECONDS = 3
LAUNCH = ('( videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=160,height=120,framerate=10/1 ! '
          'jpegenc quality=50 ! rtpjpegpay name=pay0 pt=26 )')


def factory(protocols=None):
    made = GstRtspServer.RTSPMediaFactory()
    made.set_launch(LAUNCH)
    made.set_enable_rtcp(False)
    if protocols is not None:
        pool = GstRtspServer.RTSPAddressPool()
        pool.add_range('224.3.0.1', '224.3.0.10', 5000, 5100, 16)
        made.set_address_pool(pool)
        made.set_protocols(protocols)
        made.set_shared(True)
    return made


def on_session(client, session):
    session.set_timeout(TIMEOUT_SECONDS)
    session.set_property('extra-timeout', 0)


def on_play(client, context):
    # Interleaved data would keep the session alive of its own: only requests may.
    for index in range(context.sessmedia.get_media().n_streams()):
        transport = context.sessmedia.get_transport(index)
        if transport:
            transport.set_keepalive(lambda *arguments: None)


def on_client(server, client):
    client.connect('new-session', on_session)
    client.connect('play-request', on_play)


def cleanup(pool):
    pool.cleanup()
    return True


def main():
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address(sys.argv[1] if len(sys.argv) > 1 else '127.0.0.1')
    server.set_service('0')
    mounts = server.get_mount_points()
    mounts.add_factory('/stream', factory())
    mounts.add_factory('/multicast', factory(GstRtsp.RTSPLowerTrans.UDP_MCAST))
    server.connect('client-connected', on_client)
    context = GLib.MainContext()
    server.attach(context)
    timer = GLib.timeout_source_new(1000)
    timer.set_callback(lambda _: cleanup(server.get_session_pool()))
    timer.attach(context)
    threading.Thread(target=GLib.MainLoop.new(context, False).run, daemon=True).start()
    print(server.get_bound_port(), flush=True)
    sys.stdin.read()


main()
