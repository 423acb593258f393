/*
 * Compares frames by their header fields, never by their payload bytes, and writes a frame as one
 * log line.
 */
#include "zebmm/media/encoded-frame.h"

#include "zebbase/text/char-stream.h"

namespace zebmm {

bool EncodedFrame::IsSameFormat(const std::shared_ptr<EncodedFrame>& other) const
{
    // A null frame matches nothing.
    return other && len == other->len && mst == other->mst && type == other->type && prio == other->prio &&
           disc == other->disc;
}

bool EncodedFrame::IsSameStream(const std::shared_ptr<EncodedFrame>& other) const
{
    return other && prop == other->prop;
}

zebbase::CharStream<char>& operator<<(zebbase::CharStream<char>& stream, const EncodedFrame& frame)
{
    const auto type = static_cast<EncodedFrameType>(frame.type);
    if (frame.type & eftGapMask)
        stream << "[GAP mst=";
    else
        stream << "[#" << frame.seq << " mst=";
    stream << static_cast<MediaSubType>(frame.mst) << " type=" << type;
    // Both gap kinds open without a sequence number, but only eftGapStart gets the short ending;
    // eftGapEnd falls into the other branch and also shows prio, len and d.
    if (frame.type == eftGapStart) {
        stream << " ts=";
        frame.ts.ToStream(stream);
        stream << " prop=" << frame.prop;
    } else {
        stream << " prio=" << frame.prio << " ts=";
        frame.ts.ToStream(stream);
        stream << " len=" << frame.len << " prop=" << frame.prop << " d=" << (frame.disc ? 1 : 0);
    }
    return stream << frame.ToString() << "]";
}

} // namespace zebmm
