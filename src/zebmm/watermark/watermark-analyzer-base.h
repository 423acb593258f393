// Judges a stamped stream: it reads the stream's stamping packets and gives a verdict on each video packet. The
// watermark de-encapsulator hands it each stamping packet and then asks for the interval that the packet closed; the
// dispatcher asks it about each video packet. Both run on the thread that delivers the stream's packets.
#pragma once

#include "zebbase/time/time.h"
#include "zebmm/rtp/rtp-packet.h"
#include "zebmm/watermark/watermark-interval.h"

namespace zebmm::rtp {

class WatermarkAnalyzerBase {
public:
    virtual ~WatermarkAnalyzerBase() = default;
    // One stamping packet with its clock time. The packet is only read.
    virtual bool ProcessRtpPacket(RtpPacket* packet, const zebbase::Time& time) = 0;
    virtual Watermark CheckRtpPacket(RtpPacket* packet, const zebbase::Time& time) = 0;
    // Drops every calculator, so that verification starts afresh with the next stamping packet.
    virtual void Restart() = 0;
    // The interval that the last stamping packet closed; false when there is none.
    virtual bool GetWatermarkInterval(WatermarkInterval& interval) = 0;
};

} // namespace zebmm::rtp
