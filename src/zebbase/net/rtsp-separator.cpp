/*
 * Gathers the details of one message or frame in m_current and queues it when complete.
 * ParseHeader fills in the header's fields first; OnMessage then adds the bytes, appends the
 * result to m_messages and resets m_current, and TakeMessages empties that queue.
 */
#include "zebbase/net/rtsp-separator.h"

#include "zebbase/net/header-fields.h"

#include <utility>

namespace zebbase {
namespace {

constexpr std::string_view StatusLineStart = "rtsp/1.0 ";
enum AuthScheme : std::uint32_t { NoScheme = 0, Basic = 1, Digest = 2 };

} // namespace

std::vector<RTSPSeparator::RtspInfo> RTSPSeparator::TakeMessages()
{
    return std::exchange(m_messages, {});
}

// RFC 2326 7.1 and 12.17, 12.44: the status line, CSeq and WWW-Authenticate of a response.
void RTSPSeparator::ParseHeader(const std::string& lowered, const std::string& header)
{
    const std::string_view lower = lowered;
    const bool response = lower.starts_with(StatusLineStart);

    // The scheme is matched in lowered text, but the parameters come from the original because
    // values such as a nonce are case-sensitive.
    if (const auto value = FirstField(lower, "www-authenticate")) {
        // The value's offset is the same in both texts, which differ only in case.
        const auto original = std::string_view(header).substr(value->data() - lower.data(), value->size());
        std::size_t schemeLength = 0;
        if (value->starts_with("digest")) {
            m_current.authScheme = Digest;
            schemeLength = 6;
        } else if (value->starts_with("basic")) {
            m_current.authScheme = Basic;
            schemeLength = 5;
        }
        // For another scheme schemeLength is still 0, so the whole value is kept.
        if (response)
            m_current.authParams = TrimBlanks(original.substr(schemeLength));
    }
    if (!response)
        return;

    m_current.statusCode = LeadingNumber(lower.substr(StatusLineStart.size()));
    if (const auto cseq = FirstField(lower, "cseq")) {
        const auto number = ParseUnsigned(*cseq, 10);
        // A malformed number or one above 4294967295 gives 0, the same as no CSeq.
        m_current.cseq = number && *number <= UINT32_MAX ? static_cast<std::uint32_t>(*number) : 0;
    }
}

void RTSPSeparator::OnMessage()
{
    // The channel byte must be read before m_message is moved away.
    if (IsFrame()) {
        m_current.isInterleaved = 1;
        m_current.channel = static_cast<unsigned char>(m_message[1]);
    }
    m_current.message = std::move(m_message);
    // The reset keeps one response's status and challenge out of the next unit.
    m_messages.push_back(std::exchange(m_current, {}));
}

} // namespace zebbase
