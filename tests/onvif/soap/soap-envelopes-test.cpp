#include "onvif/soap/soap-envelopes.h"

#include <string>

#include <gtest/gtest.h>

#include "onvif/binding/generated/operations/tds-get-device-information.h"
#include "onvif/binding/generated/operations/trt-get-stream-uri.h"
#include "onvif/http/http-error-category.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/soap-error-category.h"
#include "support/process.h"

namespace ONVIF {
namespace {

std::string XPath(const std::string& xml, const std::string& expression)
{
    std::string value = test::Shell("xmllint --xpath " + test::Quoted(expression) + " -", xml);
    if (!value.empty() && value.back() == '\n') // xmllint ends what it prints with a line end
        value.pop_back();
    return value;
}

std::string StreamUriEnvelope(const CallAddress& address, const char* token)
{
    _trt__GetStreamUri request{};
    request.ProfileToken = token;
    __trt__GetStreamUri wrapper{&request};
    std::string envelope;
    EXPECT_EQ(WriteCallEnvelope(address, Operation::trt__GetStreamUri, &wrapper, nullptr, envelope), SOAP_OK);
    return envelope;
}

std::string Envelope(const std::string& body)
{
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:d=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:ter=\"http://www.onvif.org/ver10/error\">"
           "<e:Body>" +
           body + "</e:Body></e:Envelope>";
}

std::string AuthFault()
{
    return Envelope("<e:Fault><e:Code><e:Value>e:Sender</e:Value><e:Subcode><e:Value>ter:NotAuthorized</e:Value>"
                    "</e:Subcode></e:Code><e:Reason><e:Text xml:lang=\"en\">no</e:Text></e:Reason></e:Fault>");
}

const std::string kDeviceInformation =
    Envelope("<d:GetDeviceInformationResponse><d:Manufacturer>Maker</d:Manufacturer><d:Model>M</d:Model>"
             "<d:FirmwareVersion>1</d:FirmwareVersion><d:SerialNumber>S</d:SerialNumber><d:HardwareId>H</d:HardwareId>"
             "</d:GetDeviceInformationResponse>");

TEST(SoapEnvelopes, CarryTheAddressAndTheSubscriptionInTheHeader)
{
    const std::string token = "caf\xc3\xa9-\xe2\x82\xac";
    const std::string plain = StreamUriEnvelope({"http://10.0.0.1/onvif/m\xc3\xa9", "", ""}, token.c_str());
    EXPECT_EQ(XPath(plain, "string(//*[local-name()='To' and namespace-uri()='http://www.w3.org/2005/08/addressing'])"),
              "http://10.0.0.1/onvif/m\xc3\xa9");
    EXPECT_EQ(XPath(plain, "string(//*[local-name()='ProfileToken'])"), token) << "UTF-8 goes out once, not twice";
    EXPECT_EQ(plain.find("dom0"), std::string::npos);
    EXPECT_EQ(plain.find("Security"), std::string::npos);

    const std::string event = StreamUriEnvelope({"", "id<1>&", "urn:vendor:subscription"}, "t");
    EXPECT_EQ(XPath(event, "string(//*[local-name()='SubscriptionId' and namespace-uri()='urn:vendor:subscription'])"),
              "id<1>&");
    EXPECT_EQ(event.find("wsa5:To"), std::string::npos);
}

TEST(SoapEnvelopes, AreBuiltByCredentialMode)
{
    const struct {
        CredentialMode mode;
        const wchar_t* user;
        const wchar_t* password;
        bool plain, wsse;
    } cases[] = {
        {CredentialMode::Initial, L"admin", L"pw", true, true},
        {CredentialMode::HttpAuth, L"admin", L"pw", true, true},
        {CredentialMode::Initial, L"admin", L"", true, false},
        {CredentialMode::Initial, L"", L"pw", true, false},
        {CredentialMode::WsSecurity, L"admin", L"pw", false, true},
        {CredentialMode::WsSecurity, L"", L"", false, true},
    };
    _tds__GetDeviceInformation request{};
    __tds__GetDeviceInformation wrapper{&request};
    for (const auto& c : cases) {
        CallEnvelopes envelopes;
        ASSERT_EQ(
            BuildEnvelopes(c.mode, c.user, c.password, {}, Operation::tds__GetDeviceInformation, &wrapper, envelopes),
            SOAP_OK);
        EXPECT_EQ(!envelopes.plain.empty(), c.plain) << static_cast<int>(c.mode);
        EXPECT_EQ(!envelopes.wsse.empty(), c.wsse) << static_cast<int>(c.mode);
        if (c.wsse) {
            EXPECT_EQ(XPath(envelopes.wsse, "count(//*[local-name()='GetDeviceInformation'])"), "1");
        }
    }
}

TEST(SoapEnvelopes, JudgeTheReplyOfAnExchange)
{
    const auto http = [](int status) { return zebbase::MakeHttpError(static_cast<std::uint32_t>(status)); };
    const auto timeout = std::make_error_code(std::errc::timed_out);
    const struct {
        std::error_code error;
        std::string body;
        std::uint32_t option;
        bool canSwitch;
        Verdict verdict;
        std::error_code code;
    } cases[] = {
        {{}, kDeviceInformation, 0, true, Verdict::Response, {}},
        {{}, AuthFault(), 0, true, Verdict::SwitchToWsSecurity, MakeSoapError(11)},
        {{}, AuthFault(), 0, false, Verdict::Failed, MakeSoapError(11)},
        {{}, "<html/>", 0, true, Verdict::Failed, MakeSoapError(44)},
        {http(400), AuthFault(), 0, true, Verdict::SwitchToWsSecurity, MakeSoapError(11)},
        {http(500), AuthFault(), 0, false, Verdict::Failed, MakeSoapError(11)},
        {http(401), "", Option::UnchallengedUnauthorized, true, Verdict::Failed, MakeSoapError(44)},
        {http(401), AuthFault(), Option::UnchallengedUnauthorized, true, Verdict::SwitchToWsSecurity,
         MakeSoapError(11)},
        {http(401), AuthFault(), Option::UnchallengedUnauthorized | Option::ForeignDataAccepted, true, Verdict::NotMine,
         http(401)},
        {http(401), AuthFault(), 0, true, Verdict::NotMine, http(401)},
        {http(404), AuthFault(), 0, true, Verdict::NotMine, http(404)},
        {timeout, "", 0, true, Verdict::NotMine, timeout},
        {make_error_code(Error::Disconnected), "", 0, true, Verdict::NotMine, make_error_code(Error::Disconnected)},
    };
    SoapContext context;
    for (const auto& c : cases) {
        const Reply reply =
            JudgeReply(context, Operation::tds__GetDeviceInformation, c.error, c.body, c.option, c.canSwitch);
        EXPECT_EQ(reply.verdict, c.verdict) << c.error.message() << " " << c.body.substr(0, 80);
        EXPECT_EQ(reply.error, c.code) << c.error.message() << " " << c.body.substr(0, 80);
        EXPECT_EQ(reply.response != nullptr, c.verdict == Verdict::Response);
    }
    const Reply reply = JudgeReply(context, Operation::tds__GetDeviceInformation, {}, kDeviceInformation, 0, true);
    ASSERT_NE(reply.response, nullptr);
    EXPECT_STREQ(static_cast<const _tds__GetDeviceInformationResponse*>(reply.response)->Manufacturer, "Maker");
}

} // namespace
} // namespace ONVIF
