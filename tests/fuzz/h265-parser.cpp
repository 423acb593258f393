// Any bytes as an H.265 frame of length-prefixed NAL units, read by the parser at the depth that the first byte picks,
// twice, so that the parameter sets of the first reading are used by the second.

#include "zebmm/media/memory-frame.h"
#include "zebmm/parser/parser-h265.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    zebmm::ParserH265 parser(data[0] % 4);
    zebmm::MemoryFrameFactory factory;
    for (int round = 0; round < 2; ++round) {
        auto frame = factory.CreateFrame();
        frame->Append(data + 1, size - 1);
        parser.ParseFrame(frame);
        parser.GetFrameType();
        zebmm::VideoFormat format;
        parser.GetFormat(format);
        std::uint8_t serialized[zebmm::ParserBase<zebmm::Video>::kSerializedFormatSize];
        parser.SerializeFormat(serialized);
    }
    return 0;
}
