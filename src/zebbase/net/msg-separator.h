// Cuts the units of a TCP byte stream apart: text messages in the form that HTTP/1.x and RTSP/1.0 share (a header up
// to an empty line, then a body by Content-Length or the chunked coding) and RTSP interleaved frames (RFC 2326 10.12:
// '$', a channel byte, a 16-bit big-endian length and the payload). The receive side of one connection pushes each
// chunk in stream order; units may be split anywhere. The subclasses read headers and queue the units. It does no I/O
// and takes no lock: one thread at a time pushes.
#pragma once

#include "zebbase/net/delimiter-finder.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zebbase {

class MsgSeparator {
public:
    MsgSeparator(std::uint64_t maxBodySize, std::uint64_t maxHeaderSize);
    virtual ~MsgSeparator() = default;
    MsgSeparator(const MsgSeparator&) = delete;
    MsgSeparator& operator=(const MsgSeparator&) = delete;

    // Consumes the bytes, handing over each unit that they complete. False after a separation error, which is logged;
    // the stream is lost then, and every later push is refused too.
    bool Push(std::string_view bytes);

protected:
    // Called for every complete unit, whose text is in m_message; it must take the text out.
    virtual void OnMessage() = 0;

    // Called once a text message's header is complete, with a lower-cased copy and the header as received; both end
    // with the empty line.
    virtual void ParseHeader(const std::string& lowered, const std::string& header);

    // Called right after ParseHeader.
    virtual void OnHeaderParsed() {}

    // Whether the unit being handed over is an interleaved frame.
    bool IsFrame() const { return m_state == State::FramePayload; }

    // The unit being collected: header and body, or the 4 header bytes and the payload of a frame.
    std::string m_message;

private:
    enum class State : std::uint32_t {
        Header,
        Body,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        LastChunkEnd,
        FrameHeader,
        FramePayload,
    };

    // Each step consumes bytes from the front of the view; false after an error.
    bool Step(std::string_view& bytes);
    bool ReadHeader(std::string_view& bytes);
    bool EndHeader();
    // Moves up to the remaining count of bytes into the message; true once none remains.
    bool TakeRemaining(std::string_view& bytes);
    bool ReadBody(std::string_view& bytes);
    bool ReadChunkSize(std::string_view& bytes);
    bool ReadChunkEnd(std::string_view& bytes);
    bool ReadFrameHeader(std::string_view& bytes);
    void HandOver(State next);
    bool Fail(const std::string& text);

    State m_state = State::Header;
    bool m_failed = false;
    DelimiterFinder m_headerEnd{"\r\n\r\n"};
    DelimiterFinder m_lineEnd{"\r\n"};
    std::string m_chunkLine; // the chunk-size line so far, or how much of the CR LF after a chunk has come
    std::uint64_t m_remaining = 0;
    const std::uint64_t m_maxBodySize;
    const std::uint64_t m_maxHeaderSize;
};

} // namespace zebbase
