#include "onvif/discovery/device-table.h"

#include "zebbase/log/log-statement.h"

#include <utility>

namespace ONVIF {

namespace {

bool HasHttpIPv4(const DeviceProperties& record)
{
    return record.FirstHttpIPv4() != nullptr;
}

} // namespace

std::string DeviceTable::KeyOf(const DeviceProperties& record)
{
    if (record.uuid.IsNil())
        return "a" + record.endpointAddress;
    const auto& bytes = record.uuid.Bytes();
    return "u" + std::string(bytes.begin(), bytes.end());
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

void DeviceTable::Add(std::string key, DeviceProperties record, Items& out)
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

// A device may answer differently on two links or over IPv4 and IPv6. An answer with an http IPv4 address, which is
// what the host can use, displaces one without at once and is never displaced by one; any other differing answer
// waits until the round's end, so that two answers of one device don't replace each other in every round.
void DeviceTable::OnProbeMatch(DeviceProperties record, Items& out)
{
    auto key = KeyOf(record);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return Add(std::move(key), std::move(record), out);
    auto& entry = it->second;
    if (entry.record == record) {
        entry.seen = true;
        return;
    }
    const bool stored = HasHttpIPv4(entry.record);
    const bool answered = HasHttpIPv4(record);
    if (stored && !answered) {
        entry.seen = true;
        return;
    }
    if (answered && !stored) {
        if (MayAdd())
            Replace(entry, std::move(record), out);
        else
            entry.seen = true;
        return;
    }
    entry.candidate = std::move(record);
}

void DeviceTable::OnHello(DeviceProperties record, Items& out)
{
    auto key = KeyOf(record);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return Add(std::move(key), std::move(record), out);
    auto& entry = it->second;
    if (entry.record == record || (HasHttpIPv4(entry.record) && !HasHttpIPv4(record)) || !MayAdd()) {
        entry.seen = true;
        return;
    }
    entry.candidate.reset();
    Replace(entry, std::move(record), out);
}

void DeviceTable::OnBye(const DeviceProperties& record, Items& out)
{
    const auto it = m_entries.find(KeyOf(record));
    if (it == m_entries.end())
        return;
    out.emplace_back(std::move(it->second.record), DeviceEntryUpdate::Removed);
    m_entries.erase(it);
}

} // namespace ONVIF
