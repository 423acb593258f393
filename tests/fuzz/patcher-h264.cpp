// Format parameters and RTP packets of any bytes through the H.264 patcher, which keeps parameter sets from the
// sprop-parameter-sets or the stream and inserts them; what it passes on goes to the de-encapsulator.

#include "onvif/rtppatchers/patcher-h264.h"
#include "fuzz/patcher-run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ONVIF::PatcherH264 patcher;
    RunPatcher(patcher, zebmm::rtp::rmstH264, data, size);
    return 0;
}
