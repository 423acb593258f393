"""The PTZ service: continuous moves that change the position over time, the home position, and presets."""

import time

from .xml import E, Fault, find, find_text


class Head:
    """Position and velocity of the camera's head; callers hold the camera's lock."""

    def __init__(self, home, presets):
        self.position = [0.0, 0.0, 0.0]
        self.velocity = [0.0, 0.0, 0.0]
        self.since = time.monotonic()
        self.home = list(home)
        self.presets = [dict(preset) for preset in presets]
        self.next_token = 1

    def settle(self):
        now = time.monotonic()
        for axis in range(3):
            moved = self.position[axis] + self.velocity[axis] * (now - self.since)
            self.position[axis] = max(-1.0, min(1.0, moved))
        self.since = now

    def move(self, velocity):
        self.settle()
        self.velocity = velocity

    def jump(self, position):
        self.settle()
        self.velocity = [0.0, 0.0, 0.0]
        self.position = list(position)


def float_attribute(element, name):
    try:
        return float(element.get(name, '0')) if element is not None else 0.0
    except ValueError:
        raise Fault('Sender', 'ter:InvalidArgVal', reason='Not a number')


def speed(element):
    return [float_attribute(find(element, 'tt:PanTilt'), 'x'), float_attribute(find(element, 'tt:PanTilt'), 'y'),
            float_attribute(find(element, 'tt:Zoom'), 'x')]


def ptz_profile(camera, request):
    profile = camera.profile(find_text(request, 'tptz:ProfileToken'))
    if not profile.get('ptz'):
        raise Fault('Sender', 'ter:InvalidArgVal', 'ter:NoPTZProfile', reason='The profile has no PTZ configuration')
    return profile


def continuous_move(camera, request, call):
    ptz_profile(camera, request)
    with camera.lock:
        camera.head.move(speed(find(request, 'tptz:Velocity')))
    return E('tptz:ContinuousMoveResponse')


def goto_home(camera, request, call):
    ptz_profile(camera, request)
    with camera.lock:
        camera.head.jump(camera.head.home)
    return E('tptz:GotoHomePositionResponse')


def set_home(camera, request, call):
    ptz_profile(camera, request)
    with camera.lock:
        camera.head.settle()
        camera.head.home = list(camera.head.position)
    return E('tptz:SetHomePositionResponse')


def get_presets(camera, request, call):
    ptz_profile(camera, request)
    with camera.lock:
        presets = [dict(preset) for preset in camera.head.presets]
    return E('tptz:GetPresetsResponse', [
        E('tptz:Preset', E('tt:Name', preset.get('name')),
          E('tt:PTZPosition', E('tt:PanTilt', x=preset['position'][0], y=preset['position'][1]),
            E('tt:Zoom', x=preset['position'][2])) if preset.get('position') else None,
          token=preset.get('token'))
        for preset in presets])


def set_preset(camera, request, call):
    ptz_profile(camera, request)
    name = find_text(request, 'tptz:PresetName')
    token = find_text(request, 'tptz:PresetToken')
    with camera.lock:
        head = camera.head
        head.settle()
        if name is not None and any(p.get('name') == name and p.get('token') != token for p in head.presets):
            raise Fault('Sender', 'ter:InvalidArgVal', 'ter:PresetExist', reason='The preset name already exists')
        if token is None:
            while any(p.get('token') == 'preset%d' % head.next_token for p in head.presets):
                head.next_token += 1
            token = 'preset%d' % head.next_token
            head.presets.append({'token': token, 'name': name})
        preset = next((p for p in head.presets if p.get('token') == token), None)
        if preset is None:
            raise Fault('Sender', 'ter:InvalidArgVal', 'ter:NoToken', reason='The preset token does not exist')
        preset['position'] = list(head.position)
        if name is not None:
            preset['name'] = name
    return E('tptz:SetPresetResponse', E('tptz:PresetToken', token))


def goto_preset(camera, request, call):
    ptz_profile(camera, request)
    token = find_text(request, 'tptz:PresetToken')
    with camera.lock:
        preset = next((p for p in camera.head.presets if token is not None and p.get('token') == token), None)
        if preset is None:
            raise Fault('Sender', 'ter:InvalidArgVal', 'ter:NoToken', reason='The preset token does not exist')
        camera.head.jump(preset.get('position') or [0.0, 0.0, 0.0])
    return E('tptz:GotoPresetResponse')


OPERATIONS = {
    'ContinuousMove': continuous_move,
    'GotoHomePosition': goto_home,
    'SetHomePosition': set_home,
    'GetPresets': get_presets,
    'SetPreset': set_preset,
    'GotoPreset': goto_preset,
}
