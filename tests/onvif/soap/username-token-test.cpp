#include "onvif/soap/username-token.h"

#include <string>

#include <gtest/gtest.h>

#include "onvif/binding/generated/operations/tds-get-device-information.h"
#include "onvif/soap/soap-envelopes.h"
#include "support/process.h"
#include "zebbase/text/base64.h"

namespace ONVIF {
namespace {

std::string XPath(const std::string& xml, const std::string& name)
{
    std::string value = test::Shell("xmllint --xpath \"string(//*[local-name()='" + name + "'])\" -", xml);
    if (!value.empty() && value.back() == '\n') // xmllint ends what it prints with a line end
        value.pop_back();
    return value;
}

std::string OpensslDigest(const std::string& nonce, const std::string& created, const std::string& password)
{
    return test::Shell("openssl dgst -sha1 -binary | base64 | tr -d '\\n'", nonce + created + password);
}

std::string TokenEnvelope(const std::wstring& user, const std::wstring& password)
{
    _tds__GetDeviceInformation request{};
    __tds__GetDeviceInformation wrapper{&request};
    CallEnvelopes envelopes;
    EXPECT_EQ(BuildEnvelopes(CredentialMode::WsSecurity, user, password, {}, Operation::tds__GetDeviceInformation,
                             &wrapper, envelopes),
              SOAP_OK);
    return envelopes.wsse;
}

TEST(UsernameToken, DigestsNonceCreationTimeAndPasswordAsTheProfileSays)
{
    const std::string nonce = "0123456789abcdefghi\x7f";
    const auto created = zebbase::Time::FromUnixSeconds(1580515198.25);
    const struct {
        std::wstring password;
        std::string bytes;
    } cases[] = {
        {L"secret", "secret"},
        {L"p\u00e4ss", "p\xe4ss"},         // Latin-1 fits
        {L"\u0141ukasz", "\xc5\x81ukasz"}, // it doesn't: UTF-8
    };
    for (const auto& [password, bytes] : cases) {
        UsernameToken token(L"admin", password, nonce, created);
        const _wsse__UsernameToken* username = token.Security()->UsernameToken;
        ASSERT_NE(username, nullptr);
        EXPECT_STREQ(username->Created, "2020-01-31T23:59:58.250Z");
        EXPECT_EQ(Base64Decode(username->Nonce), nonce);
        EXPECT_EQ(username->Password->__item, OpensslDigest(nonce, "2020-01-31T23:59:58.250Z", bytes)) << bytes;
        EXPECT_STREQ(username->Password->Type, kPasswordDigestType);
    }
}

TEST(UsernameToken, GoesOutInAnEnvelopeThatOpensslRecomputes)
{
    const std::string envelope = TokenEnvelope(L"\u0141ukasz", L"se\"cr<et");
    const std::string nonceText = XPath(envelope, "Nonce");
    const std::string created = XPath(envelope, "Created");
    const std::string nonce = Base64Decode(nonceText);
    EXPECT_EQ(XPath(envelope, "Username"), "\xc5\x81ukasz");
    EXPECT_EQ(XPath(envelope, "Password"), OpensslDigest(nonce, created, "se\"cr<et"));

    EXPECT_EQ(nonceText.size(), 28u);
    ASSERT_EQ(nonce.size(), kNonceSize);
    for (const char byte : nonce)
        EXPECT_GE(static_cast<unsigned char>(byte), 32);
    // yyyy-mm-ddThh:mm:ss.mmmZ
    ASSERT_EQ(created.size(), 24u) << created;
    EXPECT_EQ(created[10], 'T');
    EXPECT_EQ(created[19], '.');
    EXPECT_EQ(created.back(), 'Z');

    EXPECT_EQ(envelope.find("EncodingType"), std::string::npos);
    EXPECT_EQ(envelope.find("mustUnderstand"), std::string::npos);
    EXPECT_NE(envelope.find(std::string("Type=\"") + kPasswordDigestType + "\""), std::string::npos);
    EXPECT_EQ(envelope.find("se\"cr<et"), std::string::npos) << "the password itself never goes out";

    EXPECT_NE(XPath(TokenEnvelope(L"admin", L"pw"), "Nonce"), XPath(TokenEnvelope(L"admin", L"pw"), "Nonce"));
}

TEST(UsernameToken, DrawsNonceBytesOverThePrintableRangeAndDelete)
{
    int seen[128] = {};
    for (int i = 0; i < 500; ++i)
        for (const char byte : DrawNonce())
            ++seen[static_cast<unsigned char>(byte) < 128 ? static_cast<unsigned char>(byte) : 0];
    EXPECT_EQ(seen[0], 0);
    for (int value = 32; value <= 127; ++value)
        EXPECT_GT(seen[value], 0) << value;
    for (int value = 1; value < 32; ++value)
        EXPECT_EQ(seen[value], 0) << value;
}

} // namespace
} // namespace ONVIF
