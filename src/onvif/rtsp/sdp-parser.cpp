#include "onvif/rtsp/sdp-parser.h"

#include "zebbase/base/random-engine.h"
#include "zebbase/net/header-fields.h"
#include "zebbase/net/host.h"

#include <array>
#include <charconv>

namespace ONVIF {
namespace {

SDPParser* g_instance = nullptr;

std::string Uppered(std::string_view text)
{
    std::string uppered(text);
    for (auto& c : uppered) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return uppered;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsWordChar(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A bounded reader over one line; each Take advances only when what it looks for is there.
class LineScan {
public:
    explicit LineScan(std::string_view line) : m_rest(line) {}

    bool Literal(std::string_view text)
    {
        if (m_rest.size() < text.size() || !zebbase::EqualsNoCase(m_rest.substr(0, text.size()), text))
            return false;
        m_rest.remove_prefix(text.size());
        return true;
    }
    bool Space()
    {
        if (m_rest.empty() || !IsSpace(m_rest.front()))
            return false;
        m_rest.remove_prefix(1);
        return true;
    }
    std::string_view Digits() { return TakeWhile(IsDigit); }
    std::string_view TakeWhile(bool (*accept)(char))
    {
        std::size_t n = 0;
        while (n < m_rest.size() && accept(m_rest[n]))
            ++n;
        const auto taken = m_rest.substr(0, n);
        m_rest.remove_prefix(n);
        return taken;
    }
    std::string_view TakeUntil(char stop)
    {
        const auto n = std::min(m_rest.find(stop), m_rest.size());
        const auto taken = m_rest.substr(0, n);
        m_rest.remove_prefix(n);
        return taken;
    }
    std::string_view Rest() const { return m_rest; }

private:
    std::string_view m_rest;
};

// A decimal number of a signed 32-bit range, as the description's numbers must be.
std::optional<std::uint32_t> Number(std::string_view digits)
{
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool IsMulticast(const zebbase::IPAddress& address)
{
    static const zebbase::Network multicast(zebbase::IPAddress(std::string("224.0.0.0")), 4);
    return multicast.Matches(address);
}

std::wstring Widened(std::string_view text)
{
    return std::wstring(text.begin(), text.end());
}

// RFC 4566 5.2: "o=<username> <sess-id> <sess-version> IN IP4 <unicast-address>". The address is what follows the
// last "IN IP4 " or "IN IP6 " of the line.
std::optional<std::string_view> OriginAddress(std::string_view line)
{
    if (line.size() < 2 || line.substr(0, 2) != "o=")
        return std::nullopt;
    for (std::size_t at = line.size(); at-- > 2;) {
        LineScan scan(line.substr(at));
        if (scan.Literal("IN") && scan.Space() && scan.Literal("IP") && (scan.Literal("4") || scan.Literal("6")) &&
            scan.Space())
            return scan.Rest();
    }
    return std::nullopt;
}

struct MediaLine {
    std::string_view name;
    std::uint32_t port = 0;
    std::string_view protocol;
    std::string_view format;  // the word characters that begin the first format
    std::string_view formats; // the whole list of formats, from the first
};

// RFC 4566 5.14: "m=<media> <port>[/<number of ports>] <proto> <fmt> ...".
std::optional<MediaLine> ScanMediaLine(std::string_view line)
{
    LineScan scan(line);
    if (!scan.Literal("m="))
        return std::nullopt;
    MediaLine media;
    media.name = scan.TakeWhile([](char c) { return !IsSpace(c); });
    if (media.name.empty() || !scan.Space())
        return std::nullopt;
    const auto port = Number(scan.Digits());
    if (!port)
        return std::nullopt;
    media.port = *port;
    scan.TakeWhile([](char c) { return c == '/'; });
    scan.Digits();
    if (!scan.Space())
        return std::nullopt;
    media.protocol = scan.TakeWhile([](char c) { return !IsSpace(c); });
    if (media.protocol.empty() || !scan.Space())
        return std::nullopt;
    media.formats = scan.Rest();
    media.format = scan.TakeWhile(IsWordChar);
    if (media.format.empty())
        return std::nullopt;
    return media;
}

bool AllDigits(std::string_view text)
{
    for (const auto c : text) {
        if (!IsDigit(c))
            return false;
    }
    return !text.empty();
}

SDPSubsession NewSubsession(std::uint32_t mediaType)
{
    SDPSubsession media;
    media.mediaType = mediaType;
    // RFC 3551's static payload types that the system plays.
    if (mediaType == mtVideo)
        media.payloadTypes[26] = {sstJPEG, {}, 90000};
    if (mediaType == mtAudio) {
        media.payloadTypes[0] = {sstPCMU, {}, 8000};
        media.payloadTypes[8] = {sstPCMA, {}, 8000};
    }
    return media;
}

std::size_t NextSection(const std::vector<std::string_view>& lines, std::size_t from)
{
    while (from < lines.size() && lines[from].front() != 'm')
        ++from;
    return from;
}

// "a=rtpmap:<payload type> <encoding name>/<clock rate>[/<encoding parameters>]". False when the line is no such
// attribute; bad when its numbers don't fit.
bool ApplyRtpmap(std::string_view line, SDPSubsession& media, bool& bad)
{
    LineScan scan(line);
    if (!scan.Literal("a=rtpmap:"))
        return false;
    const auto type = scan.Digits();
    if (type.empty() || !scan.Space())
        return false;
    const auto name = scan.TakeUntil('/');
    if (name.empty() || !scan.Literal("/"))
        return false;
    const auto rate = scan.Digits();
    if (rate.empty())
        return false;
    const auto typeNumber = Number(type), rateNumber = Number(rate);
    if (!typeNumber || !rateNumber) {
        bad = true;
        return true;
    }
    auto& entry = media.payloadTypes[static_cast<std::uint8_t>(*typeNumber)];
    entry.subType = SDPParser::GetMediaSubType(name);
    entry.clockRate = *rateNumber;
    return true;
}

// "a=fmtp:<format> <format specific parameters>".
bool ApplyFmtp(std::string_view line, SDPSubsession& media, bool& bad)
{
    LineScan scan(line);
    if (!scan.Literal("a=fmtp:"))
        return false;
    const auto type = scan.Digits();
    if (type.empty() || !scan.Space())
        return false;
    const auto typeNumber = Number(type);
    if (!typeNumber) {
        bad = true;
        return true;
    }
    media.payloadTypes[static_cast<std::uint8_t>(*typeNumber)].fmtp = std::string(scan.Rest());
    return true;
}

// The payload types of an m= line's format list: its words that are numbers below 128, as RTP has them.
std::vector<std::uint8_t> ListedFormats(std::string_view list)
{
    constexpr std::uint32_t kPayloadTypes = 128;
    std::vector<std::uint8_t> formats;
    LineScan scan(list);
    while (!scan.Rest().empty()) {
        const auto word = scan.TakeWhile([](char c) { return !IsSpace(c); });
        scan.TakeWhile(IsSpace);
        const auto number = AllDigits(word) ? Number(word) : std::nullopt;
        if (number && *number < kPayloadTypes)
            formats.push_back(static_cast<std::uint8_t>(*number));
    }
    return formats;
}

// Reads lines [from, end) of a section: its connection line and controls, and with formats its rtpmap and fmtp
// attributes. False when the description is invalid.
bool ReadAttributes(const std::vector<std::string_view>& lines, std::size_t from, std::size_t end,
                    const zebbase::URL& base, bool formats, SDPSubsession& media)
{
    for (auto i = from; i < end; ++i) {
        const auto line = lines[i];
        if (line.front() == 'c') {
            const auto address = SDPParser::ParseConnection(line);
            if (!address)
                return false;
            if (address->IsValid())
                media.address = *address;
            continue;
        }
        if (line.front() != 'a')
            continue;
        auto control = SDPParser::ResolveControl(line, base);
        if (!control.empty()) {
            media.control = std::move(control);
            continue;
        }
        bool bad = false;
        if (formats && !ApplyRtpmap(line, media, bad))
            ApplyFmtp(line, media, bad);
        if (bad)
            return false;
    }
    return true;
}

bool HasScheme(const zebbase::URL& url, const wchar_t* scheme)
{
    return url.IsValid() && url.GetScheme() == scheme;
}

// Parses the section at lines[at]; at becomes the index of the last line it consumed. False: the description is
// invalid.
bool ParseMedia(const std::vector<std::string_view>& lines, std::size_t& at, const zebbase::URL& base,
                SDPSession& session)
{
    const auto line = ScanMediaLine(lines[at]);
    if (!line)
        return false;
    const auto end = NextSection(lines, at + 1);
    const auto mediaType = SDPParser::GetMediaType(line->name);
    const bool rtp = zebbase::EqualsNoCase(line->protocol, "RTP/AVP"),
               udp = zebbase::EqualsNoCase(line->protocol, "UDP");
    // A media we don't play, or a profile we can't receive (RTP/SAVP, RTP/AVPF), is skipped with its lines.
    if (mediaType == mtNone || (!rtp && !udp)) {
        at = end - 1;
        return true;
    }

    auto media = NewSubsession(mediaType);
    media.serverPort = static_cast<std::uint16_t>(line->port);
    media.protocol = Uppered(line->protocol);
    if (udp) {
        media.udpSubType = SDPParser::GetMediaSubType(line->format);
        if (HasScheme(base, L"udp"))
            media.control = base.ToStringA();
        if (!ReadAttributes(lines, at + 1, end, base, false, media))
            return false;
        at = end - 1;
        session.subsessions.push_back(std::move(media));
        return true;
    }

    if (AllDigits(line->format)) {
        if (!ReadAttributes(lines, at + 1, end, base, true, media))
            return false;
        at = end - 1;
    }
    media.formats = ListedFormats(line->formats);
    if (media.serverPort != 0) {
        for (auto& earlier : session.subsessions) {
            if (earlier.serverPort != media.serverPort)
                continue;
            earlier.payloadTypes.merge(media.payloadTypes);
            earlier.formats.insert(earlier.formats.end(), media.formats.begin(), media.formats.end());
            return true;
        }
    }
    session.subsessions.push_back(std::move(media));
    return true;
}

// Steps after the walk: connection addresses, flags and the expected source network.
void Conclude(SDPSession& session, const zebbase::IPAddress& sessionAddress, const zebbase::IPAddress& origin,
              const zebbase::URL& base, const SDPParser::LocalAddresses& localAddresses)
{
    zebbase::IPAddress none;
    for (auto& media : session.subsessions) {
        if (media.address.IsValid())
            continue;
        if (!sessionAddress.IsValid()) {
            session.flags |= SDPSession::NoConnection;
            break;
        }
        media.address = sessionAddress;
    }
    for (auto& media : session.subsessions) {
        if (!origin.IsValid() || !(media.address == origin))
            continue;
        if (IsMulticast(media.address)) {
            session.flags |= SDPSession::AnySource;
        } else {
            session.flags |= SDPSession::ServerAddress;
            media.address.AnyIPv4();
        }
    }
    const auto baseAddress = base.IsValid() ? base.GetHost().ToIP() : none;
    if (origin.IsValid() && baseAddress.IsValid() && !(baseAddress == origin) && localAddresses) {
        for (const auto& local : localAddresses()) {
            if (local == origin) {
                session.flags |= SDPSession::LocalOrigin | SDPSession::AnySource;
                break;
            }
        }
    }
    if (session.name.find("FLIR Systems") != std::string::npos)
        session.flags |= SDPSession::FixedKeepAlive;
    for (auto& media : session.subsessions) {
        if (session.flags & SDPSession::NoConnection)
            media.address.AnyIPv4();
        // Without a control of its own a section is set up on the base URL.
        if (media.control.empty() && base.IsValid())
            media.control = base.ToStringA();
        if (session.flags & SDPSession::LocalOrigin)
            media.serverPort = 0;
    }

    const auto any = zebbase::IPAddress::Any(zebbase::AddressType::IPv4);
    if (session.flags & SDPSession::AnySource)
        session.network = zebbase::Network(any, 0);
    else if (!origin.IsValid())
        session.network = zebbase::Network();
    else if (!origin.IsIPv4())
        session.network =
            zebbase::Network(origin, origin == zebbase::IPAddress::Any(zebbase::AddressType::IPv6) ? 0 : 128);
    else
        session.network = zebbase::Network(origin, origin == any ? 0 : 32);
}

} // namespace

SDPParser::SDPParser(LocalAddresses localAddresses) : m_localAddresses(std::move(localAddresses))
{
    const auto r = zebbase::SharedRandom::Uniform(0, 999);
    rtpPortCounter.store(r % 2 ? r + 1 : r);
}

SDPParser* SDPParser::Get()
{
    return g_instance;
}

SDPParser& SDPParser::GetOrDefault()
{
    static SDPParser fallback(nullptr);
    return g_instance ? *g_instance : fallback;
}

void SDPParser::SetInstance(SDPParser* parser)
{
    g_instance = parser;
}

std::uint32_t SDPParser::GetMediaSubType(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 23> codes{{
        {"h265", sstH265},
        {"h264", sstH264},
        {"h263", sstH263},
        {"h263-1998", sstH263_1998},
        {"h263-2000", sstH263_2000},
        {"mp4v-es", sstMP4VES},
        {"mpeg4-generic", sstMPEG4Generic},
        {"jpeg", sstJPEG},
        {"pcma", sstPCMA},
        {"pcmu", sstPCMU},
        {"g726-16", sstG726_16},
        {"g726-24", sstG726_24},
        {"g726-32", sstG726_32},
        {"g726-40", sstG726_40},
        {"mp2t", sstMP2T},
        {"33", sstMP2T}, // RFC 3551's static payload types, as a raw UDP section names them
        {"mpv", sstMPV},
        {"32", sstMPV},
        {"l16", sstL16},
        {"vnd.onvif.metadata+xml", sstMetadataXml},
        {"vnd.onvif.metadata", sstMetadata},
        {"vnd.ulvex.picinfo", sstPicInfo},
        {"vnd.ulvex.qmd", sstQmd},
    }};
    const auto lowered = zebbase::Lowered(name);
    for (const auto& [text, code] : codes) {
        if (lowered == text)
            return code;
    }
    return 0;
}

std::uint32_t SDPParser::GetMediaType(std::string_view name)
{
    if (name == "audio")
        return mtAudio;
    if (name == "video")
        return mtVideo;
    if (name == "application")
        return mtApplication;
    return mtNone;
}

std::vector<std::string_view> SDPParser::SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = std::min(text.find_first_of("\r\n"), text.size());
        if (end > 0)
            lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// RFC 4566 5.7: "c=<nettype> <addrtype> <connection-address>", a multicast address followed by "/<ttl>".
std::optional<zebbase::IPAddress> SDPParser::ParseConnection(std::string_view line)
{
    LineScan scan(line);
    if (!(scan.Literal("c=IN") && scan.Space() && scan.Literal("IP") && (scan.Literal("4") || scan.Literal("6")) &&
          scan.Space()))
        return std::nullopt;
    const auto text = scan.TakeUntil('/');
    zebbase::IPAddress address{std::string(text)};
    if (address.IsValid())
        return address;
    if (zebbase::IsHostName(Widened(text)))
        return zebbase::IPAddress();
    return std::nullopt;
}

std::string SDPParser::ResolveControl(std::string_view line, const zebbase::URL& base)
{
    LineScan scan(line);
    if (!scan.Literal("a=control:"))
        return {};
    const auto rest = scan.Rest();
    if (scan.Literal("rtsp://"))
        return std::string(rest);
    const auto control = scan.Rest();
    const bool plainBase = base.IsValid() && !HasScheme(base, L"udp") && !HasScheme(base, L"rtp");
    auto text = plainBase ? base.ToStringA() : std::string();
    if (control == "*")
        return text;
    // Joined with one slash, whether the base ends in one or the control begins with one.
    const bool baseSlash = !text.empty() && text.back() == '/';
    const bool controlSlash = !control.empty() && control.front() == '/';
    if (baseSlash && controlSlash)
        text.pop_back();
    else if (!baseSlash && !controlSlash)
        text += '/';
    return text + std::string(control);
}

SDPSession SDPParser::Parse(zebbase::URL base, const std::string& text) const
{
    const auto lines = SplitLines(text);
    if (lines.size() < 3 || lines[0] != "v=0")
        return {};
    SDPSession session;
    zebbase::IPAddress origin, sessionAddress;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto line = lines[i];
        switch (line.front()) {
        case 'c': {
            const auto address = ParseConnection(line);
            if (!address)
                return {};
            sessionAddress = *address;
            break;
        }
        case 'm':
            if (!ParseMedia(lines, i, base, session) || session.subsessions.size() > MaxSubsessions)
                return {};
            break;
        case 'o': {
            const auto text = OriginAddress(line);
            if (!text)
                return {};
            origin = zebbase::IPAddress(std::string(*text));
            session.originIsName = !origin.IsValid() && zebbase::IsHostName(Widened(*text));
            if (!origin.IsValid() && !session.originIsName)
                return {};
            break;
        }
        case 's':
            if (line.size() >= 2)
                session.name = std::string(line.substr(2));
            break;
        default:
            break;
        }
    }
    if (!origin.IsValid() && !session.originIsName)
        return {};
    Conclude(session, sessionAddress, origin, base, m_localAddresses);
    session.valid = true;
    return session;
}

} // namespace ONVIF
