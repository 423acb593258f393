#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/soap-error-category.h"

#include <string>

#include <gtest/gtest.h>

#include "onvif/binding/soap-context.h"
#include "onvif/http/http-error-category.h"

namespace ONVIF {
namespace {

std::string Fault(const std::string& code)
{
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:ter=\"http://www.onvif.org/ver10/error\"><e:Body><e:Fault><e:Code>" +
           code + "</e:Code><e:Reason><e:Text xml:lang=\"en\">no</e:Text></e:Reason></e:Fault></e:Body></e:Envelope>";
}

std::string Code(const std::string& value, const std::string& inner = "")
{
    return "<e:Value>" + value + "</e:Value>" + (inner.empty() ? "" : "<e:Subcode>" + inner + "</e:Subcode>");
}

int Mapped(const std::string& body)
{
    SoapContext context;
    const std::error_code code = MapSoapFault(context, body);
    EXPECT_EQ(&code.category(), &GetSoapErrorCategory());
    return code.value();
}

TEST(MapSoapFault, ReducesCodeSubcodeAndSecondLevel)
{
    const struct {
        std::string code;
        int value;
    } cases[] = {
        {Code("e:Sender", Code("ter:NotAuthorized")), 11},
        {Code("e:Sender", Code("ter:TagMismatch")), 20},
        {Code("e:Sender", Code("ter:Tag")), 14},
        {Code("e:Sender", Code("ter:OperationProhibited", Code("ter:Whatever"))), 17},
        {Code("e:Sender", Code("ter:InvalidArgVal", Code("ter:NoProfile"))), 3},
        {Code("e:Sender", Code("ter:InvalidArgVal", Code("ter:SpaceNotSupported"))), 8},
        {Code("e:Sender", Code("ter:InvalidArgVal", Code("ter:Other"))), 2},
        {Code("e:Sender", Code("ter:InvalidArgVal")), 2},
        {Code("e:Sender", Code("ter:InvalidArgs", Code("ter:InvalidSpeed"))), 10},
        {Code("e:Sender", Code("ter:InvalidArgs", Code("ter:Other"))), 9},
        {Code("e:Sender", Code("ter:SomethingNew")), 1},
        {Code("e:Sender"), 30},
        {Code("e:Receiver", Code("ter:Action", Code("ter:NoHomePosition"))), 26},
        {Code("e:Receiver", Code("ter:Action", Code("ter:Unlisted"))), 22},
        {Code("e:Receiver", Code("ter:Action")), 21},
        {Code("e:Receiver", Code("ter:ActionNotSupported")), 2},
        {Code("e:Receiver", Code("ter:ActionNotSupported", Code("ter:PTZNotSupported"))), 22},
        {Code("e:Receiver", Code("ter:OutofMemory")), 28},
        {Code("e:Receiver"), 21},
        {Code("e:MustUnderstand"), 1},
    };
    for (const auto& [code, value] : cases)
        EXPECT_EQ(Mapped(Fault(code)), value) << code;
}

TEST(MapSoapFault, GivesUnreadableForAnythingButASoap12FaultAndReadsTheNextOne)
{
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<e:Subcode><e:Value>ter:A</e:Value>";
    const std::string bodies[] = {
        "",
        "<html><body>Unauthorized</body></html>",
        "GET / HTTP/1.1\r\n\r\n",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
        "<faultcode>s:Client</faultcode><faultstring>no</faultstring></s:Fault></s:Body></s:Envelope>",
        Fault("<e:Value>e:Sender</e:Value>" + deep),
        Fault(""),
        "<e:Fault xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Code><e:Value>e:Sender</e:Value></e:Code>"
        "</e:Fault>",
    };
    SoapContext context;
    for (const auto& body : bodies) {
        EXPECT_EQ(MapSoapFault(context, body), MakeSoapError(SoapFault::Unreadable)) << body.substr(0, 200);
        EXPECT_EQ(MapSoapFault(context, Fault(Code("e:Sender", Code("ter:NotAuthorized")))), MakeSoapError(11));
    }
}

TEST(ErrorCategories, CompareWithTheOnvifConditions)
{
    const auto ok = make_error_condition(Error::OK);
    const auto disconnected = make_error_condition(Error::Disconnected);
    const auto skipped = make_error_condition(Error::Skipped);
    const auto tooMany = make_error_condition(Error::TooManyMessages);
    const struct {
        std::error_code code;
        bool ok, disconnected, skipped, tooMany;
    } cases[] = {
        {make_error_code(Error::OK), true, false, false, false},
        {make_error_code(Error::Disconnected), true, true, false, false},
        {MakeSoapError(11), true, true, false, false},
        {MakeSoapError(13), true, true, false, false},
        {MakeSoapError(17), true, true, false, false},
        {zebbase::MakeHttpError(401), true, false, false, false},
        {MakeSoapError(2), false, false, true, false},
        {MakeSoapError(9), false, false, true, false},
        {make_error_code(Error::Skipped), false, false, true, false},
        {make_error_code(Error::TooManyMessages), false, false, false, true},
        {MakeSoapError(44), false, false, false, false},
        {zebbase::MakeHttpError(400), false, false, false, false},
        {std::make_error_code(std::errc::timed_out), false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code == ok, c.ok) << c.code.message();
        EXPECT_EQ(c.code == disconnected, c.disconnected) << c.code.message();
        EXPECT_EQ(c.code == skipped, c.skipped) << c.code.message();
        EXPECT_EQ(c.code == tooMany, c.tooMany) << c.code.message();
    }
}

TEST(ErrorCategories, NameTheirValues)
{
    const struct {
        std::error_code code;
        const char* message;
    } cases[] = {
        {MakeSoapError(0), "SOAP/OK"},
        {MakeSoapError(44), "SOAP/44"},
        {make_error_code(0), "ONVIF/OK"},
        {make_error_code(1), "ONVIF/Disconnected"},
        {make_error_code(2), "ONVIF/Skipped"},
        {make_error_code(3), "ONVIF/TooManyMessages"},
        {make_error_code(7), "ONVIF/Unknown Error"},
    };
    for (const auto& [code, message] : cases)
        EXPECT_EQ(code.message(), message);
    EXPECT_STREQ(GetSoapErrorCategory().name(), "SOAP");
    EXPECT_STREQ(GetErrorCategory().name(), "ONVIF");
}

} // namespace
} // namespace ONVIF
