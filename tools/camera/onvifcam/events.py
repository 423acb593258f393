"""The event service: pull-point subscriptions that hold numbered events and the camera's own state changes."""

import datetime
import itertools
import re
import threading
import time

from lxml import etree

from .xml import E, Fault, NS, find_text, qname

CONCRETE_SET = 'http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet'
PULL_POINT = '/onvif/pullpoint'


def utc(offset=0.0):
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=offset)
    return moment.strftime('%Y-%m-%dT%H:%M:%S.') + '%03dZ' % (moment.microsecond // 1000)


def seconds(duration):
    """Seconds of an xsd:duration of the form PnDTnHnMnS; None when it is not one."""
    match = re.fullmatch(r'P(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+(?:\.\d+)?)S)?)?', duration or '')
    if not match or duration in ('P', 'PT'):
        return None
    days, hours, minutes, secs = match.groups()
    return int(days or 0) * 86400 + int(hours or 0) * 3600 + int(minutes or 0) * 60 + float(secs or 0)


class Subscription:
    def __init__(self, number, lifetime):
        self.number = number
        self.messages = []
        self.lifetime = lifetime
        self.expires = time.monotonic() + lifetime


class Hub:
    """Every subscription's waiting messages, behind one condition."""

    def __init__(self, settings):
        self.settings = settings
        self.condition = threading.Condition()
        self.subscriptions = {}
        self.numbers = itertools.count(17)
        self.event_numbers = itertools.count(1)
        if settings.get('period'):
            threading.Thread(target=self.raise_numbered, args=(settings['period'],), daemon=True).start()

    def raise_numbered(self, period):
        while True:
            time.sleep(period)
            with self.condition:
                for subscription in self.subscriptions.values():
                    subscription.messages.append(self.numbered())
                self.condition.notify_all()

    def subscribe(self, lifetime):
        with self.condition:
            subscription = Subscription(next(self.numbers), lifetime)
            self.subscriptions[subscription.number] = subscription
            for _ in range(self.settings['count']):
                subscription.messages.append(self.numbered())
            return subscription

    def numbered(self):
        return ('tns1:Device/Trigger/DigitalInput', ('InputToken', 'input1'),
                [('LogicalState', 'true'), ('Number', str(next(self.event_numbers)))])

    def publish(self, topic, source, data):
        with self.condition:
            for subscription in self.subscriptions.values():
                subscription.messages.append((topic, source, [data]))
            self.condition.notify_all()

    def pull(self, number, wait, limit):
        deadline = time.monotonic() + wait
        with self.condition:
            subscription = self.subscriptions.get(number)
            if subscription is None or subscription.expires < time.monotonic():
                raise Fault('Sender', 'ter:InvalidArgVal', reason='Unknown subscription')
            while not subscription.messages and time.monotonic() < deadline:
                self.condition.wait(deadline - time.monotonic())
            taken, subscription.messages = subscription.messages[:limit], subscription.messages[limit:]
            subscription.expires = time.monotonic() + subscription.lifetime
            return taken


def message_element(topic, source, data):
    items = lambda pairs: [E('tt:SimpleItem', Name=name, Value=value) for name, value in pairs]
    return E('wsnt:NotificationMessage', E('wsnt:Topic', topic, Dialect=CONCRETE_SET),
             E('wsnt:Message', E('tt:Message', E('tt:Source', items([source])), E('tt:Data', items(data)),
                                 UtcTime=utc(), PropertyOperation='Changed')))


NESTING_NAMESPACE = 'urn:camera:reference'


def reference_parameters(settings, number):
    """The ReferenceParameters that name a subscription, with the id's namespace declared where the shape says."""
    namespace, shape = settings['subscriptionIdNamespace'], settings['subscriptionIdShape']
    name = '{%s}SubscriptionId' % namespace
    if shape == 'ancestor':
        parameters = etree.Element(qname('wsa5:ReferenceParameters'), nsmap={'wsa5': NS['wsa5'], 'ev': namespace})
        identifier = etree.SubElement(parameters, name)
    elif shape == 'default':
        parameters = E('wsa5:ReferenceParameters')
        identifier = etree.SubElement(parameters, name, nsmap={None: namespace})
    elif shape == 'nested':
        parameters = E('wsa5:ReferenceParameters')
        holder = etree.SubElement(parameters, '{%s}Ref' % NESTING_NAMESPACE, nsmap={'a': NESTING_NAMESPACE,
                                                                                   'q': namespace})
        identifier = etree.SubElement(holder, name)
    else:
        parameters = E('wsa5:ReferenceParameters')
        identifier = etree.SubElement(parameters, name, nsmap={'ev': namespace})
    identifier.text = str(number)
    return parameters


def create_pull_point(camera, request, call):
    lifetime = seconds(find_text(request, 'tev:InitialTerminationTime')) or 60
    subscription = camera.events.subscribe(lifetime)
    settings = camera.scenario['events']
    if settings['subscriptionId']:
        address = camera.xaddr('events', path=PULL_POINT)
        parameter = reference_parameters(settings, subscription.number)
    else:
        address = camera.xaddr('events', path='%s/%d' % (PULL_POINT, subscription.number))
        parameter = None
    return E('tev:CreatePullPointSubscriptionResponse',
             E('tev:SubscriptionReference', E('wsa5:Address', address), parameter),
             E('wsnt:CurrentTime', utc()), E('wsnt:TerminationTime', utc(lifetime)))


def pull_messages(camera, request, call):
    """Pulls are answered at the pull point only. A subscription named by a reference parameter is known by the
    header element of that very name and namespace; one without is known by the pull point's path."""
    settings = camera.scenario['events']
    if not call.path.startswith(PULL_POINT):
        raise Fault('Receiver', 'ter:ActionNotSupported', reason='PullMessages is served at the pull point')
    if settings['subscriptionId']:
        echoed = call.header_ids.get(settings['subscriptionIdNamespace'])
        number = echoed
    else:
        number = call.path.rsplit('/', 1)[-1]
    if number is None or not number.isdigit():
        raise Fault('Sender', 'ter:InvalidArgVal', reason='Unknown subscription')
    timeout = seconds(find_text(request, 'tev:Timeout'))
    try:
        limit = int(find_text(request, 'tev:MessageLimit', ''))
    except ValueError:
        limit = None
    if timeout is None or limit is None or limit < 1:
        raise Fault('Sender', 'ter:InvalidArgVal', reason='Timeout and MessageLimit are required')
    wait = min(timeout, settings['pullWait']) if settings['pullWait'] is not None else timeout
    messages = camera.events.pull(int(number), wait, limit)
    return E('tev:PullMessagesResponse', E('tev:CurrentTime', utc()), E('tev:TerminationTime', utc(60)),
             [message_element(*message) for message in messages])


def event_properties(camera, request, call):
    topics = E('wstop:TopicSet', E('tns1:Device', E('tns1:Trigger', E('tns1:Relay'), E('tns1:DigitalInput'))))
    for element in topics.iter():
        if element.tag != qname('wstop:TopicSet') and not len(element):
            element.set('{%s}topic' % NS['wstop'], 'true')
    return E('tev:GetEventPropertiesResponse',
             E('tev:TopicNamespaceLocation', 'http://www.onvif.org/onvif/ver10/topics/topicns.xml'),
             E('wsnt:FixedTopicSet', True), topics,
             E('wsnt:TopicExpressionDialect', CONCRETE_SET),
             E('tev:MessageContentFilterDialect', 'http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter'),
             E('tev:MessageContentSchemaLocation', 'http://www.onvif.org/onvif/ver10/schema/onvif.xsd'))


OPERATIONS = {
    'GetEventProperties': event_properties,
    'CreatePullPointSubscription': create_pull_point,
    'PullMessages': pull_messages,
}
