"""Holds request bodies against the standard's schemas, prepared as the binding's schema check prepares them."""

import os
import sys
import tempfile

from lxml import etree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'bindgen'))
import validate  # noqa: E402  (tools/bindgen/validate.py)

XS = 'http://www.w3.org/2001/XMLSchema'


class Validator:
    def __init__(self, schemas):
        # The compiled schema keeps nothing of its files, so the copies go at once: a camera is often ended by a
        # signal, which leaves no chance to remove them later.
        with tempfile.TemporaryDirectory(prefix='camera-schemas-') as work:
            by_namespace = validate.copy_schemas(schemas, work)
            master = os.path.join(work, 'all.xsd')
            with open(master, 'w') as f:
                f.write('<xs:schema xmlns:xs="%s" targetNamespace="urn:all">\n' % XS)
                for namespace, copy in sorted((n, c) for n, c in by_namespace.items() if n):
                    f.write('  <xs:import namespace="%s" schemaLocation="%s"/>\n' % (namespace, copy))
                f.write('</xs:schema>\n')
            self.schema = etree.XMLSchema(etree.parse(master))

    def validate(self, element):
        """The schema's complaints about one element, as one text; empty when it is valid."""
        copy = etree.fromstring(etree.tostring(element))
        if self.schema.validate(copy):
            return ''
        return '; '.join(error.message for error in self.schema.error_log)
