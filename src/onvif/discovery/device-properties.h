// One device found by WS-Discovery, as the discovery client keeps it and the detector reports it, and the readers of
// the texts an announcement carries. A value type; one thread at a time uses a record. The readers hold no state.
#pragma once

#include "zebbase/base/uuid.h"
#include "zebbase/net/url.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ONVIF {

enum class DeviceEntryUpdate : std::uint32_t { Added = 0, Removed = 1 };

namespace DeviceType {
inline constexpr std::uint32_t Audio = 1;
inline constexpr std::uint32_t Video = 2;
inline constexpr std::uint32_t Analytics = 4;
} // namespace DeviceType

// What one announcement's reading noted, so that a datagram full of bad addresses logs once.
struct DecodeNotes {
    bool loggedInvalidUrl = false;
};

struct DeviceProperties {
    DeviceProperties() = default;
    // From the texts of an announcement: its endpoint address, d:Types, d:Scopes and d:XAddrs.
    DeviceProperties(std::string_view endpointAddress, std::string_view types, std::string_view scopes,
                     std::string_view xaddrs, DecodeNotes& notes);

    zebbase::UUID uuid;          // nil when the endpoint address holds no urn:uuid: UUID
    std::string endpointAddress; // trimmed; the key of a device whose uuid is nil
    std::wstring name;
    std::wstring location;
    std::wstring hardware;
    std::vector<zebbase::URL> xaddrs;
    std::uint32_t typeFlags = 0; // DeviceType bits
    std::uint32_t deviceKind = 0;

    // The first address of scheme "http" whose host is an IPv4 address, or null.
    const zebbase::URL* FirstHttpIPv4() const;

    // Compares what the host is shown: not the uuid nor the endpoint address.
    bool operator==(const DeviceProperties& other) const;
};

using DeviceItem = std::pair<DeviceProperties, DeviceEntryUpdate>;

// True for the separators of an XML list: space, tab, CR and LF.
bool IsListSpace(char c);
std::string_view TrimListSpace(std::string_view text);

// The addresses of a d:XAddrs list, in order. A piece that is no URL, an empty one between two separators too, is
// dropped; the first such piece of an announcement logs "Dropping invalid URL ".
std::vector<zebbase::URL> ExtractAddrs(std::string_view text, DecodeNotes& notes);

// The UUID after the 9-character urn:uuid: prefix, which is not checked; nil for anything else.
zebbase::UUID UuidFromEndpointAddress(std::string_view address);

} // namespace ONVIF
