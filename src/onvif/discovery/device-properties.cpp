#include "onvif/discovery/device-properties.h"

#include "zebbase/log/log-statement.h"
#include "zebbase/text/unicode.h"
#include "zebbase/text/url-decode.h"

namespace ONVIF {

namespace {

// The ONVIF scope URIs of a device begin with this.
constexpr std::string_view ScopePrefix = "onvif://www.onvif.org/";
constexpr std::size_t UrnUuidPrefixLength = 9; // "urn:uuid:"

std::wstring ScopeValue(std::string_view rest)
{
    std::size_t end = 0;
    while (end < rest.size() && !IsListSpace(rest[end]))
        ++end;
    return zebbase::Utf8ToWide(zebbase::UrlDecode(rest.substr(0, end)).c_str());
}

// A later scope of a kind overwrites an earlier one; a kind is matched by its prefix alone.
void ReadScope(std::string_view rest, DeviceProperties& record)
{
    const auto take = [&](std::string_view category) {
        if (!rest.starts_with(category))
            return false;
        rest.remove_prefix(category.size());
        return true;
    };
    if (take("type/video"))
        record.typeFlags |= DeviceType::Video;
    else if (take("type/audio"))
        record.typeFlags |= DeviceType::Audio;
    else if (take("type/analytics"))
        record.typeFlags |= DeviceType::Analytics;
    else if (take("location/"))
        record.location = ScopeValue(rest);
    else if (take("hardware/"))
        record.hardware = ScopeValue(rest);
    else if (take("name/"))
        record.name = ScopeValue(rest);
}

} // namespace

bool IsListSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimListSpace(std::string_view text)
{
    while (!text.empty() && IsListSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsListSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

DeviceProperties::DeviceProperties(std::string_view endpoint, std::string_view, std::string_view scopes,
                                   std::string_view addresses, DecodeNotes& notes)
    : uuid(UuidFromEndpointAddress(endpoint)),
      endpointAddress(TrimListSpace(endpoint)),
      xaddrs(ExtractAddrs(addresses, notes))
{
    for (auto at = scopes.find(ScopePrefix); at != std::string_view::npos; at = scopes.find(ScopePrefix, at + 1))
        ReadScope(scopes.substr(at + ScopePrefix.size()), *this);
}

const zebbase::URL* DeviceProperties::FirstHttpIPv4() const
{
    for (const auto& url : xaddrs) {
        if (url.IsValid() && url.GetScheme() == L"http" && url.GetHost().ToIP().IsIPv4())
            return &url;
    }
    return nullptr;
}

bool DeviceProperties::operator==(const DeviceProperties& other) const
{
    return name == other.name && location == other.location && hardware == other.hardware &&
           typeFlags == other.typeFlags && deviceKind == other.deviceKind && xaddrs == other.xaddrs;
}

std::vector<zebbase::URL> ExtractAddrs(std::string_view text, DecodeNotes& notes)
{
    std::vector<zebbase::URL> urls;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsListSpace(text[i]))
            continue;
        const auto piece = text.substr(start, i - start);
        start = i + 1;
        auto url = zebbase::URL::Parse(piece.data(), piece.size());
        if (url.IsValid()) {
            urls.push_back(std::move(url));
        } else if (!notes.loggedInvalidUrl) {
            notes.loggedInvalidUrl = true;
            ZEBBASE_LOG(2, "Dropping invalid URL " << std::string(piece));
        }
    }
    return urls;
}

zebbase::UUID UuidFromEndpointAddress(std::string_view address)
{
    address = TrimListSpace(address);
    if (address.size() <= UrnUuidPrefixLength)
        return {};
    return zebbase::UUID::Parse(address.substr(UrnUuidPrefixLength));
}

} // namespace ONVIF
