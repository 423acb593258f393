// RTP packets of any bytes through the de-encapsulator of JPEG (RFC 2435, with its quantization tables and restart
// markers).

#include "fuzz/rtp-frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunRtpFrames(zebmm::rtp::rmstJpeg, data, size);
    return 0;
}
