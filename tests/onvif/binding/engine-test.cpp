/*
 * Checks which answers the reader accepts, with which error code it refuses the others, and how
 * nil, repeated, binary and free-form content reaches the records. Envelope wraps a body, and Read
 * passes it through BeginEnvelope and ReadResponse; it gives null if either fails, and the
 * context's Error then tells why. Several tests send one answer after another through the same
 * context, so a read must not depend on what came before. The last two tests go past Read, to
 * GetElement and to the writer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onvif/binding/generated/operations/d-hello-op.h"
#include "onvif/binding/generated/operations/ns6-create-pull-point-subscription.h"
#include "onvif/binding/generated/operations/ns6-get-event-properties.h"
#include "onvif/binding/generated/operations/tds-get-device-information.h"
#include "onvif/binding/generated/operations/tds-get-dot11-status.h"
#include "onvif/binding/generated/operations/tds-set-relay-output-state.h"
#include "onvif/binding/generated/operations/trt-get-profiles.h"
#include "onvif/binding/generated/operations/trt-get-stream-uri.h"
#include "onvif/binding/generated/operations/trt-get-video-source-configuration.h"
#include "onvif/binding/generated/operations/trt-set-synchronization-point.h"
#include "onvif/binding/soap-context.h"
#include "onvif/binding/table-binding.h"

namespace ONVIF {
namespace {

std::string Envelope(const std::string& body)
{
    // The prefix i is bound to the XML Schema instance namespace, which is what makes i:nil in a
    // body mark a null value.
    return "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:s=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:m=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:d=\"http://www.onvif.org/ver10/device/wsdl\">"
           "<e:Body>" +
           body + "</e:Body></e:Envelope>";
}

// A cut answer ends where its body's end tag would be.
void* Read(SoapContext& context, const std::string& body, std::uint32_t operation, bool cut = false)
{
    // This text is gone when Read returns, while the callers go on using the record and the
    // context's error.
    std::string text = Envelope(body);
    // The last end tag of the Body is searched for, and all from there on is dropped, the
    // Envelope's end tag included, so the reader runs out of text inside the body.
    if (cut)
        text.resize(text.rfind("</e:Body>"));
    // A value other than zero is an error.
    if (context.BeginEnvelope(text))
        return nullptr;
    return context.ReadResponse(operation);
}

// The five members of a full answer. The cut case takes the first 60 characters: the manufacturer
// fills 38, the model 21, and the 60th is the opening bracket of the next tag, so the text breaks
// off inside markup.
const std::string kInformation = "<d:Manufacturer>Maker</d:Manufacturer><d:Model>M1</d:Model>"
                                 "<d:FirmwareVersion>1.0</d:FirmwareVersion><d:SerialNumber>7</d:SerialNumber>"
                                 "<d:HardwareId>h</d:HardwareId>";

std::string Information(const std::string& members)
{
    return "<d:GetDeviceInformationResponse>" + members + "</d:GetDeviceInformationResponse>";
}

// Supplies the other members, so that the bounds alone decide the outcome: a width of 640 is read,
// while "wide" gives SOAP_TYPE.
std::string SourceConfiguration(const std::string& bounds)
{
    return "<m:GetVideoSourceConfigurationResponse><m:Configuration token=\"v\"><s:Name>n</s:Name>"
           "<s:UseCount>1</s:UseCount><s:SourceToken>t</s:SourceToken>" +
           bounds + "</m:Configuration></m:GetVideoSourceConfigurationResponse>";
}

// One context reads every case in turn: a refused answer leaves nothing behind that spoils the next one.
TEST(BindingEngine, AcceptsOrRefusesEachAnswerAndReadsTheNextOne)
{
    // An element other than the operation's response gives SOAP_TAG_MISMATCH, a missing required
    // member SOAP_OCCURS, an unreadable required value SOAP_TYPE, and text that ends early
    // SOAP_EOF, whether it stops between tags or in the middle of a value. An empty response
    // element is accepted where nothing in it is required, written as one tag or with white space
    // inside, and so is a nil MediaUri.
    const struct {
        std::uint32_t operation;
        std::string body;
        int error; // 0: read
        bool cut = false;
    } cases[] = {
        {Operation::trt__SetSynchronizationPoint, "<m:SetSynchronizationPointResponse/>", 0},
        {Operation::trt__SetSynchronizationPoint,
         "<m:SetSynchronizationPointResponse>\n</m:SetSynchronizationPointResponse>", 0},
        {Operation::trt__SetSynchronizationPoint, "<m:GetProfilesResponse/>", SOAP_TAG_MISMATCH},
        {Operation::tds__GetDeviceInformation, Information(kInformation), 0},
        {Operation::tds__GetDeviceInformation, "<d:GetDeviceInformationResponse/>", SOAP_OCCURS},
        {Operation::tds__GetDeviceInformation, Information("<d:Model>M1</d:Model>"), SOAP_OCCURS},
        {Operation::tds__GetDeviceInformation, "<d:GetDeviceInformationResponse>" + kInformation.substr(0, 60),
         SOAP_EOF, true},
        {Operation::trt__GetVideoSourceConfiguration,
         SourceConfiguration("<s:Bounds x=\"0\" y=\"0\" width=\"640\" height=\"480\"/>"), 0},
        {Operation::trt__GetVideoSourceConfiguration,
         SourceConfiguration("<s:Bounds x=\"0\" y=\"0\" width=\"wide\" height=\"480\"/>"), SOAP_TYPE},
        {Operation::trt__GetStreamUri, "<m:GetStreamUriResponse><m:MediaUri i:nil=\"true\"/></m:GetStreamUriResponse>",
         0},
        {Operation::trt__GetStreamUri,
         "<m:GetStreamUriResponse><m:MediaUri><s:Uri>rtsp://a/b</s:Uri><s:InvalidAfterConnect>maybe"
         "</s:InvalidAfterConnect><s:InvalidAfterReboot>false</s:InvalidAfterReboot><s:Timeout>PT0S</s:Timeout>"
         "</m:MediaUri></m:GetStreamUriResponse>",
         SOAP_TYPE},
        {Operation::trt__GetProfiles, "<m:GetProfilesResponse><m:Profiles token=\"p\"><s:Name>n</s:Name>", SOAP_EOF,
         true},
        {Operation::trt__GetProfiles, "<m:GetProfilesResponse><m:Profiles token=\"p\"><s:Name>n", SOAP_EOF, true},
        {Operation::trt__GetProfiles, "<m:GetProfilesResponse></m:GetProfilesResponse>", 0},
        // Lists that must hold one item at least, with one each.
        {Operation::ns6__GetEventProperties,
         "<v:GetEventPropertiesResponse xmlns:v=\"http://www.onvif.org/ver10/events/wsdl\" "
         "xmlns:n=\"http://docs.oasis-open.org/wsn/b-2\"><v:TopicNamespaceLocation>http://a</v:TopicNamespaceLocation>"
         "<n:FixedTopicSet>true</n:FixedTopicSet><n:TopicExpressionDialect>http://d</n:TopicExpressionDialect>"
         "<v:MessageContentFilterDialect>http://f</v:MessageContentFilterDialect>"
         "<v:MessageContentSchemaLocation>http://s</v:MessageContentSchemaLocation></v:GetEventPropertiesResponse>",
         0},
    };
    SoapContext context;
    for (const auto& [operation, body, error, cut] : cases) {
        const void* read = Read(context, body, operation, cut);
        EXPECT_EQ(read != nullptr, error == 0) << body;
        // Error is asked only after a refusal; an answer that was read counts as 0.
        EXPECT_EQ(read ? 0 : context.Error(), error) << body;
    }
}

TEST(BindingEngine, TakesChildrenInAnyOrderAndEachOnlyOnce)
{
    // The members come in another order than in kInformation, and Manufacturer comes twice. The
    // first one is kept and the second passed over without an error.
    SoapContext context;
    const auto* information = static_cast<const _tds__GetDeviceInformationResponse*>(
        Read(context,
             Information("<d:HardwareId>h</d:HardwareId><d:Manufacturer>First</d:Manufacturer>"
                         "<d:Manufacturer>Second</d:Manufacturer><d:SerialNumber>7</d:SerialNumber>"
                         "<d:FirmwareVersion>1.0</d:FirmwareVersion><d:Model>M1</d:Model>"),
             Operation::tds__GetDeviceInformation));
    ASSERT_NE(information, nullptr) << context.Error();
    EXPECT_STREQ(information->Manufacturer, "First");
    EXPECT_STREQ(information->Model, "M1");
    EXPECT_STREQ(information->HardwareId, "h");
}

TEST(BindingEngine, LeavesOutWhatIsNilAbsentOrUnreadable)
{
    SoapContext context;
    const auto* uri = static_cast<const _trt__GetStreamUriResponse*>(
        Read(context, "<m:GetStreamUriResponse><m:MediaUri i:nil=\"true\"></m:MediaUri></m:GetStreamUriResponse>",
             Operation::trt__GetStreamUri));
    ASSERT_NE(uri, nullptr) << context.Error();
    // The element is there but nil, and the pointer is null as if it were absent, so it has to be
    // tested even after a successful read.
    EXPECT_EQ(uri->MediaUri, nullptr);

    const auto* profiles = static_cast<const _trt__GetProfilesResponse*>(
        Read(context, "<m:GetProfilesResponse/>", Operation::trt__GetProfiles));
    ASSERT_NE(profiles, nullptr) << context.Error();
    // Without items the count is 0 and the array null, so the count has to be looked at before the
    // first item.
    EXPECT_EQ(profiles->__sizeProfiles, 0);
    EXPECT_EQ(profiles->Profiles, nullptr);

    // An optional number that is no number is left out; a required one fails (above).
    profiles = static_cast<const _trt__GetProfilesResponse*>(
        Read(context,
             "<m:GetProfilesResponse><m:Profiles token=\"p\" fixed=\"perhaps\"><s:Name>n</s:Name>"
             "<s:VideoSourceConfiguration token=\"v\"><s:Name>n</s:Name><s:UseCount>1</s:UseCount>"
             "<s:SourceToken>t</s:SourceToken><s:Extension><s:Extension><s:LensDescription FocalLength=\"long\">"
             "<s:XFactor>1</s:XFactor></s:LensDescription></s:Extension></s:Extension></s:VideoSourceConfiguration>"
             "</m:Profiles></m:GetProfilesResponse>",
             Operation::trt__GetProfiles));
    ASSERT_NE(profiles, nullptr) << context.Error();
    ASSERT_EQ(profiles->__sizeProfiles, 1);
    // "perhaps" is no boolean and "long" no number. Both attributes are optional, so they become
    // null and the rest of the profile is still read.
    EXPECT_EQ(profiles->Profiles[0].fixed, nullptr);
    const auto* lens = profiles->Profiles[0].VideoSourceConfiguration->Extension->Extension->LensDescription;
    EXPECT_EQ(lens->FocalLength, nullptr);
    EXPECT_FLOAT_EQ(lens->XFactor, 1.0f);
}

TEST(BindingEngine, ReadsHexBinaryBytes)
{
    const auto status = [](const std::string& ssid) {
        return "<d:GetDot11StatusResponse><d:Status><s:SSID>" + ssid +
               "</s:SSID><s:ActiveConfigAlias>a</s:ActiveConfigAlias></d:Status></d:GetDot11StatusResponse>";
    };
    SoapContext context;
    // Two hex digits of either case make one byte: 4142fF00 gives 0x41, 0x42, 0xFF and 0x00, four
    // bytes in all.
    const auto* response = static_cast<const _tds__GetDot11StatusResponse*>(
        Read(context, status("4142fF00"), Operation::tds__GetDot11Status));
    ASSERT_NE(response, nullptr) << context.Error();
    ASSERT_EQ(response->Status->SSID.__size, 4);
    // The last byte is zero, so both strings are built with an explicit length; without it they
    // would end after three bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(response->Status->SSID.__ptr), 4), std::string("AB\xff\0", 4));
    response =
        static_cast<const _tds__GetDot11StatusResponse*>(Read(context, status(""), Operation::tds__GetDot11Status));
    ASSERT_NE(response, nullptr) << context.Error();
    // Empty text is a value of length 0, not an error.
    EXPECT_EQ(response->Status->SSID.__size, 0);
}

TEST(BindingEngine, KeepsTheNamespaceOfAReferenceParameter)
{
    SoapContext context;
    const auto* response = static_cast<const _tev__CreatePullPointSubscriptionResponse*>(
        Read(context,
             "<ev:CreatePullPointSubscriptionResponse xmlns:ev=\"http://www.onvif.org/ver10/events/wsdl\" "
             "xmlns:a=\"http://www.w3.org/2005/08/addressing\" xmlns:n=\"http://docs.oasis-open.org/wsn/b-2\" "
             "xmlns:v=\"urn:vendor:events\"><ev:SubscriptionReference><a:Address>http://10.0.0.2/sub</a:Address>"
             "<a:ReferenceParameters><v:SubscriptionId>42</v:SubscriptionId></a:ReferenceParameters>"
             "</ev:SubscriptionReference><n:CurrentTime>2020-01-01T00:00:00Z</n:CurrentTime>"
             "<n:TerminationTime>2020-01-01T00:01:00Z</n:TerminationTime></ev:CreatePullPointSubscriptionResponse>",
             Operation::ns6__CreatePullPointSubscription));
    ASSERT_NE(response, nullptr) << context.Error();
    ASSERT_NE(response->SubscriptionReference, nullptr);
    EXPECT_STREQ(response->SubscriptionReference->Address, "http://10.0.0.2/sub");
    // The answer's two times are one minute apart, and their difference comes out in seconds.
    EXPECT_EQ(response->TerminationTime - response->CurrentTime, 60);
    const auto* parameters = response->SubscriptionReference->ReferenceParameters;
    ASSERT_NE(parameters, nullptr);
    ASSERT_EQ(parameters->__sizeAny, 1);
    // The prefix v is declared on the response element, outside the parameter. The stored text
    // gets that declaration in its own start tag, so that it keeps its meaning when it stands
    // alone.
    EXPECT_STREQ(parameters->__any[0], "<v:SubscriptionId xmlns:v=\"urn:vendor:events\">42</v:SubscriptionId>");

    // Each literal declares what it uses and what was in scope around it: a default namespace, and prefixes used
    // inside it.
    const struct {
        const char* declarations;
        const char* parameters;
        std::vector<std::string> literals;
    } cases[] = {
        {"xmlns=\"urn:vendor:events\"",
         "<SubscriptionId>42</SubscriptionId><Other xmlns=\"urn:other\"/>",
         {"<SubscriptionId xmlns=\"urn:vendor:events\">42</SubscriptionId>", "<Other xmlns=\"urn:other\"/>"}},
        {"xmlns:q=\"urn:q&amp;s\" xmlns=\"urn:d\"",
         "<a:Ref><q:SubscriptionId>7</q:SubscriptionId><Plain/></a:Ref>",
         {"<a:Ref xmlns:a=\"http://www.w3.org/2005/08/addressing\" xmlns:q=\"urn:q&amp;s\" xmlns=\"urn:d\">"
          "<q:SubscriptionId>7</q:SubscriptionId><Plain/></a:Ref>"}},
    };
    // In the first case SubscriptionId gets the default namespace around it, while Other declares
    // its own and gets no second one. In the second case only children of a:Ref use q and the
    // default namespace, yet both are declared on Ref, the outermost element, and the ampersand in
    // the namespace stays an entity. The prefixes ev and n are in scope but unused, so they don't
    // appear.
    for (const auto& c : cases) {
        response = static_cast<const _tev__CreatePullPointSubscriptionResponse*>(Read(
            context,
            std::string(
                "<ev:CreatePullPointSubscriptionResponse xmlns:ev=\"http://www.onvif.org/ver10/events/wsdl\" "
                "xmlns:a=\"http://www.w3.org/2005/08/addressing\" xmlns:n=\"http://docs.oasis-open.org/wsn/b-2\" ") +
                c.declarations + "><ev:SubscriptionReference><a:Address>http://10.0.0.2/sub</a:Address>" +
                "<a:ReferenceParameters>" + c.parameters + "</a:ReferenceParameters></ev:SubscriptionReference>" +
                "<n:CurrentTime>2020-01-01T00:00:00Z</n:CurrentTime><n:TerminationTime>2020-01-01T00:01:00Z" +
                "</n:TerminationTime></ev:CreatePullPointSubscriptionResponse>",
            Operation::ns6__CreatePullPointSubscription));
        ASSERT_NE(response, nullptr) << context.Error();
        parameters = response->SubscriptionReference->ReferenceParameters;
        // Copying into strings makes the comparison go by text and not by pointer; comparing whole
        // vectors checks the count and the order too.
        std::vector<std::string> literals(parameters->__any, parameters->__any + parameters->__sizeAny);
        EXPECT_EQ(literals, c.literals) << c.parameters;
    }
}

TEST(BindingEngine, GetElementGivesAnEmptyRecordForAnEmptyBody)
{
    SoapContext context;
    ASSERT_EQ(context.BeginEnvelope(Envelope("")), SOAP_OK);
    // GetElement is told which record to build by its type number, which the operation's table
    // entry holds as requestType.
    const int wrapper = TableBinding::OperationTable[Operation::d__HelloOp].requestType;
    const auto* hello =
        static_cast<const __d__HelloOp*>(TableBinding::GetElement(context.Get(), "d:HelloOp", nullptr, "", wrapper));
    // An empty body gives a record and no error, so a null result doesn't reveal it; what is
    // missing shows only as null members.
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(context.Error(), SOAP_OK);
    EXPECT_EQ(hello->d__Hello.EndpointReference, nullptr);
}

TEST(BindingEngine, WritesEveryRelayStateByItsName)
{
    const struct {
        tt__RelayLogicalState state;
        const char* text;
    } cases[] = {{tt__RelayLogicalState::active, "active"}, {tt__RelayLogicalState::inactive, "inactive"}};
    for (const auto& [state, text] : cases) {
        _tds__SetRelayOutputState request{"r", state};
        const __tds__SetRelayOutputState wrapper{&request};
        SoapContext writer;
        std::string envelope;
        ASSERT_EQ(writer.WriteEnvelope(nullptr, Operation::tds__SetRelayOutputState, &wrapper, envelope), SOAP_OK);
        // The tags are part of the search because "active" also occurs inside "inactive": the bare
        // word would be found for the wrong state as well.
        EXPECT_NE(envelope.find(std::string("<tds:LogicalState>") + text + "</tds:LogicalState>"), std::string::npos)
            << envelope;
    }
}

} // namespace
} // namespace ONVIF
