"""The device service: capabilities with the services' addresses, identity, and the keep-alive's GetWsdlUrl."""

from . import relays
from .xml import E


def capabilities(camera, request, call):
    s = camera.scenario
    services = s['services']
    parts = []
    if services.get('device') is not None:
        io = None
        if s['relays'] or s['inputs']:
            io = E('tt:IO', E('tt:InputConnectors', s['inputs']), E('tt:RelayOutputs', len(s['relays'])))
        parts.append(E('tt:Device', E('tt:XAddr', camera.xaddr('device')), io))
    if services.get('events') is not None:
        parts.append(E('tt:Events', E('tt:XAddr', camera.xaddr('events')), E('tt:WSSubscriptionPolicySupport', False),
                       E('tt:WSPullPointSupport', True), E('tt:WSPausableSubscriptionManagerInterfaceSupport', False)))
    if services.get('media') is not None:
        streaming = E('tt:StreamingCapabilities',
                      [E('tt:' + name, value) for name, value in s['streaming'].items() if value is not None])
        parts.append(E('tt:Media', E('tt:XAddr', camera.xaddr('media')), streaming))
    if services.get('ptz') is not None:
        parts.append(E('tt:PTZ', E('tt:XAddr', camera.xaddr('ptz'))))
    if services.get('deviceio') is not None:
        parts.append(E('tt:Extension', E('tt:DeviceIO', E('tt:XAddr', camera.xaddr('deviceio')),
                                         E('tt:VideoSources', len(s['videoSources'])), E('tt:VideoOutputs', 0),
                                         E('tt:AudioSources', len(s['audioSources'])), E('tt:AudioOutputs', 0),
                                         E('tt:RelayOutputs', len(s['relays'])))))
    return E('tds:GetCapabilitiesResponse', E('tds:Capabilities', parts))


def device_information(camera, request, call):
    d = camera.scenario['device']
    return E('tds:GetDeviceInformationResponse', E('tds:Manufacturer', d['manufacturer']), E('tds:Model', d['model']),
             E('tds:FirmwareVersion', d['firmware']), E('tds:SerialNumber', d['serial']),
             E('tds:HardwareId', d['hardware']))


def wsdl_url(camera, request, call):
    return E('tds:GetWsdlUrlResponse', E('tds:WsdlUrl', 'http://www.onvif.org/'))


OPERATIONS = {
    'GetCapabilities': capabilities,
    'GetDeviceInformation': device_information,
    'GetWsdlUrl': wsdl_url,
    **relays.OPERATIONS,
}
