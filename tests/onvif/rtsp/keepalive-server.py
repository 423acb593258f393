#!/usr/bin/python3
"""An RTSP server that forgets a session three seconds after the last request on it, and prints its port; ends when
its input closes.

    keepalive-server.py [--answer STATUS,...] [ADDRESS]

GStreamer's server, with a session time-out of 3 s, which it announces in the Session header, without RTCP (which
would keep a session alive of its own), and with its session pool cleaned every second. "/stream" plays over UDP,
interleaved and through the HTTP tunnel; "/multicast" only to a multicast group.

With --answer it answers each request that keeps a session alive (SET_PARAMETER, GET_PARAMETER or OPTIONS with a
Session header) with the next of those statuses, from the first again for each session, as cameras that know no such
request do; 200 is the server's own answer. The request keeps the session all the same. For each such request it
prints "keep-alive METHOD STATUS", and it prints "tick" every second, so that a reader never waits long for a line.
"""

import argparse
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


class KeepAliveAnswers:
    """The answers to the keep-alive requests of every session, in turn."""

    def __init__(self, statuses):
        self.statuses = statuses
        self.counts = {}

    def connect(self, client):
        for method in ('SET_PARAMETER', 'GET_PARAMETER', 'OPTIONS'):
            client.connect(f'pre-{method.lower().replace("_", "-")}-request', self.answer, method)

    def answer(self, client, context, method):
        session = context.session
        if session is None:
            return GstRtsp.RTSPStatusCode.OK
        session.touch()
        key = session.get_sessionid()
        count = self.counts.get(key, 0)
        self.counts[key] = count + 1
        status = self.statuses[count % len(self.statuses)]
        print(f'keep-alive {method} {status}', flush=True)
        return GstRtsp.RTSPStatusCode(status)


def on_client(server, client, answers):
    client.connect('new-session', on_session)
    client.connect('play-request', on_play)
    if answers:
        answers.connect(client)


def cleanup(pool, ticking):
    pool.cleanup()
    if ticking:
        print('tick', flush=True)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--answer', type=lambda text: [int(status) for status in text.split(',')])
    parser.add_argument('address', nargs='?', default='127.0.0.1')
    arguments = parser.parse_args()
    answers = KeepAliveAnswers(arguments.answer) if arguments.answer else None
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address(arguments.address)
    server.set_service('0')
    mounts = server.get_mount_points()
    mounts.add_factory('/stream', factory())
    mounts.add_factory('/multicast', factory(GstRtsp.RTSPLowerTrans.UDP_MCAST))
    server.connect('client-connected', on_client, answers)
    context = GLib.MainContext()
    server.attach(context)
    timer = GLib.timeout_source_new(1000)
    timer.set_callback(lambda _: cleanup(server.get_session_pool(), answers is not None))
    timer.attach(context)
    threading.Thread(target=GLib.MainLoop.new(context, False).run, daemon=True).start()
    print(server.get_bound_port(), flush=True)
    sys.stdin.read()


main()
