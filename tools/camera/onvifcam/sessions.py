"""Records each RTSP session of the camera's stream server as it is made and as it is removed, so that a test can
tell whether a client left one behind."""


def record(server, keep):
    """Sends a record entry to keep for each session of the GStreamer RTSP server, before the server starts."""
    def made(client, session):
        keep({'rtsp': 'new-session', 'session': session.get_sessionid()})

    def removed(pool, session):
        keep({'rtsp': 'session-removed', 'session': session.get_sessionid()})

    server.connect('client-connected', lambda server, client: client.connect('new-session', made))
    server.get_session_pool().connect('session-removed', removed)
