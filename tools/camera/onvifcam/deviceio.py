"""The device I/O service, which here carries the relay outputs."""

from . import relays

OPERATIONS = dict(relays.OPERATIONS)
