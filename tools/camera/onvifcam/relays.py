"""Relay outputs, which the device service and the device I/O service both serve."""

from .xml import E, Fault, find_text


def relay_element(relay):
    return E('tds:RelayOutputs',
             E('tt:Properties', E('tt:Mode', relay['mode']), E('tt:DelayTime', relay['delay']),
               E('tt:IdleState', relay['idle'])),
             token=relay.get('token'))


def get_relay_outputs(camera, request, call):
    with camera.lock:
        return E('tds:GetRelayOutputsResponse', [relay_element(relay) for relay in camera.relays])


def find_relay(camera, request):
    token = find_text(request, 'tds:RelayOutputToken')
    for relay in camera.relays:
        if relay.get('token') == token:
            return relay
    raise Fault('Sender', 'ter:InvalidArgVal', 'ter:RelayToken', reason='Unknown relay token')


def set_relay_output_settings(camera, request, call):
    with camera.lock:
        relay = find_relay(camera, request)
        relay['mode'] = find_text(request, 'tds:Properties/tt:Mode')
        relay['delay'] = find_text(request, 'tds:Properties/tt:DelayTime')
        relay['idle'] = find_text(request, 'tds:Properties/tt:IdleState')
    return E('tds:SetRelayOutputSettingsResponse')


def set_relay_output_state(camera, request, call):
    state = find_text(request, 'tds:LogicalState')
    if state not in ('active', 'inactive'):
        raise Fault('Sender', 'ter:InvalidArgVal', reason='Unknown logical state')
    with camera.lock:
        relay = find_relay(camera, request)
        relay['state'] = state
    camera.events.publish('tns1:Device/Trigger/Relay', source=('RelayToken', relay['token']),
                          data=('LogicalState', state))
    return E('tds:SetRelayOutputStateResponse')


OPERATIONS = {
    'GetRelayOutputs': get_relay_outputs,
    'SetRelayOutputSettings': set_relay_output_settings,
    'SetRelayOutputState': set_relay_output_state,
}
