// RTP packets of any bytes through the de-encapsulator of H.265 (RFC 7798: single units, aggregation and fragmentation
// units).

#include "fuzz/rtp-frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunRtpFrames(zebmm::rtp::rmstH265, data, size);
    return 0;
}
