/*
 * Checks how byte streams are split into messages, from the delimiter search up to the RTSP and
 * HTTP separators and the base they share. A test pushes bytes, in one piece or many, and then
 * takes the finished units; a push that returns false means the stream was refused. Units and
 * Describe turn the outcome into a list of strings, so that runs with different cuts can be
 * compared directly. The later tests turn to limits: header and body sizes, memory held, malformed
 * chunks and the log entry that a refusal leaves.
 */
#include "zebbase/net/delimiter-finder.h"
#include "zebbase/net/http-separator.h"
#include "zebbase/net/rtsp-separator.h"

#include "zebbase/log/log-dispatcher.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace zebbase {
namespace {

// Literals in the cases below depend on these limits: HttpBody is 6291456, so 6291457 and the
// chunk size 600001, which is hexadecimal, are each one byte too many. Change a limit and those
// cases have to change with it.
constexpr std::uint64_t RtspBody = 0x4000000, HttpBody = 0x600000, MaxHeader = 4096;

// The message goes last because it may hold spaces and line ends of its own; the fields before it
// keep a fixed order that expected texts can be matched against.
std::string Describe(const RTSPSeparator::RtspInfo& unit)
{
    std::ostringstream text;
    text << "interleaved " << unit.isInterleaved << " channel " << unit.channel << " status " << unit.statusCode
         << " cseq " << unit.cseq << " scheme " << unit.authScheme << " params [" << unit.authParams << "] "
         << unit.message;
    return text.str();
}

// The start line's fields come first and the body last, so that a test can check one with
// starts_with and the other with ends_with and ignore the headers between them.
std::string Describe(const HttpSeparator::HttpInfo& unit)
{
    std::ostringstream text;
    text << "type " << unit.messageType << " status " << unit.statusCode << " version " << unit.version << " path ["
         << unit.path << "] query [" << unit.query << "] keepAlive " << unit.keepAlive << " scheme " << unit.authScheme
         << " challenge [" << unit.challenge << "]";
    for (const auto& [name, value] : unit.headers)
        text << " " << name << "=[" << value << "]";
    text << " body " << unit.body;
    return text.str();
}

// The units of a stream pushed in pieces that end at the given offsets, and "failed" after a refused push.
template <typename Separator>
std::vector<std::string> Units(std::string_view stream, const std::vector<std::size_t>& cuts = {},
                               std::uint64_t maxBody = RtspBody)
{
    // One separator takes all the pieces, since what it remembers between pushes is what the cuts
    // are meant to test.
    Separator separator(maxBody, MaxHeader);
    bool failed = false;
    std::size_t begin = 0;
    // Cuts have to ascend and stay within the stream, or end - begin would wrap around. The cut
    // {3} in a stream of 10 bytes gives pieces of 3 and 7 bytes, the second pushed after the loop.
    for (const auto end : cuts) {
        // Once a push is refused, the short circuit skips the later ones.
        failed = failed || !separator.Push(stream.substr(begin, end - begin));
        begin = end;
    }
    failed = failed || (begin < stream.size() && !separator.Push(stream.substr(begin)));
    std::vector<std::string> units;
    // Units are taken even after a refusal, so those completed before it are listed ahead of
    // "failed".
    for (const auto& unit : separator.TakeMessages())
        units.push_back(Describe(unit));
    if (failed)
        units.push_back("failed");
    return units;
}

// The stream gives the same units whole, byte by byte and cut in two anywhere.
template <typename Separator>
void ExpectSameUnitsAtEverySplit(const std::string& stream)
{
    // The runs are compared only with each other, so a stream that is misread the same way at
    // every cut would pass. Callers therefore check the content of the units as well.
    const auto whole = Units<Separator>(stream);
    std::vector<std::size_t> everyByte;
    // The cuts stop at size - 1; Units pushes the last byte as the remainder.
    for (std::size_t i = 1; i < stream.size(); ++i)
        everyByte.push_back(i);
    EXPECT_EQ(Units<Separator>(stream, everyByte), whole) << "byte by byte";
    // Each cut parses the whole stream again, so the time grows with the square of its length;
    // keep the streams short.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        ASSERT_EQ(Units<Separator>(stream, {cut}), whole) << "cut at " << cut;
    }
}

// Builds an interleaved frame: a dollar sign, the channel, the payload's length in two bytes with
// the high one first, then the payload. Frame(1, "abc") is 24 01 00 03 61 62 63 in hexadecimal.
// The braces make a string from a list of characters, so zero bytes are kept. A payload over 65535
// bytes would lose the upper bits of its length.
std::string Frame(std::uint8_t channel, std::string_view payload)
{
    return std::string{'$', static_cast<char>(channel), static_cast<char>(payload.size() >> 8),
                       static_cast<char>(payload.size() & 0xFF)} +
           std::string(payload);
}

TEST(DelimiterFinder, FindsEachMatchAcrossPieces)
{
    const struct {
        std::vector<std::string> pieces;
        // An offset points just past the match and counts from the start of its own piece. In the
        // second case the delimiter's last byte opens the second piece, hence 1, and the next
        // match ends at 7. Matches don't overlap: four CR LF in a row give 4 and 8, not 4, 6 and
        // 8.
        std::vector<std::string> expected; // per piece, the offsets of its matches
    } cases[] = {
        {{"ab\r\n\r\ncd"}, {"6"}},       {{"ab\r\n\r", "\ncd\r\n\r\n"}, {"", "1 7"}},
        {{"\r\n\r\r\n\r\n"}, {"7"}},     {{"\r\r\r\n\r", "\r\n\r\n"}, {"", "4"}},
        {{"\r\n\r\n\r\n\r\n"}, {"4 8"}},
    };
    for (const auto& [pieces, expected] : cases) {
        // The finder lives as long as the case, because it has to carry a partly matched delimiter
        // from one piece to the next.
        DelimiterFinder finder("\r\n\r\n");
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::string_view rest = pieces[i];
            std::string found;
            std::size_t base = 0;
            // Find counts from the start of what it is given, so base adds up the bytes already
            // removed. For "4 8" it returns 4 twice, and the second is recorded as 4 + 4.
            while (const auto end = finder.Find(rest)) {
                found += (found.empty() ? "" : " ") + std::to_string(base + *end);
                base += *end;
                rest.remove_prefix(*end);
            }
            EXPECT_EQ(found, expected[i]) << testing::PrintToString(pieces);
        }
    }
}

TEST(RTSPSeparator, SeparatesGStreamersAnswersAndFramesAtEverySplit)
{
    const auto stream = test::ReadFile(test::ProjectPath("tests/zebbase/net/data/gst-rtsp-server.bin"));
    RTSPSeparator separator(RtspBody, MaxHeader);
    ASSERT_TRUE(separator.Push(stream));
    const auto units = separator.TakeMessages();
    std::vector<std::uint32_t> cseqs;
    std::size_t frames = 0, bytes = 0;
    for (const auto& unit : units) {
        // The sum is compared with the stream's size below, which catches bytes that are dropped,
        // counted twice or left in the separator.
        bytes += unit.message.size();
        if (unit.isInterleaved) {
            ++frames;
            // The casts matter where char is signed: a length byte of 0x80 or more would otherwise
            // turn negative. Length bytes 02 10 mean 528 bytes of payload and a message of 532.
            EXPECT_EQ(unit.message.size(), 4u + (static_cast<std::uint8_t>(unit.message[2]) << 8) +
                                               static_cast<std::uint8_t>(unit.message[3]));
            EXPECT_EQ(unit.channel, 0u);
            EXPECT_EQ(unit.statusCode, 0u);
            continue;
        }
        EXPECT_EQ(unit.statusCode, 200u) << unit.message;
        cseqs.push_back(unit.cseq);
    }
    EXPECT_EQ(cseqs, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_GE(frames, 3u);
    EXPECT_EQ(bytes, stream.size());
    ExpectSameUnitsAtEverySplit<RTSPSeparator>(stream);
}

TEST(HttpSeparator, SeparatesPythonsAnswersAtEverySplit)
{
    const auto stream = test::ReadFile(test::ProjectPath("tests/zebbase/net/data/python-http-server.bin"));
    HttpSeparator separator(HttpBody, MaxHeader);
    ASSERT_TRUE(separator.Push(stream));
    const auto units = separator.TakeMessages();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units.front().statusCode, 200u);
    EXPECT_EQ(units.front().keepAlive, 1u);
    EXPECT_EQ(units.front().body, "Hello, world!\nHello, world!\nHello, world!\n");
    EXPECT_EQ(units.front().headers.at("content-type"), "text/plain");
    EXPECT_EQ(units.back().statusCode, 404u);
    EXPECT_EQ(units.back().keepAlive, 0u);
    EXPECT_TRUE(units.back().body.starts_with("<!DOCTYPE HTML>")) << units.back().body;
    // The start and the size stand in for the whole page; a body that was cut short or ran on
    // would have another size.
    EXPECT_EQ(units.back().body.size(), 335u);
    ExpectSameUnitsAtEverySplit<HttpSeparator>(stream);
}

TEST(HttpSeparator, JoinsAChunkedBodyAtEverySplit)
{
    // Content-Length contradicts the chunks on purpose: had it won, the body would be "4;n". The
    // chunk extension and the space after "chunked" must be ignored, and the 204 that follows has
    // neither a length nor a body.
    const std::string stream = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked \r\nContent-Length: 3\r\n\r\n"
                               "4;name=value\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n"
                               "HTTP/1.1 204 No Content\r\n\r\n";
    const auto units = Units<HttpSeparator>(stream);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units[0].ends_with(" body Wikipedia")) << units[0];
    EXPECT_TRUE(units[1].starts_with("type 1 status 204")) << units[1];
    ExpectSameUnitsAtEverySplit<HttpSeparator>(stream);
}

// The chunked message is complete at its zero-size line, so its last line end may reach the next message's separator.
TEST(HttpSeparator, SkipsALineEndBeforeAMessage)
{
    HttpSeparator separator(HttpBody, MaxHeader);
    ASSERT_TRUE(separator.Push("\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    const auto units = separator.TakeMessages();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.front().body, "ok");
}

TEST(RTSPSeparator, TakesADollarInAHeaderAsText)
{
    // The dollar signs stand where they could be mistaken for a frame: inside a header value, at
    // the start of a body and right before a line end. Content-Length 4 takes "$a$b" as the body,
    // so the real frame begins directly after it.
    const std::string stream = "RTSP/1.0 200 OK\r\nCSeq: 7\r\nSession: $ab$cd\r\nContent-Length: 4\r\n\r\n$a$b" +
                               Frame(1, "abc") + "RTSP/1.0 200 OK\r\nCSeq: 8\r\nSession: $\r\n\r\n" + Frame(2, "");
    const auto units = Units<RTSPSeparator>(stream);
    // The stream holds four units, but the last is an empty frame at the end of the push, which
    // isn't handed over yet.
    ASSERT_EQ(units.size(), 3u) << testing::PrintToString(units);
    EXPECT_TRUE(units[0].find("cseq 7") != std::string::npos &&
                units[0].ends_with("$ab$cd\r\nContent-Length: 4\r\n\r\n$a$b"))
        << units[0];
    // The frame's status and cseq are 0, although the response just before it had 200 and 7.
    EXPECT_EQ(units[1], "interleaved 1 channel 1 status 0 cseq 0 scheme 0 params [] " + Frame(1, "abc"));
    EXPECT_TRUE(units[2].find("cseq 8") != std::string::npos) << units[2];
    ExpectSameUnitsAtEverySplit<RTSPSeparator>(stream);

    // An empty frame at the end of a push is handed over with the next one.
    RTSPSeparator separator(RtspBody, MaxHeader);
    ASSERT_TRUE(separator.Push(Frame(200, "")));
    EXPECT_TRUE(separator.TakeMessages().empty());
    ASSERT_TRUE(separator.Push(Frame(3, "x")));
    const auto frames = separator.TakeMessages();
    ASSERT_EQ(frames.size(), 2u);
    // A channel above 127 shows that the byte is read as unsigned.
    EXPECT_EQ(frames[0].channel, 200u);
    EXPECT_EQ(frames[0].message, Frame(200, ""));
    EXPECT_EQ(frames[1].message, Frame(3, "x"));
}

TEST(RTSPSeparator, ReadsStatusCSeqAndTheFirstChallenge)
{
    // Header names match in any case, and the spaces around a value are dropped. Scheme 1 is Basic
    // and 2 is Digest; with two challenges the first is the one kept. A number that can't be read
    // becomes 0, and so does 99999999999, which is too large for 32 bits and must not wrap. A
    // request from the server gets cseq 0 even though it carries a CSeq of its own.
    const struct {
        std::string header;
        std::string expected;
    } cases[] = {
        {"RTSP/1.0 401 Unauthorized\r\ncseq:   3 \r\nwww-AUTHENTICATE: DIGEST  realm=\"cam\", nonce=\"a$b\" \r\n"
         "WWW-Authenticate: Basic realm=\"cam\"\r\n",
         "status 401 cseq 3 scheme 2 params [realm=\"cam\", nonce=\"a$b\"]"},
        {"RTSP/1.0 401 Unauthorized\r\nCSeq: 4\r\nWWW-Authenticate: Basic realm=\"x\"\r\n",
         "status 401 cseq 4 scheme 1 params [realm=\"x\"]"},
        // Names match at the start of a line only.
        {"RTSP/1.0 200 OK\r\nX-CSeq: 9\r\nServer: cseq: 8\r\nCSeq: 5\r\n", "status 200 cseq 5 scheme 0 params []"},
        {"RTSP/1.0 abc\r\nCSeq: x1\r\n", "status 0 cseq 0 scheme 0 params []"},
        {"RTSP/1.0 200 OK\r\nCSeq: 99999999999\r\n", "status 200 cseq 0 scheme 0 params []"},
        // A request from the server inherits nothing from the response before it.
        {"GET_PARAMETER rtsp://cam RTSP/1.0\r\nCSeq: 12\r\n", "status 0 cseq 0 scheme 0 params []"},
    };
    for (const auto& [header, expected] : cases) {
        // The case follows a response with status 500 and CSeq 77 and then a frame, so a value
        // carried over from either would show up in its unit.
        const auto stream = "RTSP/1.0 500 Error\r\nCSeq: 77\r\n\r\n" + Frame(9, "ab") + header + "\r\n";
        const auto units = Units<RTSPSeparator>(stream);
        ASSERT_EQ(units.size(), 3u) << header;
        // The 22 characters end just before the channel number, so this only checks that the
        // middle unit is the frame.
        EXPECT_EQ(units[1].substr(0, 22), "interleaved 1 channel ") << header;
        EXPECT_EQ(units[2], "interleaved 0 channel 0 " + expected + " " + header + "\r\n");
    }
}

TEST(HttpSeparator, ReadsTheStartLineAndKeepAlive)
{
    // Status 65535 marks a message without a status, such as a request, while a status that can't
    // be read is 0. The version is the digit after the dot, and it sets the default: 1.1 keeps the
    // connection alive and 1.0 doesn't, unless a Connection header says otherwise. A start line
    // that isn't HTTP gives 255 for type, version and scheme, and its Connection header is not
    // applied.
    const struct {
        std::string header;
        std::string expected;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", "type 1 status 200 version 1 path [] query [] keepAlive 1"},
        {"HTTP/1.1 200 OK\r\nConnection:  Close \r\n", "type 1 status 200 version 1 path [] query [] keepAlive 0"},
        {"HTTP/1.0 200 OK\r\n", "type 1 status 200 version 0 path [] query [] keepAlive 0"},
        {"HTTP/1.0 200 OK\r\nconnection: Keep-Alive\r\n", "type 1 status 200 version 0 path [] query [] keepAlive 1"},
        {"HTTP/1.1 abc\r\n", "type 1 status 0 version 1 path [] query [] keepAlive 1"},
        {"GET /onvif/device?a=1&b HTTP/1.1\r\n", "type 0 status 65535 version 1 path [/onvif/device] query [a=1&b]"},
        {"POST /x HTTP/1.0\r\n", "type 0 status 65535 version 0 path [/x] query []"},
        {"RTSP/1.0 200 OK\r\nConnection: keep-alive\r\n",
         "type 255 status 65535 version 255 path [] query [] keepAlive 0 scheme 255"},
    };
    for (const auto& [header, expected] : cases) {
        // The message before has another status, version and challenge, none of which may carry over.
        const auto stream = "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=x\r\n\r\n" + header + "\r\n";
        const auto units = Units<HttpSeparator>(stream);
        ASSERT_EQ(units.size(), 2u) << header;
        // Only the beginning is compared, so a case may stop at the last field it cares about; the
        // two requests leave keepAlive open.
        EXPECT_TRUE(units[1].starts_with(expected)) << units[1];
    }
}

TEST(HttpSeparator, ChoosesTheChallengeThatCanBeAnswered)
{
    // Scheme 0 means no challenge, 1 Basic, 2 Digest and 255 one that can't be answered, such as
    // Negotiate. Digest wins over Basic in either order, but only with MD5, quoted or not, or with
    // no algorithm named; with SHA-256 it is passed over for a later challenge. In the last case
    // "algorithm=md5" is part of the quoted realm and must not count as the parameter, so Basic is
    // chosen.
    const struct {
        std::string fields;
        std::uint32_t scheme;
        std::string challenge;
    } cases[] = {
        {"", 0, ""},
        {"WWW-Authenticate: Basic realm=\"a\"\r\n", 1, "realm=\"a\""},
        {"WWW-Authenticate: Negotiate\r\n", 255, ""},
        {"WWW-Authenticate: Digest realm=\"a\", qop=\"auth\"\r\nWWW-Authenticate: Basic realm=\"b\"\r\n", 2,
         "realm=\"a\", qop=\"auth\""},
        {"WWW-Authenticate: Basic realm=\"b\"\r\nWWW-Authenticate: Digest realm=\"a\"\r\n", 2, "realm=\"a\""},
        {"WWW-Authenticate: Digest realm=\"s\", algorithm=SHA-256\r\n"
         "WWW-Authenticate: Digest realm=\"m\", algorithm=\"MD5\"\r\n",
         2, "realm=\"m\", algorithm=\"MD5\""},
        {"WWW-Authenticate: Digest realm=\"algorithm=md5\", algorithm=SHA-256\r\n"
         "WWW-Authenticate: Basic realm=\"last\"\r\n",
         1, "realm=\"last\""},
    };
    for (const auto& [fields, scheme, challenge] : cases) {
        HttpSeparator separator(HttpBody, MaxHeader);
        ASSERT_TRUE(separator.Push("HTTP/1.1 401 Unauthorized\r\n" + fields + "\r\n"));
        const auto units = separator.TakeMessages();
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units.front().authScheme, scheme) << fields;
        EXPECT_EQ(units.front().challenge, challenge) << fields;
    }
}

TEST(MsgSeparator, TakesBodiesByLengthOrChunks)
{
    // An empty Content-Length, a header whose name merely ends in Content-Length and an encoding
    // other than chunked all leave the body empty. Leading zeros don't make a chunk size too
    // large, so the last case reads three bytes. That stream stops right after its zero-size line
    // and still yields its unit.
    const struct {
        std::string stream;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\ncontent-LENGTH:     5\r\n\r\nhello", "hello"},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 5\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding:\tchunked\r\n\r\n0\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000003;x\r\nabc\r\n0\r\n", "abc"},
    };
    for (const auto& [stream, body] : cases) {
        HttpSeparator separator(HttpBody, MaxHeader);
        ASSERT_TRUE(separator.Push(stream)) << stream;
        const auto units = separator.TakeMessages();
        ASSERT_EQ(units.size(), 1u) << stream;
        EXPECT_EQ(units.front().body, body) << stream;
    }

    // Builds a header of exactly the given size, counting the 4 bytes of the two line ends that
    // close it. The start of the text takes 20 bytes, so 4096 leaves 4072 for the filler; a size
    // below 24 would wrap around.
    const auto header = [](std::size_t size) {
        std::string text = "HTTP/1.1 200 OK\r\nX: ";
        return text + std::string(size - text.size() - 4, 'x') + "\r\n\r\n";
    };
    // The closing empty line counts towards the limit: 4096 bytes in all still pass, and one more
    // is refused.
    EXPECT_EQ(Units<HttpSeparator>(header(4096)).size(), 1u);
    EXPECT_EQ(Units<HttpSeparator>(header(4097)), (std::vector<std::string>{"failed"}));
}

// What the separator holds of a unit, and how many units it has handed over.
class Holding : public MsgSeparator {
public:
    using MsgSeparator::MsgSeparator;
    // The capacity shows memory that was reserved but not filled, which the size would hide.
    std::size_t Held() const { return m_message.capacity(); }
    std::size_t handed = 0;

private:
    void OnMessage() override
    {
        ++handed;
        // Clearing leaves the capacity as it is, so Held() can stay high after a unit has been
        // handed over.
        m_message.clear();
    }
};

// A peer that announces a large body and sends little of it holds little memory.
TEST(MsgSeparator, HoldsNoMoreThanTheBytesThatCame)
{
    Holding separator(RtspBody, MaxHeader);
    // The announced length is 67108863, one below the limit, so the header is accepted and the
    // separator goes on to wait for the body.
    ASSERT_TRUE(separator.Push("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(RtspBody - 1) + "\r\n\r\n"));
    EXPECT_LT(separator.Held(), 4096u);
    const std::string mebibyte(1 << 20, 'x');
    ASSERT_TRUE(separator.Push(mebibyte));
    // Twice the bytes received leaves room for a string that doubles as it grows. The bound is
    // 2101248 bytes, far below the announced length.
    EXPECT_LE(separator.Held(), 2 * mebibyte.size() + 4096);
    EXPECT_EQ(separator.handed, 0u);
}

// Each stream is refused within a bounded number of bytes, however long it goes on.
TEST(MsgSeparator, RefusesBadStreamsEarly)
{
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The sizes probe the arithmetic. 10000000000000000 is 2 to the power of 64 and doesn't fit in
    // 64 bits; ffffffffffffffff just fits, but would wrap if added to a count. Chunks of 300000
    // and 300001 are each allowed, yet together come to 600001, one over the limit. Other cases
    // have a size line that never ends, lacks digits or isn't a number, or data that isn't
    // followed by CR LF.
    const struct {
        std::string stream;
        std::string endless; // repeated after the stream
    } cases[] = {
        {chunked, "1"},
        {chunked, " "},
        {chunked + "-1\r\n", "x"},
        {chunked + "10000000000000000\r\n", "x"},
        {chunked + "ffffffffffffffff\r\n", "x"},
        {chunked + "zz\r\n", "x"},
        {chunked + ";x\r\n", "x"},
        {chunked + "600001\r\n", "x"},
        {chunked + "300000\r\n" + std::string(0x300000, 'a') + "\r\n300001\r\n", "x"},
        {chunked + "4\r\nWikiX", "\r\n"},
        {chunked + "4\r\nWiki\rX", "\r\n"},
        {chunked + "0\r\nX-Trailer: 1\r\n", "\r\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "x"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n", "x"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 6291457\r\n\r\n", "x"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", "x"},
        {"HTTP/1.1 200 OK\r\n", "a"},
    };
    for (const auto& [stream, endless] : cases) {
        HttpSeparator separator(HttpBody, MaxHeader);
        // A refusal may come at once or only after more bytes, and either is accepted here.
        bool refused = !separator.Push(stream);
        const std::string piece(1024, endless.front());
        std::string pieces;
        // CR LF is repeated as a pair, 128 times for 256 bytes, because a piece made from its
        // first character alone would be nothing but CR.
        while (pieces.size() < 256) // the endless part is a repetition of one byte, or of CR LF
            pieces += endless;
        // Eight pieces of 1024 bytes are twice MaxHeader, so a header line that never ends has to
        // be refused within them.
        for (int i = 0; i < 8 && !refused; ++i)
            refused = !separator.Push(endless.size() == 1 ? piece : pieces);
        EXPECT_TRUE(refused) << stream.substr(0, 100);
        EXPECT_FALSE(separator.Push("HTTP/1.1 200 OK\r\n\r\n")) << "a refused stream stays refused";
    }
}

// Writes each entry as its level, a space and its text into a vector it doesn't own. The vector
// has to outlive the recorder, which is handed over to the dispatcher.
class Recorder : public ILogger {
public:
    explicit Recorder(std::vector<std::string>& texts) : m_texts(texts) {}
    void Log(const LogEntry& entry) override { m_texts.push_back(std::to_string(entry.level) + " " + entry.Text()); }

private:
    std::vector<std::string>& m_texts;
};

TEST(MsgSeparator, LogsWhyItRefused)
{
    std::vector<std::string> texts;
    // The reference is taken before the instance is used and released at the end of the test. The
    // checks in the loop are EXPECTs, which don't leave the test early and skip that release.
    LogDispatcher::AddInstanceRef();
    LogDispatcher::GetInstance()->AddLogger(std::make_unique<Recorder>(texts));
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The leading 2 is the entry's level. 5017 is the start line's 17 bytes plus 5000. In the
    // third case the first chunk fills the body limit exactly, so one more byte makes 6291457. The
    // texts are compared character for character, cut-off words included.
    const struct {
        std::string stream;
        std::string text;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n" + std::string(5000, 'x'), "2 Received excessive size of header data 5017 (>4096)"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 6291457\r\n\r\n",
         "2 Received excessive content-length of 6291457 (>6291456)"},
        {chunked + "600000\r\n" + std::string(0x600000, 'x') + "\r\n1\r\n",
         "2 Received excessive size of chunked da 6291457 (>6291456)"},
        {chunked + "1\r\nxx", "2 Received invalid end of chunked transmission"},
    };
    for (const auto& [stream, text] : cases) {
        // One recorder serves all cases, so the list is emptied first; the comparison below then
        // demands exactly one entry for each refusal.
        texts.clear();
        HttpSeparator separator(HttpBody, MaxHeader);
        EXPECT_FALSE(separator.Push(stream));
        EXPECT_EQ(texts, std::vector<std::string>{text});
    }
    LogDispatcher::ReleaseInstanceRef();
}

} // namespace
} // namespace zebbase
