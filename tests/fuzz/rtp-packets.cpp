// A run of RTP packets of any bytes through the dispatcher, as the media sub type that the first byte picks, so that
// every de-encapsulator is reached, the codec-free ones included; those with their own fuzzer are fuzzed deeper there.

#include "fuzz/rtp-frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zebmm::rtp;
    static const std::uint32_t subTypes[] = {rmstH263,     rmstH264,    rmstMpeg4,
                                             rmstMpeg2,    rmstJpeg,    rmstH265,
                                             rmstPcma,     rmstAac,     rmstUncompressedAudio,
                                             rmstMetadata, rmstPicInfo, rmstPcmu,
                                             rmstG726_16,  rmstG726_40};
    if (size < 1)
        return 0;
    RunRtpFrames(subTypes[data[0] % std::size(subTypes)], data + 1, size - 1);
    return 0;
}
