"""The media service: sources, profiles with their configurations, and stream URIs."""

from .xml import E, Fault, find_text

GENERIC_PAN_TILT = 'http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace'
GENERIC_ZOOM = 'http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace'


def multicast(settings):
    settings = settings or {}
    return E('tt:Multicast', E('tt:Address', E('tt:Type', 'IPv4'),
                               E('tt:IPv4Address', settings.get('address', '0.0.0.0'))),
             E('tt:Port', settings.get('port', 0)), E('tt:TTL', settings.get('ttl', 1)),
             E('tt:AutoStart', settings.get('autostart', False)))


def ptz_configuration(settings):
    settings = {} if settings is True else settings
    speed = settings.get('defaultSpeed')
    default_speed = None
    if speed:
        default_speed = E('tt:DefaultPTZSpeed',
                          E('tt:PanTilt', x=speed[0], y=speed[1], space=settings.get('speedPanTiltSpace')),
                          E('tt:Zoom', x=speed[2], space=settings.get('speedZoomSpace')))
    timeout = settings.get('defaultTimeout')  # an xs:duration, such as "PT1S"
    return E('tt:PTZConfiguration', E('tt:Name', 'PTZ'), E('tt:UseCount', 1), E('tt:NodeToken', 'node1'),
             E('tt:DefaultContinuousPanTiltVelocitySpace', settings.get('panTiltSpace', GENERIC_PAN_TILT)),
             E('tt:DefaultContinuousZoomVelocitySpace', settings.get('zoomSpace', GENERIC_ZOOM)), default_speed,
             E('tt:DefaultPTZTimeout', timeout) if timeout else None, token='ptz-' + settings.get('token', '1'))


def profile_element(profile):
    token = profile['token']
    video = None
    if profile.get('videoSource'):
        video = E('tt:VideoSourceConfiguration', E('tt:Name', 'Video'), E('tt:UseCount', 1),
                  E('tt:SourceToken', profile['videoSource']),
                  E('tt:Bounds', x=0, y=0, width=profile['width'], height=profile['height']), token='vsc-' + token)
    audio = None
    if profile.get('audioSource'):
        audio = E('tt:AudioSourceConfiguration', E('tt:Name', 'Audio'), E('tt:UseCount', 1),
                  E('tt:SourceToken', profile['audioSource']), token='asc-' + token)
    encoder = None
    if profile.get('encoding'):
        h264 = E('tt:H264', E('tt:GovLength', 25), E('tt:H264Profile', 'Main')) if profile['encoding'] == 'H264' else None
        encoder = E('tt:VideoEncoderConfiguration', E('tt:Name', 'Encoder'), E('tt:UseCount', 1),
                    E('tt:Encoding', profile['encoding']),
                    E('tt:Resolution', E('tt:Width', profile['width']), E('tt:Height', profile['height'])),
                    E('tt:Quality', 5),
                    E('tt:RateControl', E('tt:FrameRateLimit', profile.get('framerate', 25)),
                      E('tt:EncodingInterval', 1), E('tt:BitrateLimit', 2000)),
                    h264, multicast(profile.get('multicast')), E('tt:SessionTimeout', 'PT60S'), token='vec-' + token)
    audio_encoder = None
    if profile.get('audioEncoding'):
        audio_encoder = E('tt:AudioEncoderConfiguration', E('tt:Name', 'AudioEncoder'), E('tt:UseCount', 1),
                          E('tt:Encoding', profile['audioEncoding']), E('tt:Bitrate', 64), E('tt:SampleRate', 8),
                          multicast(profile.get('audioMulticast')), E('tt:SessionTimeout', 'PT60S'),
                          token='aec-' + token)
    ptz = ptz_configuration(profile['ptz']) if profile.get('ptz') else None
    return E('trt:Profiles', E('tt:Name', profile.get('name', token)), video, audio, encoder, audio_encoder, ptz,
             token=token, fixed=True)


def video_sources(camera, request, call):
    return E('trt:GetVideoSourcesResponse', [
        E('trt:VideoSources', E('tt:Framerate', source['framerate']),
          E('tt:Resolution', E('tt:Width', source['width']), E('tt:Height', source['height'])), token=source['token'])
        for source in camera.scenario['videoSources']])


def audio_sources(camera, request, call):
    return E('trt:GetAudioSourcesResponse', [
        E('trt:AudioSources', E('tt:Channels', source['channels']), token=source['token'])
        for source in camera.scenario['audioSources']])


def profiles(camera, request, call):
    return E('trt:GetProfilesResponse', [profile_element(profile) for profile in camera.scenario['profiles']])


def stream_uri(camera, request, call):
    token = find_text(request, 'trt:ProfileToken')
    camera.profile(token)
    protocol = find_text(request, 'trt:StreamSetup/tt:Transport/tt:Protocol')
    stream = find_text(request, 'trt:StreamSetup/tt:Stream')
    settings = camera.scenario['stream']
    path = token + ('/multicast' if stream == 'RTP-Multicast' else '')
    nat = camera.scenario['nat']
    uri = settings['uri'].format(scheme='http' if protocol == 'HTTP' else 'rtsp', host=nat or camera.host,
                                 port=settings['port'] if nat else camera.rtsp_port or settings['port'], path=path)
    return E('trt:GetStreamUriResponse', E('trt:MediaUri', E('tt:Uri', uri), E('tt:InvalidAfterConnect', False),
                                           E('tt:InvalidAfterReboot', False), E('tt:Timeout', 'PT60S')))


def set_synchronization_point(camera, request, call):
    camera.profile(find_text(request, 'trt:ProfileToken'))
    return E('trt:SetSynchronizationPointResponse')


OPERATIONS = {
    'GetVideoSources': video_sources,
    'GetAudioSources': audio_sources,
    'GetProfiles': profiles,
    'GetStreamUri': stream_uri,
    'SetSynchronizationPoint': set_synchronization_point,
}


def no_profile():
    return Fault('Sender', 'ter:InvalidArgVal', 'ter:NoProfile', reason='The requested profile does not exist')
