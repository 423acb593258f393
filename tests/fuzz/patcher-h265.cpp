// Format parameters and RTP packets of any bytes through the H.265 patcher, which keeps parameter sets from the
// sprop parameters or the stream and inserts them; what it passes on goes to the de-encapsulator.

#include "onvif/rtppatchers/patcher-h265.h"
#include "fuzz/patcher-run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ONVIF::PatcherH265 patcher;
    RunPatcher(patcher, zebmm::rtp::rmstH265, data, size);
    return 0;
}
