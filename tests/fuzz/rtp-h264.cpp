// RTP packets of any bytes through the de-encapsulator of H.264 (RFC 6184: single units, STAP-A and FU-A).

#include "fuzz/rtp-frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunRtpFrames(zebmm::rtp::rmstH264, data, size);
    return 0;
}
