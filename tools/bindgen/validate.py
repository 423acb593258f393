#!/usr/bin/python3
"""Holds envelopes against the standard's schemas with libxml2.

    validate.py SCHEMAS WORK ENVELOPE...   validates what the header and the body of each envelope hold; WORK receives
                                           a copy of the schemas

libxml2 does not compile the ONVIF schema as it stands: its open content ("##any", "##targetNamespace") follows
optional elements, which makes the content models ambiguous. The copy in WORK narrows that content to "##other",
stands in small schemas for the SOAP envelope, XOP and XML Signature, which are not at hand, lifts each WSDL's schema
into a file of its own, and resolves every import by namespace.
"""

import os
import sys

from lxml import etree

XS = 'http://www.w3.org/2001/XMLSchema'
SOAP_ENV = 'http://www.w3.org/2003/05/soap-envelope'
STUBS = {
    'http://www.w3.org/2003/05/soap-envelope': '''
  <xs:complexType name="Envelope"><xs:sequence>
    <xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="Fault"><xs:sequence>
    <xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="lax"/>
  </xs:sequence></xs:complexType>''',
    'http://www.w3.org/2004/08/xop/include': '''
  <xs:element name="Include"><xs:complexType>
    <xs:sequence><xs:any namespace="##other" minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence>
    <xs:attribute name="href" type="xs:anyURI" use="required"/>
  </xs:complexType></xs:element>''',
    'http://www.w3.org/2000/09/xmldsig#': '''
  <xs:element name="Signature"><xs:complexType><xs:sequence>
    <xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded" processContents="skip"/>
  </xs:sequence></xs:complexType></xs:element>''',
}


def xs(tag):
    return '{%s}%s' % (XS, tag)


def copy_schemas(source, work):
    """Writes every schema of SOURCE into WORK; returns the file that holds each namespace."""
    os.makedirs(work, exist_ok=True)
    schemas = []  # (namespace, element, name of the copy, original file)
    for folder, _, files in sorted(os.walk(source)):
        for name in sorted(files):
            if not name.endswith(('.xsd', '.wsdl')):
                continue
            path = os.path.join(folder, name)
            root = etree.parse(path).getroot()
            found = [root] if root.tag == xs('schema') else list(root.iter(xs('schema')))
            for index, schema in enumerate(found):
                copy = '%s-%d.xsd' % (os.path.splitext(name)[0], index)
                schemas.append((schema.get('targetNamespace'), schema, copy, path))
    included = set()
    for _, schema, _, path in schemas:
        for include in schema.findall(xs('include')):
            included.add(os.path.normpath(os.path.join(os.path.dirname(path), include.get('schemaLocation'))))
    by_namespace = {}
    by_file = {}
    for namespace, _, copy, path in schemas:
        by_file[os.path.normpath(path)] = copy
        if os.path.normpath(path) not in included and namespace not in by_namespace:
            by_namespace[namespace] = copy
    for namespace, body in STUBS.items():
        if namespace not in by_namespace:
            copy = 'stub-%d.xsd' % len(by_namespace)
            with open(os.path.join(work, copy), 'w') as f:
                f.write('<xs:schema xmlns:xs="%s" targetNamespace="%s" elementFormDefault="qualified">%s\n'
                        '</xs:schema>\n' % (XS, namespace, body))
            by_namespace[namespace] = copy
    for namespace, schema, copy, path in schemas:
        for include in schema.findall(xs('include')):
            target = os.path.normpath(os.path.join(os.path.dirname(path), include.get('schemaLocation')))
            include.set('schemaLocation', by_file[target])
        for imported in schema.findall(xs('import')):
            if imported.get('namespace') in by_namespace:
                imported.set('schemaLocation', by_namespace[imported.get('namespace')])
        if '/onvif/' in path.replace(os.sep, '/'):
            for any in schema.iter(xs('any')):
                if any.get('namespace', '##any') in ('##any', '##targetNamespace'):
                    any.set('namespace', '##other')
        with open(os.path.join(work, copy), 'wb') as f:
            f.write(etree.tostring(schema))
    return by_namespace


def main():
    if len(sys.argv) < 4:
        print('usage: validate.py SCHEMAS WORK ENVELOPE...', file=sys.stderr)
        return 2
    source, work, envelopes = sys.argv[1], sys.argv[2], sys.argv[3:]
    by_namespace = copy_schemas(source, work)
    bodies = []  # every element that the header and the body of an envelope hold, each on its own
    for path in envelopes:
        envelope = etree.parse(path).getroot()
        for part in envelope:
            if etree.QName(part).namespace != SOAP_ENV or etree.QName(part).localname not in ('Header', 'Body'):
                print('validate.py: %s holds %s' % (path, part.tag), file=sys.stderr)
                return 1
            bodies += [(path, etree.fromstring(etree.tostring(e))) for e in part if isinstance(e.tag, str)]
    namespaces = sorted(set(etree.QName(element).namespace for _, element in bodies))
    missing = [n for n in namespaces if n not in by_namespace]
    if missing:
        print('validate.py: no schema for %s' % ', '.join(missing), file=sys.stderr)
        return 1
    master = os.path.join(work, 'all.xsd')
    with open(master, 'w') as f:
        f.write('<xs:schema xmlns:xs="%s" targetNamespace="urn:all">\n' % XS)
        for namespace in namespaces:
            f.write('  <xs:import namespace="%s" schemaLocation="%s"/>\n' % (namespace, by_namespace[namespace]))
        f.write('</xs:schema>\n')
    schema = etree.XMLSchema(etree.parse(master))
    failed = 0
    for path, element in bodies:
        if not schema.validate(element):
            failed += 1
            for error in schema.error_log:
                print('%s: %s' % (os.path.basename(path), error.message), file=sys.stderr)
    print('%d of %d elements of %d envelopes are valid' % (len(bodies) - failed, len(bodies), len(envelopes)))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
