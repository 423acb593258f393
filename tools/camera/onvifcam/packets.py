"""RTP that misbehaves as the scenario's "stream" "packets" says: payloaders that start their sequence numbers and
timestamps where it asks, so that both wrap soon, and a probe on each payloader's output that loses, doubles or
reorders packets.

    "packets": {"seqnumOffset": S, "timestampOffset": T, "skip": N, "drop": N, "double": N, "swap": N}

"skip" leaves out each medium's first N packets, so that its first picture is lost. "drop", "double" and "swap" act on
every Nth packet of a medium after those (counting from 1): it is left out, sent twice, or held back and sent after
the next one. The count starts again at each flush, since the server prerolls a medium and then seeks to its start
when a client plays it."""

import gi

gi.require_version('Gst', '1.0')
from gi.repository import Gst  # noqa: E402

MANGLING = ('skip', 'drop', 'double', 'swap')


class Mangler:
    """The packets that go out in place of each one that a payloader sends; one medium's, on its streaming thread."""

    def __init__(self, settings):
        self.settings = settings
        self.restart()

    def restart(self):
        self.count = 0
        self.held = None

    def every(self, name, number):
        period = self.settings.get(name)
        return bool(period) and number % period == 0

    def feed(self, packet):
        self.count += 1
        number = self.count - self.settings.get('skip', 0)
        if number <= 0 or self.every('drop', number):
            return []
        if self.held is not None:
            held, self.held = self.held, None
            return [packet, held]
        if self.every('swap', number):
            self.held = packet
            return []
        if self.every('double', number):
            return [packet, packet.copy()]
        return [packet]


def on_packets(pad, info, mangler):
    if info.type & Gst.PadProbeType.EVENT_FLUSH:
        if info.get_event().type == Gst.EventType.FLUSH_STOP:
            mangler.restart()
        return Gst.PadProbeReturn.OK
    if info.type & Gst.PadProbeType.BUFFER_LIST:
        packets = info.get_buffer_list()
        packets = [packets.get(index) for index in range(packets.length())]
    else:
        packets = [info.get_buffer()]
    sent = [out for packet in packets for out in mangler.feed(packet)]
    if len(sent) == len(packets) and all(out is packet for out, packet in zip(sent, packets)):
        return Gst.PadProbeReturn.OK
    peer = pad.get_peer()
    for packet in sent:
        if peer.chain(packet) != Gst.FlowReturn.OK:
            break
    return Gst.PadProbeReturn.DROP


def configure(factory, media, settings):
    """Connected to a media factory's "media-configure": applies the settings to each of the media's payloaders."""
    pipeline = media.get_element()
    number = 0
    while True:
        payloader = pipeline.get_by_name('pay%d' % number)
        number += 1
        if payloader is None:
            return
        if payloader.find_property('seqnum-offset') is None:
            continue  # the metadata's packets are written by the camera itself
        if 'seqnumOffset' in settings:
            payloader.set_property('seqnum-offset', settings['seqnumOffset'])
        if 'timestampOffset' in settings:
            payloader.set_property('timestamp-offset', settings['timestampOffset'])
        if any(settings.get(name) for name in MANGLING):
            kinds = Gst.PadProbeType.BUFFER | Gst.PadProbeType.BUFFER_LIST | Gst.PadProbeType.EVENT_FLUSH
            payloader.get_static_pad('src').add_probe(kinds, on_packets, Mangler(settings))
