"""Namespaces, element building and the SOAP envelope of the camera's answers."""

from lxml import etree

NS = {
    'env': 'http://www.w3.org/2003/05/soap-envelope',
    'tds': 'http://www.onvif.org/ver10/device/wsdl',
    'trt': 'http://www.onvif.org/ver10/media/wsdl',
    'tptz': 'http://www.onvif.org/ver20/ptz/wsdl',
    'tev': 'http://www.onvif.org/ver10/events/wsdl',
    'tmd': 'http://www.onvif.org/ver10/deviceIO/wsdl',
    'tt': 'http://www.onvif.org/ver10/schema',
    'ter': 'http://www.onvif.org/ver10/error',
    'tns1': 'http://www.onvif.org/ver10/topics',
    'wsnt': 'http://docs.oasis-open.org/wsn/b-2',
    'wstop': 'http://docs.oasis-open.org/wsn/t-1',
    'wsa5': 'http://www.w3.org/2005/08/addressing',
    'wsse': 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd',
    'wsu': 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd',
    'xsi': 'http://www.w3.org/2001/XMLSchema-instance',
}

# A parser that reads no DTD, resolves no entity and fetches nothing: requests come from the network.
PARSER = etree.XMLParser(resolve_entities=False, no_network=True, load_dtd=False, huge_tree=False)


def qname(name):
    """'tt:Name' to '{namespace}Name'."""
    prefix, local = name.split(':')
    return '{%s}%s' % (NS[prefix], local)


def E(name, *children, **attributes):
    """An element; children are elements, texts, numbers, booleans or None (left out)."""
    element = etree.Element(qname(name), nsmap=None)
    for key, value in attributes.items():
        if value is not None:
            element.set(key, text(value))
    for child in children:
        if child is None:
            continue
        if isinstance(child, (list, tuple)):
            for item in child:
                if item is not None:
                    element.append(item)
        elif isinstance(child, etree._Element):
            element.append(child)
        else:
            element.text = text(child)
    return element


def text(value):
    if isinstance(value, bool):
        return 'true' if value else 'false'
    return str(value)


def find(element, path):
    """The first element along a path of 'prefix:Name' steps, or None."""
    if element is None:
        return None
    return element.find('/'.join(qname(step) for step in path.split('/')))


def find_text(element, path, default=None):
    found = find(element, path)
    return found.text if found is not None and found.text is not None else default


class Fault(Exception):
    """A SOAP fault: Sender or Receiver, with up to two ONVIF subcodes."""

    def __init__(self, code, subcode=None, detail=None, reason='', status=None):
        super().__init__(reason or subcode or code)
        self.code, self.subcode, self.detail, self.reason = code, subcode, detail, reason
        self.status = status or (400 if code == 'Sender' else 500)

    def element(self):
        code = E('env:Code', E('env:Value', 'env:' + self.code))
        if self.subcode:
            inner = E('env:Subcode', E('env:Value', self.subcode))
            if self.detail:
                inner.append(E('env:Subcode', E('env:Value', self.detail)))
            code.append(inner)
        return E('env:Fault', code, E('env:Reason', E('env:Text', self.reason or self.subcode or self.code,
                                                      **{'{http://www.w3.org/XML/1998/namespace}lang': 'en'})))


def envelope(body_element):
    """The whole answer, with every prefix of NS declared on the envelope."""
    root = etree.Element(qname('env:Envelope'), nsmap=NS)
    etree.SubElement(root, qname('env:Body')).append(body_element)
    etree.cleanup_namespaces(root, top_nsmap=NS, keep_ns_prefixes=list(NS))
    return etree.tostring(root, xml_declaration=True, encoding='UTF-8')
