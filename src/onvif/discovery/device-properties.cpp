#include "onvif/discovery/device-properties.h"

#include <algorithm>
#include <iterator>

#include "zebbase/log/log-statement.h"
#include "zebbase/text/tokenizer.h"
#include "zebbase/text/unicode.h"
#include "zebbase/text/url-decode.h"

namespace ONVIF {

namespace {

// The ONVIF scope URIs of a device begin with this.
constexpr std::string_view ScopePrefix = "onvif://www.onvif.org/";
constexpr std::size_t UrnUuidPrefixLength = 9; // "urn:uuid:"
// What separates the entries of a list: the space of the schema's list types, and the other blanks that devices send.
constexpr char ListSpaces[] = {' ', '\t', '\r', '\n'};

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
    return std::find(std::begin(ListSpaces), std::end(ListSpaces), c) != std::end(ListSpaces);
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
    zebbase::Tokenizer tokenizer;
    for (const char space : ListSpaces)
        tokenizer.AddDelimiter(space);
    zebbase::Tokenizer::Splits splits;
    tokenizer.Scan(text.data(), text.size(), splits);
    // The scan groups the cuts by delimiter; the pieces lie between the cuts in the order of the text.
    std::vector<std::size_t> cuts;
    cuts.reserve(splits.Size() + 1);
    for (const auto& split : splits)
        cuts.push_back(static_cast<std::size_t>(split.position - 1));
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(text.size());

    std::vector<zebbase::URL> urls;
    std::size_t start = 0;
    for (const auto cut : cuts) {
        const auto piece = text.substr(start, cut - start);
        start = cut + 1;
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
