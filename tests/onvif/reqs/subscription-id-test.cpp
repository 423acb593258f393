/*
 * Checks how ExtractSubscriptionId() finds the subscription number in the raw XML of an event
 * service's reference parameters, and which namespace it reports with it. Extract() wraps plain
 * strings in the generated structure, so that the tests can be tables of XML text.
 */
#include "onvif/reqs/subscription-id.h"

#include <gtest/gtest.h>

#include "onvif/binding/generated/types/wsa5-reference-parameters-type.h"

namespace ONVIF {
namespace {

// The vector is taken by value, so the pointer array is writable and lives until the call is over.
// An empty one becomes a null array with a count of 0.
SubscriptionId Extract(std::vector<const char*> elements)
{
    wsa5__ReferenceParametersType parameters{};
    parameters.__sizeAny = static_cast<int>(elements.size());
    parameters.__any = elements.empty() ? nullptr : elements.data();
    return ExtractSubscriptionId(&parameters);
}

TEST(SubscriptionId, TakesTheDigitsOfOneElementWithTheNamespaceInScope)
{
    // The element's name is matched without regard to case, and the digits stay text, so "0042"
    // keeps its zeros. A prefix takes the nearest declaration still open: an inner one hides the
    // outer, a closed sibling no longer counts, and "qq" is not "q". Anything but digits, or a
    // second element, gives two empty strings.
    const struct {
        std::vector<const char*> elements;
        const char* id;
        const char* namespaceUri;
    } cases[] = {
        {{"<v:SubscriptionId xmlns:v=\"urn:vendor:events\">17</v:SubscriptionId>"}, "17", "urn:vendor:events"},
        {{"<ev:subscriptionid xmlns:ev='urn:x'>17</ev:subscriptionid>"}, "17", "urn:x"},
        {{"<a:SubscriptionId>0042</a:SubscriptionId>"}, "0042", ""},
        {{"<v:SubscriptionId xmlns:v=\"urn:v\">abc</v:SubscriptionId>"}, "", ""},
        {{"<SubscriptionId xmlns=\"urn:v\">17</SubscriptionId>"}, "17", "urn:v"},
        {{"<a:Ref xmlns:a=\"urn:a\" xmlns:q=\"urn:q\"><q:SubscriptionId>17</q:SubscriptionId></a:Ref>"}, "17", "urn:q"},
        {{"<Ref xmlns=\"urn:d\"><SubscriptionId>5</SubscriptionId></Ref>"}, "5", "urn:d"},
        {{"<a:Ref xmlns:q=\"urn:outer\"><b:In "
          "xmlns:q=\"urn:inner\"><q:SubscriptionId>3</q:SubscriptionId></b:In></a:Ref>"},
         "3",
         "urn:inner"},
        {{"<a:Ref xmlns:q=\"urn:outer\"><b:In xmlns:q=\"urn:sibling\"/><q:SubscriptionId>3</q:SubscriptionId></a:Ref>"},
         "3",
         "urn:outer"},
        {{"<a:Ref><b:In xmlns:q=\"urn:closed\"></b:In><q:SubscriptionId>3</q:SubscriptionId></a:Ref>"}, "3", ""},
        {{"<q:SubscriptionId xmlns:qq=\"urn:other\" xmlns:q = 'urn:a&amp;b'>8</q:SubscriptionId>"}, "8", "urn:a&b"},
        {{"<v:SubscriptionId xmlns:v=\"urn:v\">1\n7</v:SubscriptionId>"}, "", ""},
        {{"<v:SubscriptionId>17</v:SubscriptionId>", "<v:Other>1</v:Other>"}, "", ""},
        {{""}, "", ""},
        {{nullptr}, "", ""},
        {{}, "", ""},
    };
    for (const auto& [elements, id, namespaceUri] : cases) {
        const auto extracted = Extract(elements);
        // A null element must not be streamed as text, so the message names it "(none)".
        EXPECT_EQ(extracted.id, id) << (elements.empty() || !elements[0] ? "(none)" : elements[0]);
        EXPECT_EQ(extracted.namespaceUri, namespaceUri) << (elements.empty() || !elements[0] ? "(none)" : elements[0]);
    }
    EXPECT_EQ(ExtractSubscriptionId(nullptr).id, "");
}

TEST(SubscriptionId, ScansLongTextsInLinearTime)
{
    std::string text = "<v:SubscriptionId>";
    text.append(200000, '>');
    text += "9</v:SubscriptionId>";
    EXPECT_EQ(Extract({text.c_str()}).id, "9");
    // Every character could open a tag. A scan that ran to the end from each of them would take
    // about 20 billion steps, against 200000 for a single pass.
    const std::string noise(200000, '<');
    EXPECT_EQ(Extract({noise.c_str()}).id, "");
}

} // namespace
} // namespace ONVIF
