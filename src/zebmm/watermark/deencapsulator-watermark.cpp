/*
 * Converts the timestamp of a stamping packet once and uses that time both for the analyzer and
 * for choosing the certificate. When the analyzer then has an interval ready, a metadata frame is
 * started, filled by WriteInterval and passed on, or dropped if a write fails. The fields are
 * serialised one by one, so the record does not depend on struct padding.
 */
#include "zebmm/watermark/deencapsulator-watermark.h"

#include "zebbase/log/log-statement.h"

#include <array>
#include <cstring>

namespace zebmm::rtp {
namespace {

std::uint32_t StateValue(Watermark state)
{
    const auto value = static_cast<std::uint32_t>(state);
    return value >= 1 && value <= 4 ? value : 0;
}

// Copies the value's bit pattern, also that of a double, into 64 bits and emits the low byte
// first: the u32 value 1 becomes 01 00 00 00. T may have at most 8 bytes, and a shorter value
// relies on a little-endian host.
template <typename T>
std::array<std::uint8_t, sizeof(T)> LittleEndian(T value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    std::array<std::uint8_t, sizeof(T)> bytes;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return bytes;
}

} // namespace

DeencapsulatorWatermark::DeencapsulatorWatermark(IEncodedFrameFactory* frameFactory, std::uint64_t logInstance,
                                                 const CertificateMap& certificates, std::uint32_t interval,
                                                 std::shared_ptr<std::vector<std::uint8_t>> startPacket)
    : DeencapsulatorBase(mstAuthenticityInfo, frameFactory),
      m_analyzer(std::make_unique<WatermarkAnalyzerZEB>(logInstance, certificates, static_cast<std::int32_t>(interval),
                                                        std::move(startPacket))),
      m_certificates(certificates),
      m_logInstance(logInstance)
{
    SetQueueLimit(kQueueLimit);
}

zebbase::Time DeencapsulatorWatermark::VideoCheckTime() const
{
    ClockReference copy = m_clockReference;
    return copy.ToTime(m_frameTimestamp, m_unitsPerMs);
}

void DeencapsulatorWatermark::StartFrame(const RtpPacket& packet, Watermark verdict)
{
    NewFrame(m_currentFrame, packet, eftMeta, verdict);
}

// No sequence check and no frame merging: each stamping packet stands alone.
bool DeencapsulatorWatermark::ProcessRtpPacket(RtpPacket* packet, Watermark verdict)
{
    if (!m_analyzer || !packet)
        return false;
    const auto time = m_clockReference.ToTime(packet->GetTimestamp(), m_unitsPerMs);
    const bool result = m_analyzer->ProcessRtpPacket(packet, time);
    WatermarkInterval interval;
    // Without a completed interval the packet is done and no frame is started.
    if (!m_analyzer->GetWatermarkInterval(interval))
        return result;
    StartFrame(*packet, verdict);
    if (m_currentFrame && WriteInterval(interval, time)) {
        PostProcessFrame(m_currentFrame, *packet);
    } else {
        // A record cut off by the host's buffer, or one that got no frame, is dropped whole.
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Dropping watermark interval frame that could not be written");
        m_currentFrame.reset();
    }
    // This is the analyzer's result alone; a dropped interval frame does not change it.
    return result;
}

// Writes 28 fixed bytes (8 + 8 + 4 + 4 + 4), then the certificate if there is one. False can leave
// a partly written record, so the caller must discard the frame.
bool DeencapsulatorWatermark::WriteInterval(const WatermarkInterval& interval, const zebbase::Time& time)
{
    Certificate certificate;
    // Picks the newest certificate whose key is not after the time. With keys 1000 and 2000, time
    // 1500 takes the first, 2000 the second, and 500 finds none, as does an empty map.
    const auto after = m_certificates.upper_bound(time.ToMilliseconds());
    if (after != m_certificates.begin())
        certificate = std::prev(after)->second;
    const auto start = LittleEndian(interval.start.ToDATE()), end = LittleEndian(interval.end.ToDATE());
    const auto state = LittleEndian(StateValue(interval.state));
    const auto present = LittleEndian<std::uint32_t>(certificate ? 1 : 0);
    // Checked before the narrowing below, which would otherwise store a wrong length, and before
    // any byte is written.
    if (certificate && certificate->size() > UINT32_MAX)
        return false;
    const auto length = LittleEndian<std::uint32_t>(certificate ? static_cast<std::uint32_t>(certificate->size()) : 0);
    // The order of the calls is the record layout, and the first failed Append stops the chain.
    return Append(start.data(), start.size()) && Append(end.data(), end.size()) && Append(state.data(), state.size()) &&
           Append(present.data(), present.size()) && Append(length.data(), length.size()) &&
           (!certificate || Append(certificate->data(), certificate->size()));
}

} // namespace zebmm::rtp
