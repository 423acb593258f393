#!/usr/bin/python3
"""The simulated camera's streams, as ffmpeg receives them: the pictures are the clip's own, over every transport
that the camera offers, with audio, metadata and RTSP authentication."""

import json
import os
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
camera_test = __import__('camera-test')

FRAMES = 10


def frame_digests(source, options=(), stream='v'):
    """The first frames' digests as ffmpeg's framemd5 gives them, without its header lines."""
    command = ['ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'error'] + list(options) + [
        '-i', source, '-map', '0:' + stream, '-frames:v', str(FRAMES), '-f', 'framemd5', '-']
    result = subprocess.run(command, capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError('ffmpeg failed on %s: %s' % (source, result.stderr))
    return [line.split(',')[-1].strip() for line in result.stdout.splitlines() if line and not line.startswith('#')]


def clip(name):
    return os.path.join(camera_test.ROOT, 'build', 'camera-clips', name)


class StreamsTest(camera_test.CameraFixture):
    def stream_uri(self, camera, token, protocol='UDP', stream='RTP-Unicast'):
        answer = self.answer(camera, '<trt:GetStreamUri><trt:StreamSetup><tt:Stream>%s</tt:Stream><tt:Transport>'
                             '<tt:Protocol>%s</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>%s'
                             '</trt:ProfileToken></trt:GetStreamUri>' % (stream, protocol, token), service='media')
        return camera_test.text(answer, './/tt:Uri')

    def test_sends_the_clips_pictures_over_tcp_udp_and_the_http_tunnel(self):
        camera = self.start({'stream': {'rtsp': True}})
        cases = [
            ('main', 'UDP', ['-rtsp_transport', 'tcp'], 'h264-320x240-30s.mkv'),
            ('main', 'UDP', ['-rtsp_transport', 'udp'], 'h264-320x240-30s.mkv'),
            ('hevc', 'UDP', ['-rtsp_transport', 'tcp'], 'h265-320x240-30s.mkv'),
            ('sub', 'UDP', ['-rtsp_transport', 'tcp'], 'jpeg-160x120-30s.mkv'),
            ('hevc', 'HTTP', ['-rtsp_transport', 'http'], 'h265-320x240-30s.mkv'),
        ]
        for token, protocol, options, name in cases:
            uri = self.stream_uri(camera, token, protocol)
            if protocol == 'HTTP':
                self.assertTrue(uri.startswith('http://127.0.0.1:'), uri)
                uri = 'rtsp' + uri[len('http'):]
            self.assertEqual(frame_digests(uri, options), frame_digests(clip(name)), (token, options))

    def test_sends_one_medium_set_up_without_the_others(self):
        # The media that no client set up have no receiver. Whether they broke the mount depended on which thread ran
        # first, so each case gets several sessions.
        camera = self.start({'stream': {'rtsp': True}})
        sent = {token: frame_digests(clip(name))
                for token, name in [('main', 'h264-320x240-30s.mkv'), ('hevc', 'h265-320x240-30s.mkv')]}
        for _ in range(3):
            for token, transport in [('main', 'tcp'), ('main', 'udp'), ('hevc', 'tcp')]:
                options = ['-rtsp_transport', transport, '-allowed_media_types', 'video', '-timeout', '5000000']
                got = frame_digests(self.stream_uri(camera, token), options)
                self.assertEqual(got, sent[token], (token, transport))
            for token in ['main', 'hevc']:
                audio = subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-rtsp_transport', 'tcp',
                                        '-allowed_media_types', 'audio', '-timeout', '5000000', '-i',
                                        self.stream_uri(camera, token), '-map', '0:a', '-frames:a', '20', '-f',
                                        'framemd5', '-'], capture_output=True, text=True, timeout=30)
                frames = [line for line in audio.stdout.splitlines() if line and not line.startswith('#')]
                self.assertEqual(len(frames), 20, (token, audio.stderr))

    def test_sends_audio_and_numbered_metadata(self):
        camera = self.start({'stream': {'rtsp': True}})
        for token, codec in [('main', 'pcm_mulaw'), ('hevc', 'aac')]:
            probe = subprocess.run(['ffprobe', '-v', 'error', '-rtsp_transport', 'tcp', '-show_streams', '-of', 'json',
                                    self.stream_uri(camera, token)], capture_output=True, text=True, timeout=30)
            codecs = [s.get('codec_name') for s in json.loads(probe.stdout)['streams']]
            self.assertEqual(codecs[1], codec)
        metadata = subprocess.run(['ffmpeg', '-nostdin', '-loglevel', 'error', '-rtsp_transport', 'tcp', '-i',
                                   self.stream_uri(camera, 'hevc'), '-map', '0:2', '-c', 'copy', '-t', '2.5', '-f',
                                   'data', '-'], capture_output=True, timeout=30).stdout.decode()
        self.assertIn('<tt:SimpleItem Name="Number" Value="1"/>', metadata)
        self.assertIn('<tt:SimpleItem Name="Number" Value="2"/>', metadata)

    def test_demands_the_credentials_that_the_scenario_names(self):
        for method in ['basic', 'digest']:
            camera = self.start({'stream': {'rtsp': True, 'auth': method}})
            uri = urllib.parse.urlsplit(self.stream_uri(camera, 'main'))
            for password, plays in [('secret', True), ('wrong', False)]:
                with_credentials = uri._replace(netloc='admin:%s@%s' % (password, uri.netloc)).geturl()
                probe = subprocess.run(['ffprobe', '-v', 'error', '-rtsp_transport', 'tcp', with_credentials],
                                       capture_output=True, text=True, timeout=30)
                self.assertEqual(probe.returncode == 0, plays, (method, password, probe.stderr))
                if not plays:
                    self.assertIn('401', probe.stderr)


def load_tests(loader, tests, pattern):
    return loader.loadTestsFromTestCase(StreamsTest)


if __name__ == '__main__':
    unittest.main()
