"""The camera's own checks of HTTP Digest (RFC 7616 with MD5, RFC 2069 without qop) and of a WS-Security
UsernameToken with a password digest (OASIS UsernameToken Profile 1.0)."""

import base64
import hashlib
import secrets
import threading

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
    """Issues challenges and checks Authorization lines against the nonces that it issued."""

    def __init__(self, user, password, qop=True):
        self.user, self.password, self.qop = user, password, qop
        self.nonces = set()
        self.lock = threading.Lock()

    def challenge(self):
        nonce = secrets.token_hex(16)
        with self.lock:
            self.nonces.add(nonce)
        line = 'Digest realm="%s", nonce="%s", algorithm=MD5' % (REALM, nonce)
        return line + (', qop="auth"' if self.qop else '')

    def check(self, method, header):
        """True when the line answers one of our challenges with the right password."""
        if not header or not header.startswith('Digest '):
            return False
        fields = split_header(header[len('Digest '):])
        with self.lock:
            known = fields.get('nonce') in self.nonces
        if not known or fields.get('username') != self.user or fields.get('realm') != REALM:
            return False
        ha1 = md5('%s:%s:%s' % (self.user, REALM, self.password))
        ha2 = md5('%s:%s' % (method, fields.get('uri', '')))
        if 'qop' in fields:
            if fields['qop'] != 'auth':
                return False
            expected = md5(':'.join([ha1, fields['nonce'], fields.get('nc', ''), fields.get('cnonce', ''), 'auth', ha2]))
        else:
            expected = md5('%s:%s:%s' % (ha1, fields['nonce'], ha2))
        return secrets.compare_digest(expected, fields.get('response', ''))


def check_username_token(header, user, password):
    """Raises the fault that a device sends when the header holds no valid UsernameToken."""
    token = find(header, 'wsse:Security/wsse:UsernameToken')
    if token is None:
        raise Fault('Sender', 'ter:NotAuthorized', reason='Sender not authorized')
    element = find(token, 'wsse:Password')
    nonce_text = find_text(token, 'wsse:Nonce', '')
    created = find_text(token, 'wsu:Created', '')
    if (find_text(token, 'wsse:Username') != user or element is None or element.get('Type') != PASSWORD_DIGEST
            or not nonce_text or not created):
        raise Fault('Sender', 'ter:NotAuthorized', reason='Sender not authorized')
    try:
        nonce = base64.b64decode(nonce_text, validate=True)
    except ValueError:
        raise Fault('Sender', 'ter:NotAuthorized', reason='Sender not authorized')
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode()).digest()).decode()
    if not secrets.compare_digest(digest, (element.text or '').strip()):
        raise Fault('Sender', 'ter:NotAuthorized', reason='Sender not authorized')


def has_username_token(header):
    return find(header, 'wsse:Security/wsse:UsernameToken') is not None


