// The devices that the discovery client knows, and the changes that it reports about them: probe rounds mark the
// devices that answer, a round's end removes the silent ones, a Hello adds or replaces at once and a Bye removes.
// Each call appends its changes, in order, to the caller's list.
//
// The table is bounded, since anyone on the link can announce devices: it keeps at most MaxEntries, and reports at
// most MaxAddedPerRound additions from one round's start to the next; further new or changed records are dropped.
// A device is keyed by its endpoint UUID, or by its endpoint address text when that holds none, and by the host of its
// first http IPv4 address: devices whose firmware was cloned share a UUID, and are told apart by where they are.
//
// One thread at a time uses a table: the discovery request calls it under its mutex.
#pragma once

#include "onvif/discovery/device-properties.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ONVIF {

class DeviceTable {
public:
    static constexpr std::size_t MaxEntries = 4096;
    static constexpr std::size_t MaxAddedPerRound = 4096;

    using Items = std::vector<DeviceItem>;

    // Clears every seen mark and the round's count of additions.
    void StartRound();
    // Reports the devices not seen in the round as removed, or replaced by the answer they gave instead.
    void EndRound(Items& out);

    void OnProbeMatch(DeviceProperties record, Items& out);
    void OnHello(DeviceProperties record, Items& out);
    // A Bye with an http IPv4 address ends the device there; one without ends the device wherever it is.
    void OnBye(const DeviceProperties& record, Items& out);

    std::size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        DeviceProperties record;
        bool seen = false;
        // A differing answer of this round, which replaces the record at the round's end if the record went unseen.
        std::optional<DeviceProperties> candidate;
    };

    // The device, then the host of its first http IPv4 address or nothing.
    using Key = std::pair<std::string, std::string>;

    static Key KeyOf(const DeviceProperties& record);
    bool HasDevice(const std::string& device) const;
    // A record at no key yet: an answer without an http IPv4 address never displaces one with it, and the first with
    // one displaces the device's answer without.
    void AddAnswer(Key key, DeviceProperties record, Items& out);
    // Whether another addition may be reported; logs the first refusal of a round.
    bool MayAdd();
    // Logs the first dropped record of a round.
    void Drop();
    void Replace(Entry& entry, DeviceProperties record, Items& out);
    void Add(Key key, DeviceProperties record, Items& out);

    std::map<Key, Entry> m_entries;
    std::size_t m_addedThisRound = 0;
    bool m_loggedDrop = false;
};

} // namespace ONVIF
