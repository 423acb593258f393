// Turns the byte stream of an RTSP connection into its messages and interleaved frames, with the status code, CSeq
// and authentication challenge of each response. The connection's receive side pushes and takes; one thread at a time.
#pragma once

#include "zebbase/net/msg-separator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zebbase {

class RTSPSeparator : public MsgSeparator {
public:
    // One RTSP message or interleaved frame. A message that is no response, such as a request from the server, has
    // status 0 and CSeq 0.
    struct RtspInfo {
        std::uint32_t isInterleaved = 0; // 1 for an interleaved frame
        std::uint32_t authScheme = 0;    // of the first WWW-Authenticate field: 0 none, 1 Basic, 2 Digest
        std::uint32_t statusCode = 0;
        std::string authParams; // that field's value after the scheme word
        std::uint32_t cseq = 0;
        std::uint32_t channel = 0; // of a frame, 0 to 255
        std::string message;       // header and body of a message; all bytes of a frame, its 4 header bytes included
    };

    using MsgSeparator::MsgSeparator;

    // The units completed so far, in stream order; none are kept.
    std::vector<RtspInfo> TakeMessages();

private:
    void OnMessage() override;
    void ParseHeader(const std::string& lowered, const std::string& header) override;

    std::vector<RtspInfo> m_messages;
    RtspInfo m_current;
};

} // namespace zebbase
