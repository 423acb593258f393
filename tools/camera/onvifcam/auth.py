"""The camera's own checks of HTTP Digest (RFC 7616 with MD5, RFC 2069 without qop) and of a WS-Security
UsernameToken with a password digest (OASIS UsernameToken Profile 1.0), as strict as a server that follows them."""

import base64
import datetime
import hashlib
import secrets
import threading
import time

from .xml import Fault, find, find_text

REALM = 'camera'
PASSWORD_DIGEST = ('http://docs.oasis-open.org/wss/2004/01/'
                   'oasis-200401-wss-username-token-profile-1.0#PasswordDigest')


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def split_header(value):
    """The name=value pairs of a Digest header, quoted or not."""
    fields, position = {}, 0
    while position < len(value):
        while position < len(value) and value[position] in ' ,':
            position += 1
        equals = value.find('=', position)
        if equals < 0:
            break
        name = value[position:equals].strip().lower()
        position = equals + 1
        if position < len(value) and value[position] == '"':
            end = value.find('"', position + 1)
            if end < 0:
                break
            fields[name] = value[position + 1:end]
            position = end + 1
        else:
            end = value.find(',', position)
            end = len(value) if end < 0 else end
            fields[name] = value[position:end].strip()
            position = end
    return fields


class Digest:
    """Issues challenges and checks Authorization lines as RFC 7616 3.3 and 3.4 have a server do it: the nonce is one
    that it issued and that has not gone stale, the uri is the request's target, and with qop the nonce count rises
    with every request on a nonce, so that a replayed count is refused. A nonce goes stale after its "nonceSeconds" or
    its "nonceUses"; a valid answer with a stale nonce draws a challenge with stale=true."""

    def __init__(self, user, password, qop=True, settings=None):
        settings = settings or {}
        self.user, self.password, self.qop = user, password, qop
        self.lifetime = settings.get('nonceSeconds')
        self.uses = settings.get('nonceUses')
        self.nonces = {}  # nonce: {'issued': monotonic time, 'uses': count, 'nc': highest count seen}
        self.lock = threading.Lock()

    def challenge(self, stale=False):
        nonce = secrets.token_hex(16)
        with self.lock:
            self.nonces[nonce] = {'issued': time.monotonic(), 'uses': 0, 'nc': 0}
        line = 'Digest realm="%s", nonce="%s", algorithm=MD5' % (REALM, nonce)
        line += ', qop="auth"' if self.qop else ''
        return line + (', stale=true' if stale else '')

    def check(self, method, target, header):
        """'ok' when the line answers one of our challenges with the right password, 'stale' when it would but its
        nonce is no longer good, else 'refused'."""
        if not header or not header.startswith('Digest '):
            return 'refused'
        fields = split_header(header[len('Digest '):])
        if (fields.get('username') != self.user or fields.get('realm') != REALM or fields.get('uri') != target
                or fields.get('algorithm', 'MD5').upper() != 'MD5'):
            return 'refused'
        ha1 = md5('%s:%s:%s' % (self.user, REALM, self.password))
        ha2 = md5('%s:%s' % (method, fields['uri']))
        nonce = fields.get('nonce', '')
        count = None
        if self.qop:
            # RFC 7616 3.4: with qop the client sends nc and cnonce; a server that offered qop wants them.
            if fields.get('qop') != 'auth' or not fields.get('cnonce') or not is_count(fields.get('nc', '')):
                return 'refused'
            count = int(fields['nc'], 16)
            expected = md5(':'.join([ha1, nonce, fields['nc'], fields['cnonce'], 'auth', ha2]))
        elif 'qop' in fields:
            return 'refused'
        else:
            expected = md5('%s:%s:%s' % (ha1, nonce, ha2))
        if not secrets.compare_digest(expected, fields.get('response', '')):
            return 'refused'
        with self.lock:
            state = self.nonces.get(nonce)
            if state is None:
                return 'refused'
            if count is not None:
                if count <= state['nc']:
                    return 'refused'  # a count that was used before: a replay
                state['nc'] = count
            state['uses'] += 1
            aged = self.lifetime is not None and time.monotonic() - state['issued'] > self.lifetime
            if aged or (self.uses is not None and state['uses'] > self.uses):
                del self.nonces[nonce]
                return 'stale'
        return 'ok'


def is_count(text):
    """RFC 7616 3.4: nc is 8 hexadecimal digits."""
    return len(text) == 8 and all(c in '0123456789abcdefABCDEF' for c in text)


def parse_created(text):
    """An xsd:dateTime in UTC as the profile has it, 2024-01-31T23:59:58Z with optional fractions; None otherwise."""
    for layout in ('%Y-%m-%dT%H:%M:%S.%fZ', '%Y-%m-%dT%H:%M:%SZ'):
        try:
            return datetime.datetime.strptime(text, layout).replace(tzinfo=datetime.timezone.utc)
        except ValueError:
            continue
    return None


class UsernameTokens:
    """Checks a WS-Security UsernameToken with a password digest as the UsernameToken Profile 1.0 (3.1, 4) has a
    server do it: the digest over nonce, Created and password, a Created within "window" seconds of the camera's
    clock, which runs "clockSkew" seconds off the real one, and no nonce accepted twice while its Created is in the
    window."""

    def __init__(self, user, password, settings=None):
        settings = settings or {}
        self.user, self.password = user, password
        self.window = settings.get('window', 300)
        self.skew = settings.get('clockSkew', 0)
        self.seen = {}  # nonce: the time after which its Created is out of the window anyway
        self.lock = threading.Lock()

    def now(self):
        return datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=self.skew)

    def check(self, header):
        """Raises the fault that a device sends when the header holds no valid UsernameToken."""
        token = find(header, 'wsse:Security/wsse:UsernameToken')
        if token is None:
            raise not_authorized()
        element = find(token, 'wsse:Password')
        nonce_text = (find_text(token, 'wsse:Nonce', '') or '').strip()
        created_text = (find_text(token, 'wsu:Created', '') or '').strip()
        if (find_text(token, 'wsse:Username') != self.user or element is None or element.get('Type') != PASSWORD_DIGEST
                or not nonce_text or not created_text):
            raise not_authorized()
        try:
            nonce = base64.b64decode(nonce_text, validate=True)
        except ValueError:
            raise not_authorized()
        digest = base64.b64encode(hashlib.sha1(nonce + created_text.encode() + self.password.encode()).digest())
        if not secrets.compare_digest(digest.decode(), (element.text or '').strip()):
            raise not_authorized()
        created = parse_created(created_text)
        now = self.now()
        if created is None or abs((now - created).total_seconds()) > self.window:
            raise not_authorized('The message has expired')
        with self.lock:
            moment = time.monotonic()
            self.seen = {n: until for n, until in self.seen.items() if until > moment}
            if nonce in self.seen:
                raise not_authorized('The nonce was used before')
            self.seen[nonce] = moment + 2 * self.window


def not_authorized(reason='Sender not authorized'):
    return Fault('Sender', 'ter:NotAuthorized', reason=reason)


def has_username_token(header):
    return find(header, 'wsse:Security/wsse:UsernameToken') is not None


