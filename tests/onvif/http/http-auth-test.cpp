#include "onvif/http/basic-auth.h"
#include "onvif/http/http-digest-auth.h"
#include "onvif/http/http-error-category.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"

namespace ONVIF {
namespace {

// The parameters of an Authorization: Digest line, with their quotes.
std::map<std::string, std::string> Parameters(const std::string& line)
{
    const std::string prefix = "Authorization: Digest ";
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    std::map<std::string, std::string> parameters;
    std::size_t position = prefix.size();
    const std::size_t end = line.size() - 2;
    while (position < end) {
        const auto equals = line.find('=', position);
        std::size_t next = equals + 1;
        if (line[next] == '"') {
            ++next;
            while (line[next] != '"')
                next += line[next] == '\\' ? 2 : 1;
            ++next;
        } else {
            next = std::min(line.find(',', next), end);
        }
        parameters[line.substr(position, equals - position)] = line.substr(equals + 1, next - equals - 1);
        position = next + 1;
    }
    return parameters;
}

std::string OpensslMd5(const std::string& text)
{
    return test::Shell("openssl dgst -md5 -r | cut -c1-32 | tr -d '\\n'", text);
}

TEST(HttpDigestAuth, GivesTheResponsesOfTheRfcExamples)
{
    // RFC 2617 3.5, which offers "auth,auth-int".
    HttpDigestAuth rfc2617(L"Mufasa", L"Circle Of Life");
    rfc2617.ParseChallenge("realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                           "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    EXPECT_EQ(rfc2617.BuildAuthorization(L"/dir/index.html", "GET", "0a4f113b"),
              "Authorization: Digest username=\"Mufasa\",realm=\"testrealm@host.com\","
              "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",uri=\"/dir/index.html\",qop=\"auth\",nc=00000001,"
              "cnonce=\"0a4f113b\",response=\"6629fae49393a05397450978507c4ef1\","
              "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n");

    // RFC 7616 3.9.1, MD5: "auth" is chosen though it comes second, and the algorithm goes back quoted.
    HttpDigestAuth rfc7616(L"Mufasa", L"Circle of Life");
    rfc7616.ParseChallenge("realm=\"http-auth@example.org\", qop=\"auth-int, auth\", algorithm=MD5, "
                           "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                           "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
    const auto parameters = Parameters(
        rfc7616.BuildAuthorization(L"/dir/index.html", "GET", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ"));
    EXPECT_EQ(parameters.at("response"), "\"8ca523f5e9506fed4657c9700eebdbec\"");
    EXPECT_EQ(parameters.at("algorithm"), "\"MD5\"");
    EXPECT_EQ(parameters.at("qop"), "\"auth\"");

    // RFC 2069, without qop: the short form, and no qop, nc or cnonce.
    HttpDigestAuth rfc2069(L"Mufasa", L"Circle Of Life");
    rfc2069.ParseChallenge("realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"");
    EXPECT_EQ(rfc2069.GetAuthorization(L"/dir/index.html", "GET", ""),
              "Authorization: Digest username=\"Mufasa\",realm=\"testrealm@host.com\","
              "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",uri=\"/dir/index.html\","
              "response=\"670fd8c2df070c60b045671b8b24ff02\"\r\n");
    EXPECT_EQ(rfc2069.GetNonceCount(), 0u);
}

TEST(HttpDigestAuth, CountsRequestsPerNonceWithFreshClientNonces)
{
    HttpDigestAuth auth(L"admin", L"pw");
    auth.ParseChallenge("realm=\"cam\", qop=\"auth,auth-int\", nonce=\"abc\"");
    const auto first = Parameters(auth.BuildAuthorization(L"/onvif/device_service", "POST", ""));
    const auto second = Parameters(auth.BuildAuthorization(L"/onvif/device_service", "POST", ""));
    EXPECT_EQ(first.at("nc"), "00000001");
    EXPECT_EQ(second.at("nc"), "00000002");
    EXPECT_NE(first.at("cnonce"), second.at("cnonce"));

    // A repeated nonce goes on counting, and so does a copy; a new nonce starts again.
    auth.ParseChallenge("nonce=\"abc\"");
    HttpDigestAuth copy(auth);
    EXPECT_EQ(Parameters(copy.BuildAuthorization(L"/", "POST", "")).at("nc"), "00000003");
    copy.ParseChallenge("nonce=\"def\"");
    EXPECT_EQ(Parameters(copy.BuildAuthorization(L"/", "POST", "")).at("nc"), "00000001");
    EXPECT_EQ(Parameters(auth.BuildAuthorization(L"/", "POST", "")).at("nc"), "00000003");
}

TEST(HttpDigestAuth, ReadsChallengeParametersAsDevicesWriteThem)
{
    const struct {
        const char* challenge;
        const char* parameter;
        const char* value; // as sent back; null when left out
    } cases[] = {
        {"realm=\"r\", nonce=\"n\", stale=FALSE,algorithm=MD5", "algorithm", "\"MD5\""},
        {"realm=\"r\", nonce=\"n\", opaque=xyz", "opaque", "\"xyz\""},
        {"Realm=\"Cam\",  NONCE = \"n\"", "realm", "\"Cam\""},
        {"realm=\"r\", nonce=\"n\", Qop=\"auth-int\"", "qop", "\"auth-int\""},
        {"realm=\"r\", nonce=\"n\", qop=\"auth\"", "algorithm", nullptr},
        {"realm=\"r\", nonce=\"n", "nonce", "\"n\""},
        {"realm=\"r\", nonce=\"n\"", "opaque", nullptr},
    };
    for (const auto& [challenge, parameter, value] : cases) {
        HttpDigestAuth auth(L"u", L"p");
        auth.ParseChallenge(challenge);
        ASSERT_TRUE(auth.HasChallenge()) << challenge;
        const auto parameters = Parameters(auth.BuildAuthorization(L"/", "POST", "c"));
        if (value)
            EXPECT_EQ(parameters.count(parameter) ? parameters.at(parameter) : "(none)", value) << challenge;
        else
            EXPECT_EQ(parameters.count(parameter), 0u) << challenge;
    }
}

TEST(HttpDigestAuth, KeepsWhatALaterChallengeOmitsAndRefusesOneThatBreaksTheLine)
{
    HttpDigestAuth auth(L"u", L"p");
    EXPECT_FALSE(auth.HasChallenge());
    auth.ParseChallenge("no pairs at all");
    EXPECT_FALSE(auth.HasChallenge());
    auth.ParseChallenge("realm=\"r\", nonce=\"n1\", opaque=\"o\", qop=\"auth\"");
    auth.ParseChallenge("nonce=\"n2\"");
    auto parameters = Parameters(auth.BuildAuthorization(L"/", "POST", "c"));
    EXPECT_EQ(parameters.at("opaque"), "\"o\"");
    EXPECT_EQ(parameters.at("qop"), "\"auth\"");
    EXPECT_EQ(parameters.at("nonce"), "\"n2\"");

    const std::string bad[] = {"nonce=\"x\"\r\nX-Injected: 1", std::string("nonce=\"x\0y\"", 11), "nonce=\"x\ny\""};
    for (const auto& challenge : bad) {
        auth.ParseChallenge(challenge);
        EXPECT_EQ(Parameters(auth.BuildAuthorization(L"/", "POST", "c")).at("nonce"), "\"n2\"");
    }
}

TEST(HttpDigestAuth, SendsTheBytesItHashesAndEscapesThemInTheHead)
{
    // A user name of U+00E9 U+0141 has no Latin-1 form: UTF-8 is sent and hashed. The quote and backslash are escaped
    // in the head only; the path's blank is percent-encoded alike in uri and hash.
    HttpDigestAuth auth(L"\u00e9\u0141\"\\", L"pw");
    auth.ParseChallenge("realm=\"cam\", nonce=\"n\"");
    const auto parameters = Parameters(auth.BuildAuthorization(L"/a b", "POST", ""));
    const std::string user = "\xc3\xa9\xc5\x81\"\\";
    EXPECT_EQ(parameters.at("username"), "\"\xc3\xa9\xc5\x81\\\"\\\\\"");
    EXPECT_EQ(parameters.at("uri"), "\"/a%20b\"");
    const std::string expected = OpensslMd5(OpensslMd5(user + ":cam:pw") + ":n:" + OpensslMd5("POST:/a%20b"));
    EXPECT_EQ(parameters.at("response"), "\"" + expected + "\"");

    // Latin-1 stays Latin-1.
    HttpDigestAuth latin1(L"\u00e9", L"\u00fc");
    latin1.ParseChallenge("realm=\"cam\", nonce=\"n\"");
    const auto latin1Parameters = Parameters(latin1.BuildAuthorization(L"/", "POST", ""));
    EXPECT_EQ(latin1Parameters.at("username"), "\"\xe9\"");
    EXPECT_EQ(latin1Parameters.at("response"),
              "\"" + OpensslMd5(OpensslMd5("\xe9:cam:\xfc") + ":n:" + OpensslMd5("POST:/")) + "\"");
}

TEST(BasicAuth, SendsCredentialsOnlyAfterAChallengeWithAQuotedRealm)
{
    const struct {
        const char* challenge;
        bool usable;
    } cases[] = {
        {"realm=\"cam\"", true}, {"charset=\"UTF-8\", realm=\"cam\"", true},
        {"realm=cam", false},    {"realm=\"\"", false},
        {"realm=\"cam", false},  {"realm=\"cam\"\r\n", false},
    };
    for (const auto& [challenge, usable] : cases) {
        BasicAuth auth(L"admin", L"");
        auth.ParseChallenge(challenge);
        EXPECT_EQ(auth.HasChallenge(), usable) << challenge;
    }
    BasicAuth auth(L"admin", L"");
    EXPECT_EQ(auth.GetAuthorization(L"/", "DESCRIBE", ""), "Authorization: Basic YWRtaW46\r\n");
    BasicAuth rfc(L"Aladdin", L"open sesame"); // RFC 7617 2
    EXPECT_EQ(rfc.GetAuthorization(L"/", "DESCRIBE", ""), "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
}

TEST(HttpErrorCategory, NamesTheStatusesThatLogsShow)
{
    const struct {
        int status;
        const char* message;
    } cases[] = {
        {101, "HTTP/Switching Protocols"}, {200, "HTTP/OK"},        {400, "HTTP/Bad Request"},
        {401, "HTTP/Unauthorized"},        {404, "HTTP/Not Found"}, {500, "HTTP/Internal Server Error"},
        {65535, "HTTP/Unknown Error"},     {302, "HTTP/302"},
    };
    for (const auto& [status, message] : cases) {
        EXPECT_EQ(zebbase::MakeHttpError(static_cast<std::uint32_t>(status)).message(), message);
        zebbase::NarrowStream stream;
        WriteHttpStatus(stream, static_cast<std::uint32_t>(status));
        EXPECT_EQ(stream.str(), message);
    }
    EXPECT_STREQ(zebbase::GetHttpErrorCategory().name(), "HTTP");
}

} // namespace
} // namespace ONVIF
