"""The clips that the camera streams, encoded by ffmpeg when first needed and kept in the build folder, so that a
test can decode the same file and know exactly which pictures and sounds were sent."""

import os
import subprocess
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
FOLDER = os.path.join(ROOT, 'build', 'camera-clips')

# Every picture differs from the others; a key frame each second, and no B-frames.
VIDEO = {
    'h264': ('mkv', ['-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '25', '-pix_fmt', 'yuv420p']),
    'h265': ('mkv', ['-c:v', 'libx265', '-preset', 'ultrafast', '-x265-params', 'keyint=25:bframes=0:log-level=error',
                     '-pix_fmt', 'yuv420p']),
    # An access unit delimiter before each picture and a decoded picture hash (a suffix SEI) after it, at a rate at
    # which the pictures between key frames fit into one aggregation packet with them.
    'h265-delimited': ('mkv', ['-c:v', 'libx265', '-preset', 'ultrafast', '-b:v', '150k', '-x265-params',
                               'keyint=25:bframes=0:aud=1:hash=1:log-level=error', '-pix_fmt', 'yuv420p']),
    # RFC 2435 sends no Huffman tables: the receiver takes the standard ones.
    'jpeg': ('mkv', ['-c:v', 'mjpeg', '-huffman', 'default', '-q:v', '8', '-pix_fmt', 'yuvj420p']),
}
AUDIO = {
    'g711': ('wav', 8000, ['-c:a', 'pcm_s16le']),
    'aac': ('aac', 16000, ['-c:a', 'aac', '-b:a', '32k']),
}


def video(codec, width, height, seconds):
    extension, options = VIDEO[codec]
    source = 'testsrc2=size=%dx%d:rate=25' % (width, height)
    return make('%s-%dx%d-%ds.%s' % (codec, width, height, seconds, extension), source, seconds, options)


def audio(codec, seconds):
    extension, rate, options = AUDIO[codec]
    return make('%s-%ds.%s' % (codec, seconds, extension), 'sine=frequency=440:sample_rate=%d' % rate, seconds, options)


def make(name, source, seconds, options):
    path = os.path.join(FOLDER, name)
    if os.path.exists(path):
        return path
    os.makedirs(FOLDER, exist_ok=True)
    # Written beside its place and renamed, so that cameras started together never read half a clip.
    handle, partial = tempfile.mkstemp(dir=FOLDER, suffix=os.path.splitext(name)[1])
    os.close(handle)
    try:
        subprocess.run(['ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', source,
                        '-t', str(seconds)] + options + [partial], check=True)
        os.chmod(partial, 0o644)
        os.replace(partial, path)
    finally:
        if os.path.exists(partial):
            os.unlink(partial)
    return path
