/*
 * Feeds hand-built SOAP envelopes to a SoapContext and checks what it does with input that is too
 * deep, too long or too wide, or that leans on references and entities. The builders wrap a body
 * between a shared opening and closing text, and ReadProfiles boils one read down to a number the
 * tests can compare. Tests often go on with the same context after a refused message, so they also
 * check that one bad answer doesn't spoil the next read.
 */
#include <gtest/gtest.h>

#include <string>

#include "onvif/binding/generated/operations/trt-get-profiles.h"
#include "onvif/binding/generated/soap-fault.h"
#include "onvif/binding/soap-context.h"
#include "onvif/binding/table-binding.h"

namespace ONVIF {
namespace {

const std::string kOpen = "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                          "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
                          "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><env:Body>";
const std::string kClose = "</env:Body></env:Envelope>";

std::string Profiles(int count)
{
    std::string body = kOpen + "<trt:GetProfilesResponse>";
    for (int i = 0; i < count; ++i)
        body += "<trt:Profiles token=\"p\"><tt:Name>n</tt:Name></trt:Profiles>";
    return body + "</trt:GetProfilesResponse>" + kClose;
}

std::string Subcodes(int depth)
{
    std::string body = kOpen + "<env:Fault><env:Code><env:Value>env:Sender</env:Value>";
    // Each Subcode opens inside the one before it, so the closing tags need a loop of their own.
    // Depth 2 gives two openings in a row and then two closings.
    for (int i = 0; i < depth; ++i)
        body += "<env:Subcode><env:Value>ter:X</env:Value>";
    for (int i = 0; i < depth; ++i)
        body += "</env:Subcode>";
    return body + "</env:Code></env:Fault>" + kClose;
}

// Gives the number of profiles, the error code if the envelope can't be opened, or -1 if the
// response is refused. The -1 carries no reason; a test that wants it asks Error() before it
// starts another read.
int ReadProfiles(SoapContext& context, const std::string& body)
{
    if (const int error = context.BeginEnvelope(body))
        return error;
    auto* response = static_cast<_trt__GetProfilesResponse*>(context.ReadResponse(Operation::trt__GetProfiles));
    return response ? response->__sizeProfiles : -1;
}

TEST(BindingLimits, NestingEndsAtItsLimit)
{
    SoapContext context;
    ASSERT_EQ(context.BeginEnvelope(Subcodes(3)), SOAP_OK);
    const _SOAP_ENV__Fault* fault = context.ReadFault();
    ASSERT_NE(fault, nullptr);
    EXPECT_STREQ(fault->Code->Subcode->Subcode->Subcode->Value, "ter:X");

    // Opening succeeds at both depths because the fault lies in the body, which ReadFault goes
    // through later; the level error shows up only there. Each depth gets its own context, so the
    // error can't be left over from the one before.
    for (const int depth : {70, 10000}) {
        SoapContext deep;
        ASSERT_EQ(deep.BeginEnvelope(Subcodes(depth)), SOAP_OK);
        EXPECT_EQ(deep.ReadFault(), nullptr) << depth;
        EXPECT_EQ(deep.Error(), SOAP_LEVEL) << depth;
    }
    // Unknown elements are skipped without recursion, and the same limit holds.
    std::string nested = kOpen + "<trt:GetProfilesResponse>";
    for (int i = 0; i < 10000; ++i)
        nested += "<x:a xmlns:x=\"urn:x\">";
    for (int i = 0; i < 10000; ++i)
        nested += "</x:a>";
    // All skipped elements are closed by now, so this Profiles is a direct child of the response
    // again. The count of 1 shows that skipping stopped at the right end tag.
    nested += "<trt:Profiles token=\"p\"><tt:Name>n</tt:Name></trt:Profiles></trt:GetProfilesResponse>" + kClose;
    EXPECT_EQ(ReadProfiles(context, nested), 1);
}

TEST(BindingLimits, SequencesEndAtTenThousandItems)
{
    SoapContext context;
    EXPECT_EQ(ReadProfiles(context, Profiles(TableBinding::kMaxSequenceItems)), TableBinding::kMaxSequenceItems);
    // One item over the limit costs the whole response: the result is -1, not a list cut off at
    // the limit.
    EXPECT_EQ(ReadProfiles(context, Profiles(TableBinding::kMaxSequenceItems + 1)), -1);
    EXPECT_EQ(context.Error(), SOAP_OCCURS);
    EXPECT_EQ(ReadProfiles(context, Profiles(2)), 2);
}

TEST(BindingLimits, ManyAttributeNamesAreRefused)
{
    const auto withAttributes = [](int count) {
        std::string body = kOpen + "<trt:GetProfilesResponse><trt:Profiles token=\"p\"";
        // The names a0, a1 and so on all differ, since a repeated attribute name would be
        // malformed XML and could be refused for that reason instead.
        for (int i = 0; i < count; ++i)
            body += " a" + std::to_string(i) + "=\"1\"";
        return body + "><tt:Name>n</tt:Name></trt:Profiles></trt:GetProfilesResponse>" + kClose;
    };
    SoapContext context;
    EXPECT_EQ(ReadProfiles(context, withAttributes(100)), 1);
    EXPECT_LT(ReadProfiles(context, withAttributes(100000)), 0);
    EXPECT_EQ(ReadProfiles(context, Profiles(1)), 1);
}

TEST(BindingLimits, ReferencesAndEntitiesResolveToNothing)
{
    SoapContext context;
    // The first profile is a bare href, the second refers to its own id, and its configuration
    // points to an id that doesn't occur in the message.
    const std::string referenced = kOpen +
                                   "<trt:GetProfilesResponse><trt:Profiles href=\"#a\"/>"
                                   "<trt:Profiles ref=\"a\" id=\"a\" token=\"q\"><tt:Name>n</tt:Name>"
                                   "<tt:VideoSourceConfiguration href=\"#b\"/></trt:Profiles>"
                                   "</trt:GetProfilesResponse>" +
                                   kClose;
    ASSERT_EQ(context.BeginEnvelope(referenced), SOAP_OK);
    auto* response = static_cast<_trt__GetProfilesResponse*>(context.ReadResponse(Operation::trt__GetProfiles));
    // The first has no required name; what matters is that nothing points at what was never read.
    if (response) {
        for (int i = 0; i < response->__sizeProfiles; ++i)
            EXPECT_EQ(response->Profiles[i].VideoSourceConfiguration, nullptr);
    }

    // The entities multiply: a is 10 characters, b is ten times a and so 100, c is eight times b
    // and so 800. Both the token and the name use c.
    const std::string entities =
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>" +
        kOpen +
        "<trt:GetProfilesResponse><trt:Profiles token=\"&c;\"><tt:Name>&c;</tt:Name>"
        "</trt:Profiles></trt:GetProfilesResponse>" +
        kClose;
    // A refusal with -1 passes as well as a single profile; the test leaves open which of them
    // happens and doesn't look at the token.
    const int count = ReadProfiles(context, entities);
    EXPECT_LE(count, 1);
    EXPECT_EQ(ReadProfiles(context, Profiles(1)), 1);
}

} // namespace
} // namespace ONVIF
