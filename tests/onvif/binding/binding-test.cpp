/*
 * Feeds hand-written SOAP 1.2 envelopes to a SoapContext and compares the records it fills in,
 * then writes records out and searches the resulting text. Reading takes two steps in a fixed
 * order: BeginEnvelope accepts the text, then ReadResponse, ReadFault or ReadMessage turns the
 * body into a record. Writing is one call of WriteEnvelope, with an optional header and a wrapper
 * record for the operation. Each test keeps its context alive while it looks at the record read
 * from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "onvif/binding/generated/operations/d-probe-match-op.h"
#include "onvif/binding/generated/operations/d-probe-op.h"
#include "onvif/binding/generated/operations/tds-get-capabilities.h"
#include "onvif/binding/generated/operations/tds-set-relay-output-settings.h"
#include "onvif/binding/generated/operations/tptz-get-presets.h"
#include "onvif/binding/generated/operations/trt-get-profiles.h"
#include "onvif/binding/generated/operations/trt-get-stream-uri.h"
#include "onvif/binding/generated/soap-fault.h"
#include "onvif/binding/generated/soap-header.h"
#include "onvif/binding/soap-context.h"

namespace ONVIF {
namespace {

// An answer as a camera writes it: its own prefixes, and the namespaces declared where it likes.
std::string Envelope(const std::string& body, const std::string& header = "")
{
    // The prefixes env, sch and med differ from those the writer uses (SOAP-ENV, tt, trt), so
    // elements have to be matched by namespace and not by prefix. The header goes in as it stands,
    // so it has to be a whole element; the empty default leaves it out.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:sch=\"http://www.onvif.org/ver10/schema\" xmlns:med=\"http://www.onvif.org/ver10/media/wsdl\">" +
           header + "<env:Body>" + body + "</env:Body></env:Envelope>";
}

// T has to be the response record of the operation: the cast checks nothing, and a wrong pair
// would read one record's memory as another's. The result is null when the body is refused, so
// callers test it before use.
template <class T>
const T* Response(SoapContext& context, const std::string& envelope, std::uint32_t operation)
{
    // An EXPECT, because gtest's ASSERT macros can't stand in a function that returns a value.
    EXPECT_EQ(context.BeginEnvelope(envelope), SOAP_OK);
    return static_cast<const T*>(context.ReadResponse(operation));
}

// Vendor elements stand where a reader might trip: before the first known child, between known
// children with a child of their own, and between two profiles. Some values test the spelling:
// spaces and a prefix around H264, 1e0 for a radius, an empty Name.
const std::string kProfiles = Envelope(R"(<med:GetProfilesResponse>
  <med:Profiles token="first" fixed="true">
    <vendor:Note xmlns:vendor="urn:vendor">before the name</vendor:Note>
    <vendor:Empty xmlns:vendor="urn:vendor"/>
    <sch:Name>Main</sch:Name>
    <sch:VideoSourceConfiguration token="vsc">
      <sch:Name>Source</sch:Name><sch:UseCount>2</sch:UseCount>
      <vendor:Tuning xmlns:vendor="urn:vendor"><vendor:Deep>1</vendor:Deep></vendor:Tuning>
      <sch:SourceToken>source-1</sch:SourceToken>
      <sch:Bounds x="0" y="0" width="1920" height="1080"/>
      <sch:Extension>
        <sch:Rotate><sch:Mode>OFF</sch:Mode></sch:Rotate>
        <sch:Extension>
          <x:Unknown xmlns:x="urn:x"/>
          <sch:LensDescription FocalLength="3.5">
            <sch:Offset x="0.25" y="-0.5"/>
            <sch:Projection><sch:Angle>10</sch:Angle><sch:Radius>0.5</sch:Radius></sch:Projection>
            <sch:Projection><sch:Angle>20</sch:Angle><sch:Radius>1e0</sch:Radius>
              <sch:Transmittance>0.75</sch:Transmittance></sch:Projection>
            <sch:XFactor>1.25</sch:XFactor>
          </sch:LensDescription>
        </sch:Extension>
      </sch:Extension>
    </sch:VideoSourceConfiguration>
    <sch:VideoEncoderConfiguration token="vec">
      <sch:Name>H264</sch:Name><sch:UseCount>1</sch:UseCount><sch:Encoding> sch:H264 </sch:Encoding>
      <sch:Resolution><sch:Width>1920</sch:Width><sch:Height>1080</sch:Height></sch:Resolution>
      <sch:Quality>5</sch:Quality><sch:SessionTimeout>PT60S</sch:SessionTimeout>
    </sch:VideoEncoderConfiguration>
  </med:Profiles>
  <vendor:Between xmlns:vendor="urn:vendor"><med:Profiles token="not-this-one"/></vendor:Between>
  <med:Profiles token="second"><sch:Name>Sub</sch:Name></med:Profiles>
  <med:Profiles token="third"><sch:Name/></med:Profiles>
</med:GetProfilesResponse>)");

TEST(Binding, ReadsEveryProfilePastUnknownElements)
{
    SoapContext context;
    const auto* response = Response<_trt__GetProfilesResponse>(context, kProfiles, Operation::trt__GetProfiles);
    ASSERT_NE(response, nullptr) << context.Error();
    // Three, not four: the profile with the token not-this-one sits inside vendor:Between, and
    // skipping an unknown element takes its whole subtree along.
    ASSERT_EQ(response->__sizeProfiles, 3);
    const tt__Profile& first = response->Profiles[0];
    EXPECT_STREQ(first.token, "first");
    ASSERT_NE(first.fixed, nullptr);
    EXPECT_EQ(*first.fixed, xsd__boolean::true_);
    EXPECT_STREQ(first.Name, "Main");
    ASSERT_NE(first.VideoEncoderConfiguration, nullptr);
    // The text has spaces around it and the prefix sch; both are dropped before the name is
    // compared.
    EXPECT_EQ(first.VideoEncoderConfiguration->Encoding, tt__VideoEncoding::H264);
    EXPECT_EQ(first.VideoEncoderConfiguration->Resolution->Width, 1920);
    EXPECT_STREQ(first.VideoEncoderConfiguration->SessionTimeout, "PT60S");
    EXPECT_STREQ(response->Profiles[1].token, "second");
    EXPECT_STREQ(response->Profiles[1].Name, "Sub");
    // An absent optional record stays null instead of becoming an empty one.
    EXPECT_EQ(response->Profiles[1].VideoSourceConfiguration, nullptr);
    EXPECT_STREQ(response->Profiles[2].token, "third");
}

TEST(Binding, ReadsTheLensDescription)
{
    SoapContext context;
    const auto* response = Response<_trt__GetProfilesResponse>(context, kProfiles, Operation::trt__GetProfiles);
    ASSERT_NE(response, nullptr) << context.Error();
    const tt__VideoSourceConfiguration* source = response->Profiles[0].VideoSourceConfiguration;
    ASSERT_NE(source, nullptr);
    // SourceToken follows vendor:Tuning, so it is found only if the skip ends at Tuning's own end
    // tag and not at that of its child Deep.
    EXPECT_STREQ(source->SourceToken, "source-1");
    EXPECT_EQ(source->UseCount, 2);
    ASSERT_NE(source->Bounds, nullptr);
    EXPECT_EQ(source->Bounds->height, 1080);
    ASSERT_NE(source->Extension, nullptr);
    ASSERT_NE(source->Extension->Extension, nullptr);
    const auto* extension = source->Extension->Extension;
    ASSERT_EQ(extension->__sizeLensDescription, 1);
    const tt__LensDescription& lens = extension->LensDescription[0];
    ASSERT_NE(lens.FocalLength, nullptr);
    EXPECT_FLOAT_EQ(*lens.FocalLength, 3.5f);
    ASSERT_NE(lens.Offset, nullptr);
    EXPECT_FLOAT_EQ(*lens.Offset->x, 0.25f);
    EXPECT_FLOAT_EQ(*lens.Offset->y, -0.5f);
    ASSERT_EQ(lens.__sizeProjection, 2);
    EXPECT_FLOAT_EQ(lens.Projection[1].Angle, 20);
    EXPECT_FLOAT_EQ(lens.Projection[1].Radius, 1);
    // Only the second projection carries a Transmittance. An optional number is a pointer, so that
    // absent differs from zero.
    EXPECT_EQ(lens.Projection[0].Transmittance, nullptr);
    EXPECT_FLOAT_EQ(*lens.Projection[1].Transmittance, 0.75f);
    EXPECT_FLOAT_EQ(lens.XFactor, 1.25f);
    // At this level an unknown element is kept, not dropped: x:Unknown lands in __any as XML text
    // with its namespace declaration. The LensDescription beside it is known, goes to its own
    // array and isn't counted here.
    ASSERT_EQ(extension->__sizeAny, 1);
    EXPECT_STREQ(extension->__any[0], "<x:Unknown xmlns:x=\"urn:x\"/>");
}

TEST(Binding, ReadsTheDeviceIoAddressBehindUnknownExtensions)
{
    // ext:Hidden contains a DeviceIO with the right name and namespace but the address "wrong".
    // The reader must skip Hidden as a whole and take the DeviceIO that is a direct child of
    // Extension.
    const std::string answer =
        Envelope(R"(<dev:GetCapabilitiesResponse xmlns:dev="http://www.onvif.org/ver10/device/wsdl">
  <dev:Capabilities>
    <sch:Device><sch:XAddr>http://10.0.0.2/onvif/device_service</sch:XAddr>
      <sch:IO><sch:InputConnectors>2</sch:InputConnectors><sch:RelayOutputs>1</sch:RelayOutputs></sch:IO></sch:Device>
    <sch:Media><sch:XAddr>http://10.0.0.2/onvif/media</sch:XAddr>
      <sch:StreamingCapabilities><sch:RTPMulticast>false</sch:RTPMulticast><sch:RTP_TCP>1</sch:RTP_TCP>
      </sch:StreamingCapabilities></sch:Media>
    <sch:Extension>
      <ext:Hidden xmlns:ext="urn:ext"><sch:DeviceIO><sch:XAddr>wrong</sch:XAddr></sch:DeviceIO></ext:Hidden>
      <ext:Flag xmlns:ext="urn:ext"/>
      <sch:DeviceIO><sch:XAddr>http://10.0.0.2/onvif/deviceio</sch:XAddr><sch:VideoSources>1</sch:VideoSources>
        <sch:VideoOutputs>0</sch:VideoOutputs><sch:AudioSources>1</sch:AudioSources>
        <sch:AudioOutputs>0</sch:AudioOutputs><sch:RelayOutputs>2</sch:RelayOutputs></sch:DeviceIO>
    </sch:Extension>
  </dev:Capabilities>
</dev:GetCapabilitiesResponse>)");
    SoapContext context;
    const auto* response = Response<_tds__GetCapabilitiesResponse>(context, answer, Operation::tds__GetCapabilities);
    ASSERT_NE(response, nullptr) << context.Error();
    ASSERT_NE(response->Capabilities, nullptr);
    const tt__Capabilities& capabilities = *response->Capabilities;
    ASSERT_NE(capabilities.Device, nullptr);
    // Two records have a member RelayOutputs: the device's IO gives 1 and DeviceIO gives 2, so a
    // mix-up would show.
    EXPECT_EQ(*capabilities.Device->IO->RelayOutputs, 1);
    ASSERT_NE(capabilities.Media->StreamingCapabilities->RTP_TCP, nullptr);
    // Both spellings of a boolean are covered: RTP_TCP is sent as 1, RTPMulticast as false.
    EXPECT_EQ(*capabilities.Media->StreamingCapabilities->RTP_TCP, xsd__boolean::true_);
    EXPECT_EQ(*capabilities.Media->StreamingCapabilities->RTPMulticast, xsd__boolean::false_);
    ASSERT_NE(capabilities.Extension, nullptr);
    ASSERT_NE(capabilities.Extension->DeviceIO, nullptr);
    EXPECT_STREQ(capabilities.Extension->DeviceIO->XAddr, "http://10.0.0.2/onvif/deviceio");
    EXPECT_EQ(capabilities.Extension->DeviceIO->RelayOutputs, 2);
}

TEST(Binding, FailsOnAnUnknownEnumerationOrAMissingRequiredMember)
{
    // An enumeration is accepted by name (H264) or by number (2), but an unknown name such as H265
    // fails the read. So do a missing Quality and one that is no number, while an empty
    // SessionTimeout passes. A failure deep in one configuration gives null for the entire
    // response, not a response with a gap.
    const struct {
        const char* body;
        bool read;
    } cases[] = {
        {"<sch:Encoding>H264</sch:Encoding><sch:Quality>1</sch:Quality><sch:SessionTimeout/>", true},
        {"<sch:Encoding>2</sch:Encoding><sch:Quality>1</sch:Quality><sch:SessionTimeout/>", true},
        {"<sch:Encoding>H265</sch:Encoding><sch:Quality>1</sch:Quality><sch:SessionTimeout/>", false},
        {"<sch:Encoding>H264</sch:Encoding><sch:SessionTimeout/>", false},
        {"<sch:Encoding>H264</sch:Encoding><sch:Quality>high</sch:Quality><sch:SessionTimeout/>", false},
    };
    for (const auto& [members, read] : cases) {
        // The text around the case supplies the tokens, names and use count, so only the case's
        // own members decide the outcome.
        const std::string answer = Envelope(std::string("<med:GetProfilesResponse><med:Profiles token=\"p\">"
                                                        "<sch:Name>n</sch:Name><sch:VideoEncoderConfiguration "
                                                        "token=\"v\"><sch:Name>n</sch:Name><sch:UseCount>1</"
                                                        "sch:UseCount>") +
                                            members +
                                            "</sch:VideoEncoderConfiguration></med:Profiles>"
                                            "</med:GetProfilesResponse>");
        SoapContext context;
        EXPECT_EQ(Response<_trt__GetProfilesResponse>(context, answer, Operation::trt__GetProfiles) != nullptr, read)
            << members;
    }
}

TEST(Binding, WritesANonAsciiTokenAndReadsItBackByteForByte)
{
    // The token mixes UTF-8 sequences of two, three and four bytes with characters that are
    // special in XML. The space after each sequence also ends its last hex escape, which would
    // otherwise take in a hex digit that follows.
    const std::string token = "Kamera \xC3\x9C \xE6\x9D\xB1 \xF0\x9F\x93\xB7 <&\">";
    _trt__GetStreamUri request{};
    tt__Transport transport{tt__TransportProtocol::UDP, nullptr};
    tt__StreamSetup setup{};
    setup.Stream = tt__StreamType::RTP_Multicast;
    setup.Transport = &transport;
    request.StreamSetup = &setup;
    request.ProfileToken = token.c_str();
    // The wrapper points to the request, which points to the setup and the token's characters, and
    // the setup to the transport. All of these have to stay alive until WriteEnvelope returns.
    const __trt__GetStreamUri wrapper{&request};
    _SOAP_ENV__Header header{};
    header.To_ = "http://10.0.0.2/onvif/\xC3\xA9";

    SoapContext writer;
    std::string envelope;
    ASSERT_EQ(writer.WriteEnvelope(&header, Operation::trt__GetStreamUri, &wrapper, envelope), SOAP_OK);
    // In element text the angle brackets and the ampersand are escaped, but the quote is left as
    // it is. The UTF-8 bytes pass through unchanged and don't become character references.
    EXPECT_NE(envelope.find("<trt:ProfileToken>Kamera \xC3\x9C \xE6\x9D\xB1 \xF0\x9F\x93\xB7 &lt;&amp;\"&gt;</"),
              std::string::npos)
        << envelope;
    // To_ comes out under the prefix wsa5; the probe test below fills To, which comes out under
    // wsa.
    EXPECT_NE(envelope.find("<wsa5:To>http://10.0.0.2/onvif/\xC3\xA9</wsa5:To>"), std::string::npos) << envelope;
    // The enumerator RTP_Multicast is written with a hyphen, so the text is not simply the C++
    // name.
    EXPECT_NE(envelope.find("<tt:Stream>RTP-Multicast</tt:Stream><tt:Transport><tt:Protocol>UDP</tt:Protocol>"),
              std::string::npos)
        << envelope;
    EXPECT_EQ(envelope.find("encodingStyle"), std::string::npos) << envelope;

    // The same text as a camera returns it in a preset list.
    const std::string answer = Envelope("<ptz:GetPresetsResponse xmlns:ptz=\"http://www.onvif.org/ver20/ptz/wsdl\">"
                                        "<ptz:Preset token=\"Kamera \xC3\x9C \xE6\x9D\xB1 \xF0\x9F\x93\xB7 &lt;&amp;"
                                        "&quot;&gt;\"><sch:Name>\xE6\x9D\xB1</sch:Name></ptz:Preset>"
                                        "</ptz:GetPresetsResponse>");
    // Here the token is an attribute value, with the quote sent as an entity too. Decoding the
    // four entities has to give the very bytes that were written above.
    SoapContext reader;
    const auto* presets = Response<_tptz__GetPresetsResponse>(reader, answer, Operation::tptz__GetPresets);
    ASSERT_NE(presets, nullptr) << reader.Error();
    ASSERT_EQ(presets->__sizePreset, 1);
    EXPECT_EQ(std::string(presets->Preset[0].token), token);
    EXPECT_STREQ(presets->Preset[0].Name, "\xE6\x9D\xB1");
}

TEST(Binding, WritesEnumerationsByTheirNamesAndLeavesOutWhatIsNull)
{
    tt__RelayOutputSettings properties{tt__RelayMode::Bistable, "PT1S", tt__RelayIdleState::open};
    _tds__SetRelayOutputSettings request{"relay-1", &properties};
    const __tds__SetRelayOutputSettings wrapper{&request};
    SoapContext writer;
    std::string envelope;
    ASSERT_EQ(writer.WriteEnvelope(nullptr, Operation::tds__SetRelayOutputSettings, &wrapper, envelope), SOAP_OK);
    EXPECT_NE(envelope.find("<tds:SetRelayOutputSettings><tds:RelayOutputToken>relay-1</tds:RelayOutputToken>"
                            "<tds:Properties><tt:Mode>Bistable</tt:Mode><tt:DelayTime>PT1S</tt:DelayTime>"
                            "<tt:IdleState>open</tt:IdleState></tds:Properties></tds:SetRelayOutputSettings>"),
              std::string::npos)
        << envelope;
    // A null header leaves out the Header element itself, not just its contents.
    EXPECT_EQ(envelope.find("SOAP-ENV:Header"), std::string::npos) << envelope;

    // The wrapper holds the request's address, so these changes show in the second write without a
    // new wrapper.
    request.Properties = nullptr;
    request.RelayOutputToken = nullptr;
    ASSERT_EQ(writer.WriteEnvelope(nullptr, Operation::tds__SetRelayOutputSettings, &wrapper, envelope), SOAP_OK);
    // Null members leave no trace, not even an empty tag, but the request element itself is still
    // written.
    EXPECT_NE(envelope.find("<tds:SetRelayOutputSettings></tds:SetRelayOutputSettings>"), std::string::npos)
        << envelope;
}

TEST(Binding, ReadsAFaultWithItsSubcodesAndDetail)
{
    // Two subcodes are nested, and env:Text occurs in Detail as well as in Reason, so the reason
    // has to be taken by its place and not by its name alone.
    const std::string answer = Envelope(R"(<env:Fault xmlns:ter="http://www.onvif.org/ver10/error">
  <env:Code><env:Value>env:Sender</env:Value>
    <env:Subcode><env:Value>ter:InvalidArgVal</env:Value>
      <env:Subcode><env:Value>ter:NoProfile</env:Value></env:Subcode></env:Subcode></env:Code>
  <env:Reason><env:Text xml:lang="en">No such profile</env:Text></env:Reason>
  <env:Detail><env:Text>more</env:Text><x:Y xmlns:x="urn:x"/></env:Detail>
</env:Fault>)");
    SoapContext context;
    ASSERT_EQ(context.BeginEnvelope(answer), SOAP_OK);
    const _SOAP_ENV__Fault* fault = context.ReadFault();
    ASSERT_NE(fault, nullptr) << context.Error();
    ASSERT_NE(fault->Code, nullptr);
    // The value stays as it was sent, prefix included; it isn't resolved to a namespace.
    EXPECT_STREQ(fault->Code->Value, "env:Sender");
    ASSERT_NE(fault->Code->Subcode, nullptr);
    EXPECT_STREQ(fault->Code->Subcode->Value, "ter:InvalidArgVal");
    ASSERT_NE(fault->Code->Subcode->Subcode, nullptr);
    EXPECT_STREQ(fault->Code->Subcode->Subcode->Value, "ter:NoProfile");
    // The reason is asked for through the context and not through the record; it has to be the
    // text in Reason, not the "more" in Detail.
    EXPECT_STREQ(soap_fault_string(context.Get()), "No such profile");
    EXPECT_NE(fault->Detail, nullptr);
}

TEST(Binding, RefusesWhatIsNoSoap12Envelope)
{
    // Nothing at all, an HTTP request, an HTML page, a SOAP 1.1 envelope with a fault, and a SOAP
    // 1.2 envelope that breaks off after the start of its Body.
    const char* bodies[] = {
        "",
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
        "<html><body>Unauthorized</body></html>",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client"
        "</faultcode></s:Fault></s:Body></s:Envelope>",
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>",
    };
    for (const char* body : bodies) {
        SoapContext context;
        const bool begun = context.BeginEnvelope(body) == SOAP_OK;
        // Either step may refuse the text; the test leaves open which. ReadFault runs only after
        // BeginEnvelope has succeeded, and then has to return null.
        EXPECT_FALSE(begun && context.ReadFault()) << body;
    }
}

TEST(Binding, WritesAProbeAndReadsTheMatchesWithTheirHeader)
{
    _d__Probe probe{};
    // An empty string, not null: it makes the writer put out an empty Types element, where null
    // would leave the element out.
    probe.Types = "";
    // This wrapper takes the probe itself and not its address, as the wrappers above do with their
    // requests, so the probe is filled in first.
    const __d__ProbeOp wrapper{probe};
    _SOAP_ENV__Header header{};
    header.Action = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
    header.MessageID = "uuid:00000000-0000-0000-0000-000000000001";
    header.To = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
    SoapContext writer(TableBinding::DiscoveryNamespaces);
    std::string envelope;
    ASSERT_EQ(writer.WriteEnvelope(&header, Operation::d__ProbeOp, &wrapper, envelope), SOAP_OK);
    EXPECT_NE(envelope.find("<SOAP-ENV:Header><wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe"
                            "</wsa:Action><wsa:MessageID>uuid:00000000-0000-0000-0000-000000000001</wsa:MessageID>"
                            "<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To></SOAP-ENV:Header>"),
              std::string::npos)
        << envelope;
    EXPECT_NE(envelope.find("<d:Probe><d:Types/></d:Probe>"), std::string::npos) << envelope;

    // RelatesTo repeats the MessageID of the probe, which is how an answer is matched to its
    // question. The prefixes are again the sender's own, and the second ProbeMatch is empty.
    const std::string matches =
        "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
        "xmlns:w=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><e:Header><a:MessageID>uuid:2</a:MessageID>"
        "<a:RelatesTo>uuid:00000000-0000-0000-0000-000000000001</a:RelatesTo><w:AppSequence InstanceId=\"7\" "
        "MessageNumber=\"3\"/></e:Header><e:Body><w:ProbeMatches><w:ProbeMatch><a:EndpointReference><a:Address>"
        "urn:uuid:1</a:Address></a:EndpointReference><w:Types>dn:NetworkVideoTransmitter</w:Types>"
        "<w:Scopes MatchBy=\"x\">onvif://www.onvif.org/name/Door</w:Scopes><w:XAddrs>http://10.0.0.2/a</w:XAddrs>"
        "<w:MetadataVersion>1</w:MetadataVersion></w:ProbeMatch><w:ProbeMatch/></w:ProbeMatches></e:Body>"
        "</e:Envelope>";
    SoapContext reader(TableBinding::DiscoveryNamespaces);
    ASSERT_EQ(reader.BeginEnvelope(matches), SOAP_OK);
    // The header is there right after BeginEnvelope, before the body is read.
    ASSERT_NE(reader.Header(), nullptr);
    ASSERT_NE(reader.Header()->RelatesTo, nullptr);
    EXPECT_STREQ(reader.Header()->RelatesTo->__item, "uuid:00000000-0000-0000-0000-000000000001");
    ASSERT_NE(reader.Header()->AppSequence, nullptr);
    EXPECT_EQ(reader.Header()->AppSequence->InstanceId, 7u);
    // The matches are read as a message of their own and not with ReadResponse, so the record type
    // comes from the requestType of their table entry.
    const auto* message = static_cast<const __d__ProbeMatchOp*>(
        reader.ReadMessage(TableBinding::OperationTable[Operation::d__ProbeMatchOp].requestType));
    ASSERT_NE(message, nullptr) << reader.Error();
    // The empty ProbeMatch counts as an item, so code that walks the list has to test the pointers
    // in each one.
    ASSERT_EQ(message->d__ProbeMatches.__sizeProbeMatch, 2);
    const d__Announcement& match = message->d__ProbeMatches.ProbeMatch[0];
    EXPECT_STREQ(match.EndpointReference->Address, "urn:uuid:1");
    EXPECT_STREQ(match.Scopes->__item, "onvif://www.onvif.org/name/Door");
    EXPECT_STREQ(match.XAddrs, "http://10.0.0.2/a");
    EXPECT_EQ(message->d__ProbeMatches.ProbeMatch[1].EndpointReference, nullptr);
}

} // namespace
} // namespace ONVIF
