// RTP packets of any bytes through the de-encapsulator of metadata, whole packets up to the marker bit.

#include "fuzz/rtp-frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunRtpFrames(zebmm::rtp::rmstMetadata, data, size);
    return 0;
}
