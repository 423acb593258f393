// Format parameters and RTP packets of any bytes through the AAC patcher, which puts an ADTS header made from the
// configuration before each access unit; what it passes on goes to the de-encapsulator.

#include "onvif/rtppatchers/patcher-aac.h"
#include "fuzz/patcher-run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ONVIF::PatcherAAC patcher;
    RunPatcher(patcher, zebmm::rtp::rmstAac, data, size);
    return 0;
}
