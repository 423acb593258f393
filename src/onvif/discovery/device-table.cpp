#include "onvif/discovery/device-table.h"

#include "zebbase/log/log-statement.h"

#include <utility>

namespace ONVIF {

DeviceTable::Key DeviceTable::KeyOf(const DeviceProperties& record)
{
    Key key;
    if (record.uuid.IsNil()) {
        key.first = "a" + record.endpointAddress;
    } else {
        const auto& bytes = record.uuid.Bytes();
        key.first = "u" + std::string(bytes.begin(), bytes.end());
    }
    if (const auto* url = record.FirstHttpIPv4())
        key.second = url->GetHost().ToStringA();
    return key;
}

bool DeviceTable::HasDevice(const std::string& device) const
{
    const auto it = m_entries.lower_bound({device, ""});
    return it != m_entries.end() && it->first.first == device;
}

void DeviceTable::StartRound()
{
    for (auto& [key, entry] : m_entries) {
        entry.seen = false;
        entry.candidate.reset();
    }
    m_addedThisRound = 0;
    m_loggedDrop = false;
}

void DeviceTable::EndRound(Items& out)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        auto& entry = it->second;
        if (entry.seen) {
            entry.candidate.reset();
            ++it;
            continue;
        }
        if (entry.candidate && MayAdd()) {
            auto candidate = std::move(*entry.candidate);
            entry.candidate.reset();
            Replace(entry, std::move(candidate), out);
            ++it;
            continue;
        }
        out.emplace_back(std::move(entry.record), DeviceEntryUpdate::Removed);
        it = m_entries.erase(it);
    }
}

bool DeviceTable::MayAdd()
{
    if (m_addedThisRound < MaxAddedPerRound)
        return true;
    Drop();
    return false;
}

void DeviceTable::Drop()
{
    if (!std::exchange(m_loggedDrop, true))
        ZEBBASE_LOG(2, "Too many devices announced, dropping further ones until the next probe round");
}

void DeviceTable::Replace(Entry& entry, DeviceProperties record, Items& out)
{
    out.emplace_back(std::move(entry.record), DeviceEntryUpdate::Removed);
    entry.record = std::move(record);
    entry.seen = true;
    ++m_addedThisRound;
    out.emplace_back(entry.record, DeviceEntryUpdate::Added);
}

void DeviceTable::Add(Key key, DeviceProperties record, Items& out)
{
    if (m_entries.size() >= MaxEntries)
        return Drop();
    if (!MayAdd())
        return;
    auto& entry = m_entries[std::move(key)];
    entry.record = std::move(record);
    entry.seen = true;
    ++m_addedThisRound;
    out.emplace_back(entry.record, DeviceEntryUpdate::Added);
}

// A device may answer differently on two links or over IPv4 and IPv6. What the host can use is an http IPv4 address,
// so an answer with one is never displaced by one without.
void DeviceTable::AddAnswer(Key key, DeviceProperties record, Items& out)
{
    if (key.second.empty()) {
        if (!HasDevice(key.first))
            Add(std::move(key), std::move(record), out);
        return;
    }
    const auto bare = m_entries.find({key.first, ""});
    if (bare != m_entries.end()) {
        if (!MayAdd()) {
            bare->second.seen = true;
            return;
        }
        out.emplace_back(std::move(bare->second.record), DeviceEntryUpdate::Removed);
        m_entries.erase(bare);
    }
    Add(std::move(key), std::move(record), out);
}

// Two answers at one key that differ don't replace each other in every round: the later waits until the round's end.
void DeviceTable::OnProbeMatch(DeviceProperties record, Items& out)
{
    auto key = KeyOf(record);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return AddAnswer(std::move(key), std::move(record), out);
    auto& entry = it->second;
    if (entry.record == record)
        entry.seen = true;
    else
        entry.candidate = std::move(record);
}

void DeviceTable::OnHello(DeviceProperties record, Items& out)
{
    auto key = KeyOf(record);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return AddAnswer(std::move(key), std::move(record), out);
    auto& entry = it->second;
    if (entry.record == record || !MayAdd()) {
        entry.seen = true;
        return;
    }
    entry.candidate.reset();
    Replace(entry, std::move(record), out);
}

void DeviceTable::OnBye(const DeviceProperties& record, Items& out)
{
    const auto key = KeyOf(record);
    auto it = m_entries.lower_bound({key.first, key.second});
    while (it != m_entries.end() && it->first.first == key.first && (key.second.empty() || it->first == key)) {
        out.emplace_back(std::move(it->second.record), DeviceEntryUpdate::Removed);
        it = m_entries.erase(it);
    }
}

} // namespace ONVIF
