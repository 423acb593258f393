#include "zebbase/net/msg-separator.h"

#include "zebbase/log/log-statement.h"
#include "zebbase/net/header-fields.h"

#include <algorithm>
#include <new>

namespace zebbase {
namespace {

// A chunk-size line holds a few hex digits and perhaps an extension; a longer one, without its CR LF, is no chunked
// stream.
constexpr std::size_t MaxChunkLine = 4096;
constexpr std::size_t FrameHeaderSize = 4;
constexpr char FrameMarker = '$';
// A buffer handed over gets this much room again: one datagram's worth, the size of most interleaved frames.
constexpr std::size_t MessageCapacity = 1500;

// The hexadecimal chunk size at the start of a chunk-size line (RFC 7230 4.1), after which an extension may follow.
std::optional<std::uint64_t> ChunkSize(std::string_view line)
{
    line = TrimBlanks(line);
    const auto digits = line.substr(0, line.find_first_not_of("0123456789abcdefABCDEF"));
    return ParseUnsigned(digits, 16);
}

} // namespace

MsgSeparator::MsgSeparator(std::uint64_t maxBodySize, std::uint64_t maxHeaderSize)
    : m_maxBodySize(maxBodySize), m_maxHeaderSize(maxHeaderSize)
{}

void MsgSeparator::ParseHeader(const std::string&, const std::string&) {}

bool MsgSeparator::Push(std::string_view bytes)
{
    if (m_failed)
        return false;
    try {
        while (!bytes.empty()) {
            if (!Step(bytes))
                return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory for a received message of " + std::to_string(m_message.size()) + " bytes");
    }
}

bool MsgSeparator::Step(std::string_view& bytes)
{
    switch (m_state) {
    case State::Header:
        return ReadHeader(bytes);
    case State::Body:
    case State::ChunkData:
    case State::FramePayload:
        return ReadBody(bytes);
    case State::ChunkSize:
        return ReadChunkSize(bytes);
    case State::ChunkEnd:
    case State::LastChunkEnd:
        return ReadChunkEnd(bytes);
    case State::FrameHeader:
        return ReadFrameHeader(bytes);
    }
    return false;
}

bool MsgSeparator::ReadHeader(std::string_view& bytes)
{
    if (m_message.empty()) {
        // Between units: the last line end of a chunked message may still come, and a '$' begins a frame.
        if (bytes.front() == '\r' || bytes.front() == '\n') {
            bytes.remove_prefix(1);
            return true;
        }
        if (bytes.front() == FrameMarker) {
            m_state = State::FrameHeader;
            m_remaining = FrameHeaderSize;
            return true;
        }
    }
    const auto end = m_headerEnd.Find(bytes);
    const auto part = bytes.substr(0, end.value_or(bytes.size()));
    if (part.size() > m_maxHeaderSize || m_message.size() > m_maxHeaderSize - part.size())
        return Fail("Received excessive size of header data " + std::to_string(m_message.size() + part.size()) + " (>" +
                    std::to_string(m_maxHeaderSize) + ")");
    m_message.append(part);
    bytes.remove_prefix(part.size());
    return !end || EndHeader();
}

bool MsgSeparator::EndHeader()
{
    const auto lowered = Lowered(m_message);
    const auto coding = FirstField(lowered, "transfer-encoding");
    const bool chunked = coding && *coding == "chunked";
    std::uint64_t length = 0;
    const auto lengthText = FirstField(lowered, "content-length");
    if (!chunked && lengthText && !lengthText->empty()) {
        const auto parsed = ParseUnsigned(*lengthText, 10);
        if (!parsed || *parsed > m_maxBodySize)
            return Fail("Received excessive content-length of " + std::string(*lengthText) + " (>" +
                        std::to_string(m_maxBodySize) + ")");
        length = *parsed;
    }

    ParseHeader(lowered, m_message);
    OnHeaderParsed();
    m_headerEnd.Reset();
    if (chunked) {
        m_state = State::ChunkSize;
        return true;
    }
    if (length == 0) {
        HandOver(State::Header);
        return true;
    }
    // No room is reserved for the announced length: memory grows with the bytes that come.
    m_remaining = length;
    m_state = State::Body;
    return true;
}

bool MsgSeparator::TakeRemaining(std::string_view& bytes)
{
    const auto part = bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, bytes.size())));
    m_message.append(part);
    bytes.remove_prefix(part.size());
    m_remaining -= part.size();
    return m_remaining == 0;
}

bool MsgSeparator::ReadBody(std::string_view& bytes)
{
    if (!TakeRemaining(bytes))
        return true;
    if (m_state == State::ChunkData) {
        m_state = State::ChunkEnd;
        m_chunkLine.clear();
    } else {
        HandOver(State::Header);
    }
    return true;
}

bool MsgSeparator::ReadChunkSize(std::string_view& bytes)
{
    const auto end = m_lineEnd.Find(bytes);
    const auto part = bytes.substr(0, end.value_or(bytes.size()));
    if (m_chunkLine.size() + part.size() > MaxChunkLine + 2)
        return Fail("Received excessive size of chunked da " + std::to_string(m_chunkLine.size() + part.size()) +
                    " bytes of size line");
    m_chunkLine.append(part);
    bytes.remove_prefix(part.size());
    if (!end)
        return true;

    const auto size = ChunkSize(std::string_view(m_chunkLine).substr(0, m_chunkLine.size() - 2));
    if (!size || *size > m_maxBodySize || m_message.size() > m_maxBodySize - *size)
        return Fail("Received excessive size of chunked da " +
                    (size ? std::to_string(m_message.size() + *size) : "'" + m_chunkLine.substr(0, 32) + "'") + " (>" +
                    std::to_string(m_maxBodySize) + ")");
    m_chunkLine.clear();
    m_remaining = *size;
    if (*size == 0) {
        // The message is complete at its last chunk; its final line end is read, and need not come, afterwards.
        HandOver(State::LastChunkEnd);
        return true;
    }
    m_state = State::ChunkData;
    return true;
}

bool MsgSeparator::ReadChunkEnd(std::string_view& bytes)
{
    static constexpr std::string_view lineEnd = "\r\n";
    while (!bytes.empty() && m_chunkLine.size() < lineEnd.size()) {
        if (bytes.front() != lineEnd[m_chunkLine.size()])
            return Fail("Received invalid end of chunked transmission");
        m_chunkLine.push_back(bytes.front());
        bytes.remove_prefix(1);
    }
    if (m_chunkLine.size() < lineEnd.size())
        return true;
    m_chunkLine.clear();
    m_lineEnd.Reset();
    m_state = m_state == State::ChunkEnd ? State::ChunkSize : State::Header;
    return true;
}

bool MsgSeparator::ReadFrameHeader(std::string_view& bytes)
{
    if (!TakeRemaining(bytes))
        return true;
    const auto high = static_cast<unsigned char>(m_message[2]);
    const auto low = static_cast<unsigned char>(m_message[3]);
    m_remaining = high * 256u + low;
    m_state = State::FramePayload;
    return true;
}

void MsgSeparator::HandOver(State next)
{
    OnMessage();
    m_message.clear();
    m_message.reserve(MessageCapacity);
    m_state = next;
}

bool MsgSeparator::Fail(const std::string& text)
{
    ZEBBASE_LOG(2, text);
    m_failed = true;
    return false;
}

} // namespace zebbase
