// A run of RTP packets of any bytes through the dispatcher, for the media sub type that the first byte picks; each
// packet is a 2-byte length and its bytes. No frame may grow beyond the bound.

#include "zebmm/media/memory-frame.h"
#include "zebmm/rtp/deencapsulator-dispatcher.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zebmm::rtp;
    static const std::uint32_t subTypes[] = {
        rmstH263,     rmstH264,   rmstMpeg4, rmstMpeg2, rmstJpeg, rmstH265, rmstPcma, rmstAac, rmstUncompressedAudio,
        rmstMetadata, rmstPicInfo};
    if (size < 1)
        return 0;
    const auto subType = subTypes[data[0] % std::size(subTypes)];
    zebmm::MemoryFrameFactory factory;
    DeencapsulatorDispatcher dispatcher(&factory);
    std::vector<std::uint8_t> bytes;
    for (size_t at = 1; at + 2 <= size;) {
        const size_t n = std::min<size_t>((data[at] << 8) | data[at + 1], size - at - 2);
        bytes.assign(data + at + 2, data + at + 2 + n); // its own allocation, so that ASan sees a read past its end
        at += 2 + n;
        RtpPacket packet;
        packet.Set(bytes.data(), bytes.size());
        dispatcher.ProcessRtpPacket(&packet, subType);
        std::shared_ptr<zebmm::EncodedFrame> frame;
        for (auto* d : {dispatcher.m_video.get(), dispatcher.m_audio.get()}) {
            while (d && d->GetFrame(frame)) {
                if (frame->len > DeencapsulatorBase::kMaxFrameSize ||
                    zebmm::ReadFrameBytes(*frame).size() != frame->len)
                    std::abort();
            }
        }
    }
    return 0;
}
