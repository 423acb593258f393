// Stamping and video packets of any bytes through the stamping stream's de-encapsulator and its analyzer, and key bits
// of any bytes through the RSA key reader and the signature checker. The first byte picks the key bits' length; each
// packet is a kind byte (odd: stamping), a 2-byte length and its bytes.

#include "zebmm/media/memory-frame.h"
#include "zebmm/watermark/deencapsulator-watermark.h"
#include "zebmm/watermark/rsa-public-key-blob.h"
#include "zebmm/watermark/signature-checker-bcrypt.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zebmm::rtp;
    if (size < 1)
        return 0;
    const size_t keyLength = std::min<size_t>(data[0], size - 1);
    const std::vector<std::uint8_t> keyBits(data + 1, data + 1 + keyLength);
    std::string error;
    if (auto blob = RsaPublicKeyBlob(keyBits.data(), keyBits.size(), error)) {
        const std::uint8_t hash[20] = {}, signature[64] = {};
        SignatureCheckerBCrypt(0, L"RSA", L"SHA1")
            .Check(hash, sizeof hash, signature, sizeof signature, blob->data(), blob->size());
    }

    zebmm::MemoryFrameFactory factory;
    DeencapsulatorWatermark stamping(&factory, 0, {}, 0, nullptr);
    std::vector<std::uint8_t> bytes;
    for (size_t at = 1 + keyLength; at + 3 <= size;) {
        const bool isStamping = data[at] & 1;
        const size_t n = std::min<size_t>((data[at + 1] << 8) | data[at + 2], size - at - 3);
        bytes.assign(data + at + 3, data + at + 3 + n); // its own allocation, so that ASan sees a read past its end
        at += 3 + n;
        RtpPacket packet;
        packet.Set(bytes.data(), bytes.size());
        if (isStamping)
            stamping.ProcessRtpPacket(&packet, Watermark::NotSet);
        else if (static_cast<std::uint32_t>(
                     stamping.GetAnalyzer()->CheckRtpPacket(&packet, stamping.VideoCheckTime())) > 4)
            std::abort();
    }
    if (stamping.QueuedFrames() > DeencapsulatorWatermark::kQueueLimit)
        std::abort();
    return 0;
}
