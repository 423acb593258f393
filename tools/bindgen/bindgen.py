#!/usr/bin/python3
"""Writes the binding's records and tables from the standard's schemas.

    bindgen.py SCHEMAS OUT    reads every .xsd and .wsdl below SCHEMAS, and messages.xml beside this file, and
                              writes the records, the operation headers and the tables into OUT

Each schema type becomes a plain structure and each element or attribute a member of it: attributes first, then the
elements in schema order, then one "-any" member where the schema allows other elements. A single element of
structure type is a pointer, an optional number or enumeration a pointer, a repeated element a count and an array.
Durations, URIs, QNames, lists and unions are plain strings.
"""

import os
import re
import sys

from lxml import etree

XS = 'http://www.w3.org/2001/XMLSchema'

# The operation table. The row number is the operation index; a second name is the element that is written when it
# differs from the first, which is then only the name under which the operation is registered.
OPERATIONS = [
    'trt:GetSnapshotUri', 'trt:SetSynchronizationPoint', 'trt:StopMulticastStreaming', 'trt:StartMulticastStreaming',
    'trt:GetStreamUri', 'trt:GetGuaranteedNumberOfVideoEncoderInstances', 'trt:GetAudioDecoderConfigurationOptions',
    'trt:GetAudioOutputConfigurationOptions', 'trt:GetMetadataConfigurationOptions',
    'trt:GetAudioEncoderConfigurationOptions', 'trt:GetAudioSourceConfigurationOptions',
    'trt:GetVideoEncoderConfigurationOptions', 'trt:GetVideoSourceConfigurationOptions',
    'trt:SetAudioDecoderConfiguration', 'trt:SetAudioOutputConfiguration', 'trt:SetMetadataConfiguration',
    'trt:SetVideoAnalyticsConfiguration', 'trt:SetAudioEncoderConfiguration', 'trt:SetAudioSourceConfiguration',
    'trt:SetVideoEncoderConfiguration', 'trt:SetVideoSourceConfiguration',
    'trt:GetCompatibleAudioDecoderConfigurations', 'trt:GetCompatibleAudioOutputConfigurations',
    'trt:GetCompatibleMetadataConfigurations', 'trt:GetCompatibleVideoAnalyticsConfigurations',
    'trt:GetCompatibleAudioSourceConfigurations', 'trt:GetCompatibleAudioEncoderConfigurations',
    'trt:GetCompatibleVideoSourceConfigurations', 'trt:GetCompatibleVideoEncoderConfigurations',
    'trt:GetAudioDecoderConfiguration', 'trt:GetAudioOutputConfiguration', 'trt:GetMetadataConfiguration',
    'trt:GetVideoAnalyticsConfiguration', 'trt:GetAudioEncoderConfiguration', 'trt:GetAudioSourceConfiguration',
    'trt:GetVideoEncoderConfiguration', 'trt:GetVideoSourceConfiguration', 'trt:GetAudioDecoderConfigurations',
    'trt:GetAudioOutputConfigurations', 'trt:GetMetadataConfigurations', 'trt:GetVideoAnalyticsConfigurations',
    'trt:GetAudioEncoderConfigurations', 'trt:GetAudioSourceConfigurations', 'trt:GetVideoEncoderConfigurations',
    'trt:GetVideoSourceConfigurations', 'trt:DeleteProfile', 'trt:RemoveAudioDecoderConfiguration',
    'trt:RemoveAudioOutputConfiguration', 'trt:RemoveMetadataConfiguration', 'trt:RemoveVideoAnalyticsConfiguration',
    'trt:RemovePTZConfiguration', 'trt:RemoveAudioSourceConfiguration', 'trt:RemoveAudioEncoderConfiguration',
    'trt:RemoveVideoSourceConfiguration', 'trt:RemoveVideoEncoderConfiguration', 'trt:AddAudioDecoderConfiguration',
    'trt:AddAudioOutputConfiguration', 'trt:AddMetadataConfiguration', 'trt:AddVideoAnalyticsConfiguration',
    'trt:AddPTZConfiguration', 'trt:AddAudioSourceConfiguration', 'trt:AddAudioEncoderConfiguration',
    'trt:AddVideoSourceConfiguration', 'trt:AddVideoEncoderConfiguration', 'trt:GetProfiles', 'trt:GetProfile',
    'trt:CreateProfile', 'trt:GetAudioOutputs', 'trt:GetAudioSources', 'trt:GetVideoSources',
    'trt:GetServiceCapabilities',
    'tptz:Stop', 'tptz:AbsoluteMove', 'tptz:SendAuxiliaryCommand', 'tptz:RelativeMove', 'tptz:ContinuousMove',
    'tptz:SetHomePosition', 'tptz:GotoHomePosition', 'tptz:GetConfigurationOptions', 'tptz:SetConfiguration',
    'tptz:GetNode', 'tptz:GetNodes', 'tptz:GetConfiguration', 'tptz:GetStatus', 'tptz:GotoPreset',
    'tptz:RemovePreset', 'tptz:SetPreset', 'tptz:GetPresets', 'tptz:GetConfigurations', 'tptz:GetServiceCapabilities',
    ('tmd:SetRelayOutputState', 'tds:SetRelayOutputState'), 'tmd:SetRelayOutputSettings',
    ('tmd:GetRelayOutputs', 'tds:GetRelayOutputs'), 'tmd:GetAudioOutputConfigurationOptions',
    'tmd:GetAudioSourceConfigurationOptions', 'tmd:GetVideoOutputConfigurationOptions',
    'tmd:GetVideoSourceConfigurationOptions', 'tmd:SetAudioOutputConfiguration', 'tmd:SetAudioSourceConfiguration',
    'tmd:SetVideoOutputConfiguration', 'tmd:SetVideoSourceConfiguration', 'tmd:GetAudioOutputConfiguration',
    'tmd:GetAudioSourceConfiguration', 'tmd:GetVideoOutputConfiguration', 'tmd:GetVideoSourceConfiguration',
    'tmd:GetVideoOutputs', ('tmd:GetVideoSources', 'trt:GetVideoSources'),
    ('tmd:GetAudioOutputs', 'trt:GetAudioOutputs'), ('tmd:GetAudioSources', 'trt:GetAudioSources'),
    'tmd:GetRelayOutputOptions', 'tmd:GetServiceCapabilities',
    'tds:StartSystemRestore', 'tds:StartFirmwareUpgrade', 'tds:GetSystemUris', 'tds:ScanAvailableDot11Networks',
    'tds:GetDot11Status', 'tds:GetDot11Capabilities', 'tds:DeleteDot1XConfiguration', 'tds:GetDot1XConfigurations',
    'tds:GetDot1XConfiguration', 'tds:SetDot1XConfiguration', 'tds:CreateDot1XConfiguration',
    'tds:LoadCACertificates', 'tds:GetCertificateInformation', 'tds:LoadCertificateWithPrivateKey',
    'tds:GetCACertificates', 'tds:SendAuxiliaryCommand', 'tds:SetRelayOutputState', 'tds:SetRelayOutputSettings',
    'tds:GetRelayOutputs', 'tds:SetClientCertificateMode', 'tds:GetClientCertificateMode', 'tds:LoadCertificates',
    'tds:GetPkcs10Request', 'tds:DeleteCertificates', 'tds:SetCertificatesStatus', 'tds:GetCertificatesStatus',
    'tds:GetCertificates', 'tds:CreateCertificate', 'tds:SetAccessPolicy', 'tds:GetAccessPolicy',
    'tds:RemoveIPAddressFilter', 'tds:AddIPAddressFilter', 'tds:SetIPAddressFilter', 'tds:GetIPAddressFilter',
    'tds:SetZeroConfiguration', 'tds:GetZeroConfiguration', 'tds:SetNetworkDefaultGateway',
    'tds:GetNetworkDefaultGateway', 'tds:SetNetworkProtocols', 'tds:GetNetworkProtocols',
    'tds:SetNetworkInterfaces', 'tds:GetNetworkInterfaces', 'tds:SetDynamicDNS', 'tds:GetDynamicDNS', 'tds:SetNTP',
    'tds:GetNTP', 'tds:SetDNS', 'tds:GetDNS', 'tds:SetHostnameFromDHCP', 'tds:SetHostname', 'tds:GetHostname',
    'tds:SetDPAddresses', 'tds:GetCapabilities', 'tds:GetWsdlUrl', 'tds:SetUser', 'tds:DeleteUsers',
    'tds:CreateUsers', 'tds:GetUsers', 'tds:SetRemoteUser', 'tds:GetRemoteUser', 'tds:GetEndpointReference',
    'tds:GetDPAddresses', 'tds:SetRemoteDiscoveryMode', 'tds:GetRemoteDiscoveryMode', 'tds:SetDiscoveryMode',
    'tds:GetDiscoveryMode', 'tds:RemoveScopes', 'tds:AddScopes', 'tds:SetScopes', 'tds:GetScopes',
    'tds:GetSystemSupportInformation', 'tds:GetSystemLog', 'tds:GetSystemBackup', 'tds:RestoreSystem',
    'tds:SystemReboot', 'tds:UpgradeSystemFirmware', 'tds:SetSystemFactoryDefault', 'tds:GetSystemDateAndTime',
    'tds:SetSystemDateAndTime', 'tds:GetDeviceInformation', 'tds:GetServiceCapabilities', 'tds:GetServices',
    ('ns8:GetCurrentMessage', 'wsnt:GetCurrentMessage'), ('ns8:Subscribe', 'wsnt:Subscribe'),
    ('ns7:Unsubscribe', 'wsnt:Unsubscribe'), ('ns7:Renew', 'wsnt:Renew'),
    ('ns6:GetEventProperties', 'tev:GetEventProperties'),
    ('ns6:CreatePullPointSubscription', 'tev:CreatePullPointSubscription'),
    ('ns6:GetServiceCapabilities', 'tev:GetServiceCapabilities'),
    ('ns5:SetSynchronizationPoint', 'tev:SetSynchronizationPoint'), ('ns5:PullMessages', 'tev:PullMessages'),
    ('ns12:ResumeSubscription', 'wsnt:ResumeSubscription'), ('ns12:PauseSubscription', 'wsnt:PauseSubscription'),
    ('ns12:Unsubscribe', 'wsnt:Unsubscribe'), ('ns12:Renew', 'wsnt:Renew'),
    ('ns11:CreatePullPoint', 'wsnt:CreatePullPoint'), ('ns10:DestroyPullPoint', 'wsnt:DestroyPullPoint'),
    ('ns10:GetMessages', 'wsnt:GetMessages'),
    # WS-Discovery messages: one-way, with the body embedded in the wrapper.
    ('d:ProbeMatchOp', 'd:ProbeMatches'), ('d:ProbeOp', 'd:Probe'), ('d:ByeOp', 'd:Bye'), ('d:HelloOp', 'd:Hello'),
]
ONE_WAY = {'d'}

# Types that callers name by row besides the operations' own: (constant, element).
NAMED_ELEMENTS = [
    ('Fault', 'SOAP-ENV:Fault'), ('Header', 'SOAP-ENV:Header'), ('Security', 'wsse:Security'),
    ('SubscriptionId', 'dom0:SubscriptionId'), ('AppSequence', 'd:AppSequence'), ('RelatesTo', 'wsa:RelatesTo'),
]
NAMED_TYPES = [('Code', 'SOAP-ENV:Code'), ('Reason', 'SOAP-ENV:Reason')]

# The namespace table: every prefix that the envelope declares. dom0 is left to the caller (the camera's URI).
NAMESPACES = [
    ('SOAP-ENV', 'http://www.w3.org/2003/05/soap-envelope'),
    ('SOAP-ENC', 'http://www.w3.org/2003/05/soap-encoding'),
    ('xsi', 'http://www.w3.org/2001/XMLSchema-instance'),
    ('wstop', 'http://docs.oasis-open.org/wsn/t-1'),
    ('wsnt', 'http://docs.oasis-open.org/wsn/b-2'),
    ('tt', 'http://www.onvif.org/ver10/schema'),
    ('tds', 'http://www.onvif.org/ver10/device/wsdl'),
    ('trt', 'http://www.onvif.org/ver10/media/wsdl'),
    ('ter', 'http://www.onvif.org/ver10/error'),
    ('tev', 'http://www.onvif.org/ver10/events/wsdl'),
    ('tan', 'http://www.onvif.org/ver20/analytics/wsdl'),
    ('tns1', 'http://www.onvif.org/ver10/topics'),
    ('timg', 'http://www.onvif.org/ver20/imaging/wsdl'),
    ('tptz', 'http://www.onvif.org/ver20/ptz/wsdl'),
    ('tmd', 'http://www.onvif.org/ver10/deviceIO/wsdl'),
    ('wsa', 'http://schemas.xmlsoap.org/ws/2004/08/addressing'),
    ('wsa5', 'http://www.w3.org/2005/08/addressing'),
    ('d', 'http://schemas.xmlsoap.org/ws/2005/04/discovery'),
    ('dn', 'http://www.onvif.org/ver10/network/wsdl'),
    ('wsse', 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd'),
    ('wssut', 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0'),
    ('wsu', 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd'),
    ('ds', 'http://www.w3.org/2000/09/xmldsig#'),
    ('wsrf-bf', 'http://docs.oasis-open.org/wsrf/bf-2'),
    ('xmime', 'http://www.w3.org/2005/05/xmlmime'),
    ('xop', 'http://www.w3.org/2004/08/xop/include'),
]
EXTRA_PREFIXES = {'urn:subscription-id': 'dom0', 'http://www.w3.org/XML/1998/namespace': 'xml'}
PREFIX = dict((uri, prefix) for prefix, uri in NAMESPACES) | EXTRA_PREFIXES
URI = dict((prefix, uri) for uri, prefix in PREFIX.items())

# Member kinds, as the engine knows them.
KIND = {'int': 5, 'float': 8, 'double': 9, 'uint': 13, 'ulong': 15, 'dateTime': 16, 'enum': 17, 'struct': 19,
        'pointer': 21, 'string': 26, 'hex': 32, 'seq-int': 41, 'seq-enum': 53, 'seq-struct': 55, 'seq-string': 57}
FORM_ELEMENT, FORM_ATTRIBUTE, FORM_ANY, FORM_TEXT = 0, 1, -1, -2

CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor
xor_eq NULL'''.split())

GENERATED_LINE = '// Generated by tools/bindgen from the standard\'s schemas and tools/bindgen/messages.xml: do not edit.'


class Fail(Exception):
    pass


def xs(tag):
    return '{%s}%s' % (XS, tag)


def identifier(text):
    name = re.sub(r'[^A-Za-z0-9_]', '_', text)
    if not name or name[0].isdigit():
        name = '_' + name
    return name + '_' if name in CPP_KEYWORDS else name


def hyphenated(text):
    text = re.sub(r'([a-z0-9])([A-Z])', r'\1-\2', text)
    text = re.sub(r'([A-Z]+)([A-Z][a-z])', r'\1-\2', text)
    return re.sub(r'[^a-z0-9]+', '-', text.lower()).strip('-')


class Type:
    """One row of the type table."""

    def __init__(self, category, cname, **fields):
        self.category = category  # numeric, enum, struct, hex, string
        self.cname = cname
        self.members = []
        self.values = []
        self.row = None
        self.file = None
        self.__dict__.update(fields)


class Member:
    def __init__(self, name, field, type, kind, min_occurs=0, form=FORM_ELEMENT):
        self.name, self.field, self.type, self.kind, self.min, self.form = name, field, type, kind, min_occurs, form
        self.row = None
        # What a filled request puts here: for scripts/check-schemas only.
        self.required, self.choice, self.sample = False, 0, ''

    @property
    def sequence(self):
        return self.kind >= 36


NUMERIC = {
    'int': Type('numeric', 'int', primitive='Int', kind='int'),
    'float': Type('numeric', 'float', primitive='Float', kind='float'),
    'double': Type('numeric', 'double', primitive='Double', kind='double'),
    'uint': Type('numeric', 'unsigned int', primitive='UnsignedInt', kind='uint'),
    'ulong': Type('numeric', 'std::uint64_t', primitive='UnsignedLong', kind='ulong'),
    'dateTime': Type('numeric', 'std::int64_t', primitive='DateTime', kind='dateTime'),
}
STRING = Type('string', 'const char*', primitive='String')
HEX = Type('hex', 'xsd__hexBinary')
BOOLEAN = Type('enum', 'xsd__boolean', qname=False)
BOOLEAN.values = ['false', 'true']
LITERAL = object()  # an element of any content: read and written as literal XML

BUILTIN = {
    'boolean': BOOLEAN, 'int': NUMERIC['int'], 'integer': NUMERIC['int'], 'nonNegativeInteger': NUMERIC['int'],
    'positiveInteger': NUMERIC['int'], 'short': NUMERIC['int'], 'long': NUMERIC['int'], 'float': NUMERIC['float'],
    'double': NUMERIC['double'], 'unsignedInt': NUMERIC['uint'], 'unsignedLong': NUMERIC['ulong'],
    'dateTime': NUMERIC['dateTime'], 'hexBinary': HEX, 'anyType': LITERAL,
}
for name in ('string', 'anyURI', 'token', 'duration', 'QName', 'NCName', 'ID', 'language', 'anySimpleType',
             'base64Binary', 'normalizedString', 'NMTOKEN', 'date', 'time'):
    BUILTIN[name] = STRING


class Schemas:
    def __init__(self):
        self.definitions = {}  # (kind, namespace, name) -> (node, schema)
        self.types = {}  # key -> Type
        self.structs = []
        self.enums = []

    def load(self, path, replace=False):
        for schema in etree.parse(path).getroot().iter(xs('schema')):
            namespace = schema.get('targetNamespace')
            for node in schema:
                kind = etree.QName(node).localname if isinstance(node.tag, str) else None
                if kind in ('element', 'complexType', 'simpleType', 'attribute', 'attributeGroup'):
                    key = (kind, namespace, node.get('name'))
                    if replace or key not in self.definitions:
                        self.definitions[key] = (node, schema)

    def find(self, kind, namespace, name):
        try:
            return self.definitions[(kind, namespace, name)]
        except KeyError:
            raise Fail('no %s {%s}%s' % (kind, namespace, name))

    @staticmethod
    def resolve(node, qname):
        prefix, _, local = qname.rpartition(':')
        namespace = node.nsmap.get(prefix or None)
        if prefix == 'xml':
            namespace = 'http://www.w3.org/XML/1998/namespace'
        if namespace is None and prefix:
            raise Fail('unknown prefix in ' + qname)
        return namespace, local

    @staticmethod
    def prefix(namespace):
        if namespace not in PREFIX:
            raise Fail('no prefix for ' + namespace)
        return PREFIX[namespace]

    @staticmethod
    def cprefix(namespace):
        return Schemas.prefix(namespace).replace('-', '_')

    # Types by name.

    def type_named(self, node, qname):
        namespace, local = self.resolve(node, qname)
        if namespace == XS:
            if local not in BUILTIN:
                raise Fail('unsupported type xs:' + local)
            return BUILTIN[local]
        key = ('type', namespace, local)
        if key in self.types:
            return self.types[key]
        if ('complexType', namespace, local) in self.definitions:
            definition, schema = self.find('complexType', namespace, local)
            return self.complex_type(key, definition, schema, '%s__%s' % (self.cprefix(namespace), local))
        definition, schema = self.find('simpleType', namespace, local)
        return self.simple_type(key, definition, '%s__%s' % (self.cprefix(namespace), local))

    def simple_type(self, key, node, cname):
        restriction = node.find(xs('restriction'))
        if restriction is None:
            return STRING  # lists and unions
        values = [e.get('value') for e in restriction.findall(xs('enumeration'))]
        if restriction.get('base'):
            base = self.type_named(restriction, restriction.get('base'))
        else:
            base = self.simple_type(None, restriction.find(xs('simpleType')), cname)
        if not values or base is not STRING:
            if key:
                self.types[key] = base
            return base
        qname = restriction.get('base', '').endswith(':QName')
        enum = Type('enum', cname, qname=qname)
        enum.values = [v.rpartition(':')[2] for v in values]
        self.enums.append(enum)
        if key:
            self.types[key] = enum
        return enum

    def complex_type(self, key, node, schema, cname):
        simple = self.simple_content(node)
        if simple is not None:
            if key:
                self.types[key] = simple
            return simple
        struct = Type('struct', cname)
        if key:
            self.types[key] = struct
        self.structs.append(struct)
        builder = StructBuilder(self, struct)
        builder.content(node, schema, 1, False)
        builder.finish()
        return struct

    def simple_content(self, node):
        """The simple type of a text with no attributes but open ones: such an element is read as a plain text."""
        content = node.find(xs('simpleContent'))
        if content is None:
            return None
        derivation = StructBuilder.derived(content)
        if derivation.findall(xs('attribute')) or derivation.findall(xs('attributeGroup')):
            return None
        base = self.type_named(derivation, derivation.get('base'))
        return base if base.category in ('string', 'numeric', 'enum') else None

    # Texts that the schema accepts, for the filled requests of scripts/check-schemas.

    SAMPLES = {'duration': 'PT1S', 'dateTime': '2020-01-01T00:00:00Z', 'anyURI': 'http://www.example.com/a',
               'QName': 'tt:a', 'language': 'en',
               'base64Binary': 'AAAA', 'hexBinary': '00', 'date': '2020-01-01', 'time': '00:00:00', 'ID': 'a1'}

    def sample(self, node, qname, type=None):
        if type is LITERAL or qname is None:
            return ''
        namespace, local = self.resolve(node, qname)
        if namespace == XS:
            return self.SAMPLES.get(local, 'a')
        if ('simpleType', namespace, local) not in self.definitions:
            if ('complexType', namespace, local) in self.definitions:
                definition, _ = self.find('complexType', namespace, local)
                content = definition.find(xs('simpleContent'))
                if content is not None:
                    derived = StructBuilder.derived(content)
                    return self.sample(derived, derived.get('base'))
            return 'a'
        definition, _ = self.find('simpleType', namespace, local)
        return self.simple_sample(definition)

    def simple_sample(self, node):
        restriction = node.find(xs('restriction'))
        if restriction is not None:
            values = restriction.findall(xs('enumeration'))
            if values:
                return values[0].get('value')
            if restriction.get('base'):
                base = self.sample(restriction, restriction.get('base'))
            else:
                base = self.simple_sample(restriction.find(xs('simpleType')))
            hex = base == '00'
            for facet in ('length', 'minLength'):
                if restriction.find(xs(facet)) is not None:
                    count = int(restriction.find(xs(facet)).get('value'))
                    return '00' * count if hex else (base * count)[:count] if base else 'a' * count
            if restriction.find(xs('pattern')) is not None and len(base) < 8:
                return 'a' * 8
            return base
        items = node.find(xs('list'))
        if items is not None:
            if items.get('itemType'):
                return self.sample(items, items.get('itemType'))
            return self.simple_sample(items.find(xs('simpleType')))
        union = node.find(xs('union'))
        if union is not None:
            if union.get('memberTypes'):
                return self.sample(union, union.get('memberTypes').split()[0])
            return self.simple_sample(union.find(xs('simpleType')))
        return 'a'

    def sample_of_element(self, qname, node):
        namespace, local = self.resolve(node, qname)
        element, _ = self.find('element', namespace, local)
        return self.sample_of_declaration(element)

    def sample_of_declaration(self, node, type=None):
        if node.get('type'):
            return self.sample(node, node.get('type'), type)
        inner = node.find(xs('simpleType'))
        return self.simple_sample(inner) if inner is not None else 'a'

    # Elements and attributes.

    def element_type(self, node, schema, owner):
        """The type of an element declaration: named, anonymous, or any content."""
        if node.get('type'):
            return self.type_named(node, node.get('type'))
        inner = node.find(xs('complexType'))
        if inner is not None:
            key = ('anonymous', owner)
            if key not in self.types:
                self.types[key] = self.complex_type(None, inner, schema, owner)
            return self.types[key]
        inner = node.find(xs('simpleType'))
        if inner is not None:
            return self.simple_type(None, inner, owner)
        return LITERAL

    def global_element(self, namespace, local):
        node, schema = self.find('element', namespace, local)
        return node, schema, self.element_type(node, schema, '_%s__%s' % (self.cprefix(namespace), local))


class StructBuilder:
    def __init__(self, schemas, struct):
        self.schemas, self.struct = schemas, struct
        self.attributes, self.elements, self.text, self.text_sample = [], [], None, 'a'
        self.any, self.any_attribute, self.any_required = None, False, False
        self.fields = set()
        self.choice = 0

    def field(self, text):
        name = identifier(text)
        while name in self.fields:
            name += '_'
        self.fields.add(name)
        return name

    def content(self, node, schema, min_factor, max_many):
        for child in node:
            if not isinstance(child.tag, str):
                continue
            tag = etree.QName(child).localname
            if tag in ('sequence', 'choice', 'all'):
                many = max_many or child.get('maxOccurs', '1') != '1'
                least = 0 if tag == 'choice' or child.get('minOccurs') == '0' else min_factor
                self.particles(child, schema, least, many, tag == 'choice')
            elif tag == 'complexContent':
                self.derivation(self.derived(child), schema)
            elif tag == 'simpleContent':
                self.simple(self.derived(child), schema)
            elif tag in ('attribute', 'attributeGroup', 'anyAttribute'):
                self.attribute_like(child, schema)

    @staticmethod
    def derived(node):
        return next(c for c in node if isinstance(c.tag, str) and etree.QName(c).localname in ('extension',
                                                                                              'restriction'))

    def particles(self, node, schema, least, many, choice):
        outer = self.choice
        if choice:
            StructBuilder.groups += 1
            self.choice = StructBuilder.groups
        try:
            self.particles_in(node, schema, least, many, choice)
        finally:
            self.choice = outer

    groups = 0

    def particles_in(self, node, schema, least, many, choice):
        for child in node:
            if not isinstance(child.tag, str):
                continue
            tag = etree.QName(child).localname
            if tag == 'element':
                self.element(child, schema, least, many)
            elif tag == 'any':
                self.any = 'seq' if many or child.get('maxOccurs', '1') != '1' or self.any else 'single'
                self.any_required = bool(least) and child.get('minOccurs', '1') != '0'
            elif tag in ('sequence', 'choice'):
                inner_least = 0 if choice or tag == 'choice' or child.get('minOccurs') == '0' else least
                self.particles(child, schema, inner_least, many or child.get('maxOccurs', '1') != '1',
                               tag == 'choice')

    def derivation(self, node, schema):
        base = node.get('base')
        namespace, local = Schemas.resolve(node, base)
        if etree.QName(node).localname == 'extension' and namespace != XS:
            base_node, base_schema = self.schemas.find('complexType', namespace, local)
            self.content(base_node, base_schema, 1, False)
        self.content(node, schema, 1, False)

    def simple(self, node, schema):
        namespace, local = Schemas.resolve(node, node.get('base'))
        if namespace != XS and ('complexType', namespace, local) in self.schemas.definitions:
            base_node, base_schema = self.schemas.find('complexType', namespace, local)
            self.content(base_node, base_schema, 1, False)
        else:
            self.text = self.schemas.type_named(node, node.get('base'))
            self.text_sample = self.schemas.sample(node, node.get('base'), self.text)
        for child in node:
            if isinstance(child.tag, str) and etree.QName(child).localname in ('attribute', 'attributeGroup',
                                                                              'anyAttribute'):
                self.attribute_like(child, schema)

    def attribute_like(self, node, schema):
        tag = etree.QName(node).localname
        if tag == 'anyAttribute':
            self.any_attribute = True
        elif tag == 'attributeGroup':
            namespace, local = Schemas.resolve(node, node.get('ref'))
            group, group_schema = self.schemas.find('attributeGroup', namespace, local)
            for child in group:
                if isinstance(child.tag, str) and etree.QName(child).localname in ('attribute', 'attributeGroup',
                                                                                  'anyAttribute'):
                    self.attribute_like(child, group_schema)
        else:
            self.attribute(node, schema)

    def attribute(self, node, schema):
        if node.get('use') == 'prohibited':
            return
        required = node.get('use') == 'required'
        declaration = node
        if node.get('ref'):
            namespace, local = Schemas.resolve(node, node.get('ref'))
            name = '%s:%s' % (Schemas.prefix(namespace), local)
            if namespace == 'http://www.w3.org/XML/1998/namespace':
                type = STRING
            else:
                declaration, _ = self.schemas.find('attribute', namespace, local)
                type = self.attribute_type(declaration)
        else:
            local = node.get('name')
            qualified = node.get('form', schema.get('attributeFormDefault')) == 'qualified'
            name = '%s:%s' % (Schemas.prefix(schema.get('targetNamespace')), local) if qualified else local
            type = self.attribute_type(node)
        if any(a.name == name for a in self.attributes):
            return
        sample = self.schemas.sample_of_declaration(declaration, type)
        if type is STRING:
            member = Member(name, self.field(local), STRING, KIND['string'], int(required), FORM_ATTRIBUTE)
        elif required:
            member = Member(name, self.field(local), type, KIND[type.kind if type.category == 'numeric' else 'enum'],
                            1, FORM_ATTRIBUTE)
        else:
            pointee = KIND[type.kind if type.category == 'numeric' else 'enum']
            member = Member(name, self.field(local), type, KIND['pointer'], 0, pointee)
        member.required, member.sample = required, sample
        self.attributes.append(member)

    def attribute_type(self, node):
        if node.get('type'):
            type = self.schemas.type_named(node, node.get('type'))
        elif node.find(xs('simpleType')) is not None:
            type = self.schemas.simple_type(None, node.find(xs('simpleType')), self.struct.cname + '_' +
                                            node.get('name'))
        else:
            type = STRING
        return type if type.category in ('numeric', 'enum') else STRING

    def element(self, node, schema, least, many):
        many = many or node.get('maxOccurs', '1') != '1'
        required = least and node.get('minOccurs', '1') != '0'
        if node.get('ref'):
            namespace, local = Schemas.resolve(node, node.get('ref'))
            _, _, type = self.schemas.global_element(namespace, local)
            name = '%s:%s' % (Schemas.prefix(namespace), local)
        else:
            local = node.get('name')
            qualified = node.get('form', schema.get('elementFormDefault')) == 'qualified'
            namespace = schema.get('targetNamespace')
            name = '%s:%s' % (Schemas.prefix(namespace), local) if qualified else local
            type = self.schemas.element_type(node, schema, '%s_%s' % (self.struct.cname, local))
        if any(m.name == name for m in self.elements):
            return
        before = len(self.elements)
        self.element_member(node, name, local, type, many, required)
        if len(self.elements) > before:
            member = self.elements[-1]
            member.required = bool(required)
            member.choice = self.choice
            if node.get('ref'):
                member.sample = self.schemas.sample_of_element(node.get('ref'), node)
            elif node.find(xs('simpleType')) is not None:
                member.sample = self.schemas.simple_sample(node.find(xs('simpleType')))
            else:
                member.sample = self.schemas.sample(node, node.get('type'), type)

    def element_member(self, node, name, local, type, many, required):
        field = self.field(local)
        if type is LITERAL:
            kind = KIND['seq-string'] if many else KIND['string']
            self.elements.append(Member(name, field, STRING, kind, int(required), FORM_ANY))
        elif many:
            kind = {'struct': 'seq-struct', 'string': 'seq-string', 'enum': 'seq-enum', 'numeric': 'seq-int',
                    'hex': 'seq-struct'}[type.category]
            if type.category == 'numeric' and type.kind != 'int':
                kind = 'seq-struct'  # an array of fixed-size values, read item by item alike
            least = int(node.get('minOccurs', '1')) if required else 0
            self.elements.append(Member(name, field, type, KIND[kind], least))
        elif type.category == 'struct':
            self.elements.append(Member(name, field, type, KIND['pointer'], 0))
        elif type.category == 'string':
            self.elements.append(Member(name, field, STRING, KIND['string'], int(required)))
        elif required:
            kind = KIND['hex'] if type.category == 'hex' else KIND[type.kind if type.category == 'numeric' else 'enum']
            self.elements.append(Member(name, field, type, kind, 1))
        else:
            self.elements.append(Member(name, field, type, KIND['pointer'], 0))

    def finish(self):
        members = list(self.attributes)
        if self.any_attribute:
            members.append(Member('-anyAttribute', self.field('__anyAttribute'), STRING, KIND['string'], 0,
                                  FORM_ATTRIBUTE))
        if self.text is not None:
            kind = KIND['string'] if self.text.category == 'string' else KIND[
                self.text.kind if self.text.category == 'numeric' else 'enum']
            members.append(Member('', self.field('__item'), self.text, kind, 0, FORM_TEXT))
            members[-1].required, members[-1].sample = True, self.text_sample
        members += self.elements
        if self.any == 'seq':
            members.append(Member('-any', self.field('__any'), STRING, KIND['seq-string'], 0, FORM_ANY))
        elif self.any == 'single':
            members.append(Member('-any', self.field('__any'), STRING, KIND['string'], 0, FORM_ELEMENT))
            members[-1].required = self.any_required
        self.struct.members = members


class Operation:
    def __init__(self, index, registered, written, request, response):
        self.index, self.registered, self.written = index, registered, written
        self.request, self.response = request, response
        self.wrapper = None


def build(schemas):
    operations = []
    for index, entry in enumerate(OPERATIONS):
        registered, written = entry if isinstance(entry, tuple) else (entry, entry)
        prefix, local = written.split(':')
        _, _, request = schemas.global_element(URI[prefix], local)
        response = None
        if prefix not in ONE_WAY:
            _, _, response = schemas.global_element(URI[prefix], local + 'Response')
        if request is LITERAL or (response is LITERAL) or request.category != 'struct':
            raise Fail('operation %s has no structure' % written)
        operation = Operation(index, registered, written, request, response)
        wrapper = Type('struct', '__' + registered.replace(':', '__'), wrapper=True)
        field = identifier(written.replace(':', '__'))
        if prefix in ONE_WAY:
            wrapper.members = [Member(written, field, request, KIND['struct'], 0)]
        else:
            wrapper.members = [Member(written, field, request, KIND['pointer'], 0)]
        operation.wrapper = wrapper
        schemas.structs.append(wrapper)
        operations.append(operation)
    named = []
    for constant, element in NAMED_ELEMENTS:
        prefix, local = element.split(':')
        _, _, type = schemas.global_element(URI[prefix], local)
        named.append((constant, type))
    for constant, qname in NAMED_TYPES:
        prefix, local = qname.split(':')
        named.append((constant, schemas.types[('type', URI[prefix], local)]))
    return operations, named


def number_rows(schemas):
    rows = list(NUMERIC.values()) + [BOOLEAN] + schemas.enums + schemas.structs + [HEX, STRING]
    for row, type in enumerate(rows):
        type.row = row
    member_row = 0
    for struct in schemas.structs:
        for member in struct.members:
            member.row = member_row
            member_row += 1
    return rows, member_row


def assign_files(schemas):
    used = set()
    for struct in schemas.structs:
        if getattr(struct, 'wrapper', False):
            continue
        base = hyphenated(struct.cname.lstrip('_').replace('__', '-'))
        if struct.cname.startswith('_'):
            base = 'element-' + base
        name = base
        counter = 2
        while name in used:
            name = '%s-%d' % (base, counter)
            counter += 1
        used.add(name)
        struct.file = name + '.h'


def member_decl(member):
    type = member.type
    if member.form == FORM_TEXT:
        return ['%s %s;' % (type.cname, member.field)]
    if member.sequence:
        item = type.cname
        return ['alignas(void*) int %s;' % count_field(member), '%s* %s;' % (item, member.field)]
    if member.kind == KIND['pointer']:
        return ['%s* %s;' % (type.cname, member.field)]
    return ['%s %s;' % (type.cname, member.field)]


def count_field(member):
    field = member.field
    return '__size%s' % field.lstrip('_').capitalize() if field.startswith('__') else '__size' + field


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, 'w') as f:
        f.write(text)


INCLUDE = 'onvif/binding/generated/'


def struct_header(struct):
    needs, forward = set(), set()
    for member in struct.members:
        if member.type.category == 'struct':
            (needs if member.kind == KIND['struct'] else forward).add(member.type)
    lines = [GENERATED_LINE, '#pragma once', '', '#include <cstdint>', '', '#include "%senums.h"' % INCLUDE]
    lines += ['#include "%stypes/%s"' % (INCLUDE, t.file) for t in sorted(needs, key=lambda t: t.file)]
    lines += ['', 'namespace ONVIF {', '']
    lines += ['struct %s;' % t.cname for t in sorted(forward - needs - {struct}, key=lambda t: t.cname)]
    if forward - needs - {struct}:
        lines.append('')
    lines += struct_definition(struct)
    lines += ['', '} // namespace ONVIF', '']
    return '\n'.join(lines)


def struct_definition(struct):
    lines = ['struct %s {' % struct.cname]
    for member in struct.members:
        for decl in member_decl(member):
            lines.append('    ' + decl)
    lines.append('};')
    return lines


def reachable(start):
    seen, stack = [], [start]
    while stack:
        type = stack.pop()
        if type in seen or type is None or type.category != 'struct':
            continue
        seen.append(type)
        stack += [m.type for m in type.members]
    return seen


def operation_header(operation):
    types = [t for t in reachable(operation.request) + reachable(operation.response) if t.file]
    files = sorted(set(t.file for t in types))
    lines = [GENERATED_LINE, '#pragma once', '', '#include <cstdint>', '']
    lines += ['#include "%stypes/%s"' % (INCLUDE, f) for f in files]
    lines += ['', 'namespace ONVIF {', '']
    lines += struct_definition(operation.wrapper)
    lines += ['', 'namespace Operation {',
              'inline constexpr std::uint32_t %s = %d;' % (operation.wrapper.cname[2:], operation.index),
              '} // namespace Operation', '', '} // namespace ONVIF', '']
    return '\n'.join(lines)


def records_header(type):
    files = sorted(set(t.file for t in reachable(type) if t.file))
    lines = [GENERATED_LINE, '#pragma once', '']
    return '\n'.join(lines + ['#include "%stypes/%s"' % (INCLUDE, f) for f in files] + [''])


def operation_file(operation):
    prefix, local = operation.registered.split(':')
    return '%s-%s.h' % (prefix, hyphenated(local))


def enums_header(schemas):
    lines = [GENERATED_LINE, '#pragma once', '', '#include <cstdint>', '', 'namespace ONVIF {', '',
             'struct xsd__hexBinary {', '    unsigned char* __ptr;', '    int __size;', '};', '']
    for enum in [BOOLEAN] + schemas.enums:
        names, used = [], set()
        for value in enum.values:
            name = identifier(value)
            while name in used:
                name += '_'
            used.add(name)
            names.append(name)
        lines.append('enum class %s : std::int32_t { %s };' % (enum.cname, ', '.join(names)))
    lines += ['', '} // namespace ONVIF', '']
    return '\n'.join(lines)


def c_string(text):
    return '"%s"' % text.replace('\\', '\\\\').replace('"', '\\"')


def rows_header(schemas, rows, member_count, operations, named):
    most = max(sum(1 for m in s.members if m.form <= 0) for s in schemas.structs)
    lines = [GENERATED_LINE, '#pragma once', '', '#include <cstdint>', '', 'namespace ONVIF::TableBinding {', '',
             'inline constexpr int kOperationCount = %d;' % len(operations),
             'inline constexpr int kTypeCount = %d;' % len(rows),
             'inline constexpr int kMemberCount = %d;' % member_count,
             'inline constexpr int kEnumCount = %d;' % (1 + len(schemas.enums)),
             'inline constexpr int kNamespaceCount = %d;' % len(NAMESPACES),
             'inline constexpr int kMostElementMembers = %d;' % most, '',
             '// Type rows that callers name.', 'namespace Row {',
             'inline constexpr int String = %d;' % STRING.row]
    lines += ['inline constexpr int %s = %d;' % (constant, type.row) for constant, type in named]
    lines += ['} // namespace Row', '', '} // namespace ONVIF::TableBinding', '']
    return '\n'.join(lines)


def tables_source(schemas, rows, operations, enum_index):
    lines = [GENERATED_LINE, '', '#include <cstddef>', '', '#include "onvif/binding/tables.h"']
    lines += ['#include "%stypes/%s"' % (INCLUDE, s.file) for s in sorted(schemas.structs, key=lambda s: s.file or '')
              if s.file]
    lines += ['#include "%soperations/%s"' % (INCLUDE, operation_file(o)) for o in operations]
    lines += ['', 'namespace ONVIF::TableBinding {', '', 'namespace {', '']
    # Sequences keep their count just before the array.
    for struct in schemas.structs:
        for member in struct.members:
            if member.sequence:
                lines.append('static_assert(offsetof(%s, %s) == offsetof(%s, %s) + sizeof(void*));' % (
                    struct.cname, member.field, struct.cname, count_field(member)))
    for enum in [BOOLEAN] + schemas.enums:
        lines.append('constexpr EnumName k%s[] = {%s{0, nullptr}};' % (enum.cname, ''.join(
            '{%d, %s}, ' % (code, c_string(value)) for code, value in enumerate(enum.values))))
    lines += ['', '} // namespace', '', 'const Operation OperationTable[kOperationCount] = {']
    for o in operations:
        response = o.written + 'Response' if o.response else ''
        lines.append('    {%s, %s, %d, %d},' % (c_string(o.registered), c_string(response), o.wrapper.row,
                                                 o.response.row if o.response else -1))
    lines += ['};', '', 'const Member MemberTable[kMemberCount] = {']
    for struct in schemas.structs:
        for i, m in enumerate(struct.members):
            nxt = struct.members[i + 1].row if i + 1 < len(struct.members) else -1
            lines.append('    {%s, %d, offsetof(%s, %s), %d, 1, %d, %d, %d},' % (
                c_string(m.name), m.type.row, struct.cname, m.field, m.min, m.form, m.kind, nxt))
    lines += ['};', '', 'const TypeRow TypeTable[kTypeCount] = {']
    for t in rows:
        if t.category == 'numeric':
            lines.append('    {sizeof(%s), %d, TypeKind::Numeric, Primitive::%s, %d},' % (
                t.cname, t.row + 1, t.primitive, t.row + 1 + len(rows)))
        elif t.category == 'string':
            lines.append('    {sizeof(const char*), %d, TypeKind::String, Primitive::String, %d},' % (
                t.row + 1, t.row + 1 + len(rows)))
        elif t.category == 'enum':
            lines.append('    {sizeof(%s), %d, TypeKind::Enum, %d, %d},' % (t.cname, t.row + 1, enum_index[t],
                                                                         t.row + 1 + len(rows)))
        elif t.category == 'hex':
            lines.append('    {sizeof(xsd__hexBinary), %d, TypeKind::HexBinary, -1, %d},' % (
                t.row + 1, t.row + 1 + len(rows)))
        else:
            kind = 'Wrapper' if getattr(t, 'wrapper', False) else 'Struct'
            first = t.members[0].row if t.members else -2
            lines.append('    {sizeof(%s), %d, TypeKind::%s, %d, %d},' % (t.cname, t.row + 1, kind, first,
                                                                          t.row + 1 + len(rows)))
    lines += ['};', '', 'const EnumName* const EnumTable[kEnumCount + 1] = {']
    lines += ['    k%s,' % e.cname for e in [BOOLEAN] + schemas.enums]
    lines += ['    nullptr,', '};', '']
    rows_of = lambda names: ['    {%s, %s, nullptr, nullptr},' % (c_string(p), c_string(u)) for p, u in names]
    lines += ['const Namespace NamespaceTable[kNamespaceCount + 1] = {'] + rows_of(NAMESPACES)
    lines += ['    {nullptr, nullptr, nullptr, nullptr},', '};', '']
    discovery = [(p, u) for p, u in NAMESPACES if p in ('SOAP-ENV', 'SOAP-ENC', 'xsi', 'wsa', 'd')]
    lines += ['const Namespace DiscoveryNamespaces[%d] = {' % (len(discovery) + 1)] + rows_of(discovery)
    lines += ['    {nullptr, nullptr, nullptr, nullptr},', '};', '', '} // namespace ONVIF::TableBinding', '']
    lines += ['// The runtime finds its default table by this name.', 'struct Namespace namespaces[] = {']
    lines += rows_of(NAMESPACES) + ['    {nullptr, nullptr, nullptr, nullptr},', '};', '']
    return '\n'.join(lines)


def main():
    if len(sys.argv) not in (3, 5) or not os.path.isdir(sys.argv[1]) or (len(sys.argv) == 5 and
                                                                           sys.argv[3] != '--samples'):
        print('usage: bindgen.py SCHEMAS OUT [--samples FILE]', file=sys.stderr)
        return 2
    source, out = sys.argv[1:3]
    schemas = Schemas()
    paths = []
    for folder, _, files in os.walk(source):
        paths += [os.path.join(folder, f) for f in files if f.endswith(('.xsd', '.wsdl'))]
    for path in sorted(paths):
        schemas.load(path)
    schemas.load(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'messages.xml'), replace=True)
    try:
        operations, named = build(schemas)
    except Fail as error:
        print('bindgen: %s' % error, file=sys.stderr)
        return 1
    rows, member_count = number_rows(schemas)
    assign_files(schemas)
    enum_index = dict((e, i) for i, e in enumerate([BOOLEAN] + schemas.enums))

    expected = set()

    def emit(relative, text):
        expected.add(relative)
        write_if_changed(os.path.join(out, relative), text)

    if len(sys.argv) == 5:
        with open(sys.argv[4], 'w') as f:
            for struct in schemas.structs:
                for m in struct.members:
                    f.write('%d\t%d\t%d\t%s\n' % (m.row, int(m.required), m.choice, m.sample.replace('\n', ' ')))
        return 0
    emit('enums.h', enums_header(schemas))
    emit('rows.h', rows_header(schemas, rows, member_count, operations, named))
    emit('tables.cpp', tables_source(schemas, rows, operations, enum_index))
    for struct in schemas.structs:
        if struct.file:
            emit('types/' + struct.file, struct_header(struct))
    for operation in operations:
        emit('operations/' + operation_file(operation), operation_header(operation))
    for constant, type in named:
        if constant in ('Header', 'Fault'):
            emit('soap-%s.h' % constant.lower(), records_header(type))
    for folder, _, files in os.walk(out):
        for f in files:
            relative = os.path.relpath(os.path.join(folder, f), out)
            if relative not in expected:
                os.remove(os.path.join(folder, f))
    return 0


if __name__ == '__main__':
    sys.exit(main())
