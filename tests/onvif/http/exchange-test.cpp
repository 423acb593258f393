#include "onvif/http/http-digest-auth.h"
#include "onvif/http/http-error-category.h"
#include "onvif/http/request-head.h"
#include "onvif/http/response-reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "onvif/soap/onvif-error-category.h"
#include "zebbase/net/ip-address.h"

namespace ONVIF {
namespace {

using Result = ResponseReader::Result;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

TEST(RequestHead, HoldsTheLinesOfAPostInOrder)
{
    HttpDigestAuth auth(L"admin", L"pw");
    EXPECT_EQ(BuildRequestHead(L"/onvif/device_service", zebbase::IPAddress("10.0.0.7"), auth, 312).str(),
              "POST /onvif/device_service HTTP/1.1\r\n"
              "Connection: Keep-Alive\r\n"
              "Host: 10.0.0.7\r\n"
              "Content-Type: application/soap+xml; charset=utf-8\r\n"
              "Content-Length: 312\r\n"
              "User-Agent: Ulvex ONVIF Client 2.10.68.697\r\n"
              "\r\n");

    // A challenge adds the Digest answer after Host; a path that could end the line is encoded, and IPv6 bracketed.
    auth.ParseChallenge("realm=\"cam\", nonce=\"n\", qop=\"auth\"");
    const std::string head = BuildRequestHead(L"/a b\r\nX: 1", zebbase::IPAddress("fe80::1"), auth, 1).str();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /a%20b%0D%0AX:%201 HTTP/1.1");
    EXPECT_NE(head.find("\r\nHost: [fe80::1]\r\nAuthorization: Digest username=\"admin\""), std::string::npos);
    EXPECT_NE(head.find("uri=\"/a%20b%0D%0AX:%201\""), std::string::npos);
    EXPECT_NE(head.find(",nc=00000001,"), std::string::npos);
    EXPECT_NE(BuildRequestHead(L"/", zebbase::IPAddress("10.0.0.7"), auth, 1).str().find(",nc=00000002,"),
              std::string::npos);
}

// Feeds the stream cut at one place and gives the last result.
Result ReadSplit(const std::string& stream, std::size_t split, ResponseReader& reader, HttpDigestAuth& auth)
{
    Result result = reader.Push(std::string_view(stream).substr(0, split), auth);
    if (result == Result::Waiting)
        result = reader.Push(std::string_view(stream).substr(split), auth);
    return result;
}

TEST(ResponseReader, JudgesEachAnswerAtEverySplit)
{
    const auto http = [](std::uint32_t status) { return zebbase::MakeHttpError(status); };
    const std::string unauthorized = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
    const std::string unseparable = "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n";
    constexpr auto kWhole = std::string::npos;
    const struct {
        std::string stream;
        std::size_t firstEnd; // for two messages: from here on the first is judged on its own, which rows above show
        Result result;
        std::error_code error;
    } cases[] = {
        {kOk, kWhole, Result::Answer, {}},
        {"HTTP/1.1 100 Continue\r\n\r\n" + kOk, kWhole, Result::Answer, {}},
        {"HTTP/1.1 500 Internal\r\nContent-Length: 5\r\n\r\nfault", kWhole, Result::Answer, http(500)},
        {"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", kWhole, Result::Answer, http(204)},
        {unauthorized, kWhole, Result::RetryWithAuth, {}},
        {"ICY 200 OK\r\nContent-Length: 0\r\n\r\n", kWhole, Result::Answer, http(65535)},
        {"HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'x') + "\r\n\r\n", kWhole, Result::Failed, http(65535)},
        {unseparable, kWhole, Result::Failed, http(65535)},
        {kOk + kOk, kOk.size(), Result::Failed, make_error_code(Error::TooManyMessages)},
        {unauthorized + "\x01garbage\r\n\r\n", unauthorized.size(), Result::Failed,
         make_error_code(Error::TooManyMessages)},
        // A failed separation stands, though an answer came complete before it.
        {kOk + unseparable, kOk.size(), Result::Failed, http(65535)},
        {unauthorized + unseparable, unauthorized.size(), Result::Failed, http(65535)},
    };
    for (const auto& [stream, firstEnd, result, error] : cases) {
        for (std::size_t split = 0; split <= stream.size() && split < firstEnd; ++split) {
            ResponseReader reader;
            HttpDigestAuth auth(L"u", L"p");
            const Result got = ReadSplit(stream, split, reader, auth);
            ASSERT_EQ(got, result) << stream.substr(0, 60) << " split at " << split;
            if (got != Result::RetryWithAuth) {
                ASSERT_EQ(reader.Error(), error) << stream.substr(0, 60) << " split at " << split;
            }
        }
    }
}

TEST(ResponseReader, RetriesAFirst401OnceAndLearnsDigestChallengesFromAnyAnswer)
{
    const std::string challenge = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", "
                                  "nonce=\"abc\", qop=\"auth\"\r\nContent-Length: 0\r\n\r\n";
    ResponseReader reader;
    HttpDigestAuth auth(L"u", L"p");
    ASSERT_EQ(reader.Push(challenge, auth), Result::RetryWithAuth);
    EXPECT_EQ(reader.Message().authScheme, zebbase::HttpSeparator::HttpInfo::Digest);
    EXPECT_TRUE(auth.HasChallenge());

    reader.Restart(true);
    ASSERT_EQ(reader.Push(challenge, auth), Result::Answer) << "no third attempt";
    EXPECT_EQ(reader.Error(), zebbase::MakeHttpError(401));

    // An answer of 200 that brings a new nonce updates the authenticator all the same; Basic is never handed over.
    reader.Restart(false);
    HttpDigestAuth fresh(L"u", L"p");
    ASSERT_EQ(
        reader.Push("HTTP/1.1 200 OK\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n", fresh),
        Result::Answer);
    EXPECT_FALSE(fresh.HasChallenge());
    reader.Restart(false);
    ASSERT_EQ(reader.Push("HTTP/1.1 200 OK\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"xyz\"\r\n"
                          "Content-Length: 2\r\n\r\nok",
                          fresh),
              Result::Answer);
    EXPECT_TRUE(fresh.HasChallenge());
    EXPECT_EQ(reader.Message().body, "ok");
    EXPECT_FALSE(reader.Error());

    // A 401 without any challenge says so in its scheme.
    reader.Restart(false);
    ASSERT_EQ(reader.Push("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", fresh), Result::RetryWithAuth);
    EXPECT_EQ(reader.Message().authScheme, zebbase::HttpSeparator::HttpInfo::NoChallenge);
}

TEST(ResponseReader, StartsAfreshWithoutTheHalfAnswerOfAnEarlierStream)
{
    ResponseReader reader;
    HttpDigestAuth auth(L"u", L"p");
    ASSERT_EQ(reader.Push(kOk.substr(0, 20), auth), Result::Waiting);
    reader.Restart(false);
    ASSERT_EQ(reader.Push(kOk, auth), Result::Answer);
    EXPECT_EQ(reader.Message().body, "hello");

    // After a stream that could not be separated, a restarted reader reads the next one.
    ASSERT_EQ(reader.Push("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", auth), Result::Failed);
    reader.Restart(false);
    EXPECT_EQ(reader.Push(kOk, auth), Result::Answer);
}

} // namespace
} // namespace ONVIF
