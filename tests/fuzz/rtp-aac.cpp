// RTP packets of any bytes through the de-encapsulator of MPEG-4 AAC in high bit rate mode (RFC 3640: AU headers and
// fragments).

#include "fuzz/rtp-frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunRtpFrames(zebmm::rtp::rmstAac, data, size);
    return 0;
}
