// Any bytes as the tag packets of frame-based metadata.

#include "zebmm/parser/frame-based-metadata-decoding.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    zebmm::FrameBasedMetaData record;
    zebmm::ApplyFrameBasedMetaData(zebbase::io::RawInMemoryStream::CreateReader(bytes.data(), bytes.size()), record);
    return 0;
}
