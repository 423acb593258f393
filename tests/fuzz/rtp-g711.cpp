// RTP packets of any bytes through the de-encapsulator of G.711 A-law, one frame a packet.

#include "fuzz/rtp-frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunRtpFrames(zebmm::rtp::rmstPcma, data, size);
    return 0;
}
