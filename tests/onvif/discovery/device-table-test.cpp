#include "onvif/discovery/device-table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ONVIF {
namespace {

DeviceProperties Record(const std::string& address, const std::string& name, const std::string& xaddrs)
{
    DecodeNotes notes;
    return DeviceProperties(address, "", "onvif://www.onvif.org/name/" + name, xaddrs, notes);
}

std::string UuidAddress(int n)
{
    char text[48];
    std::snprintf(text, sizeof text, "urn:uuid:00000000-0000-4000-8000-%012d", n);
    return text;
}

// "+name" for an addition, "-name" for a removal, in order.
std::vector<std::string> Changes(const DeviceTable::Items& items)
{
    std::vector<std::string> changes;
    for (const auto& [record, update] : items)
        changes.push_back((update == DeviceEntryUpdate::Added ? "+" : "-") +
                          std::string(record.name.begin(), record.name.end()));
    return changes;
}

using Strings = std::vector<std::string>;

TEST(DeviceTable, ReportsEachDeviceOnceAndChangesAsGoneThenAddedAtTheRoundsEnd)
{
    DeviceTable table;
    DeviceTable::Items items;
    const auto cam = Record(UuidAddress(1), "cam", "http://10.0.0.1/d");
    for (int round = 0; round < 3; ++round) {
        table.StartRound();
        table.OnProbeMatch(cam, items);
        table.OnProbeMatch(cam, items);
        table.EndRound(items);
    }
    EXPECT_EQ(Changes(items), Strings{"+cam"});

    items.clear();
    table.StartRound();
    table.OnProbeMatch(Record(UuidAddress(1), "renamed", "http://10.0.0.1/d"), items);
    EXPECT_EQ(Changes(items), Strings{}); // waits as the candidate
    table.EndRound(items);
    EXPECT_EQ(Changes(items), (Strings{"-cam", "+renamed"}));

    items.clear();
    table.StartRound();
    table.EndRound(items);
    EXPECT_EQ(Changes(items), Strings{"-renamed"});
    EXPECT_EQ(table.Size(), 0u);
}

TEST(DeviceTable, KeepsADeviceThatAnswersDifferentlyOverTwoPathsInEitherOrder)
{
    const auto ipv4 = Record(UuidAddress(2), "v4", "http://10.0.0.2/d");
    const auto ipv6 = Record(UuidAddress(2), "v6", "http://[fe80::2]/d");
    const auto otherLink = Record(UuidAddress(2), "link", "http://10.1.0.2/d");
    for (const bool ipv6First : {false, true}) {
        DeviceTable table;
        DeviceTable::Items items;
        for (int round = 0; round < 3; ++round) {
            table.StartRound();
            if (ipv6First)
                table.OnProbeMatch(ipv6, items);
            table.OnProbeMatch(ipv4, items);
            table.OnProbeMatch(otherLink, items);
            if (!ipv6First)
                table.OnProbeMatch(ipv6, items);
            table.EndRound(items);
        }
        // What the host sees is what has an http IPv4 address: found once at each, never lost.
        EXPECT_EQ(Changes(items), ipv6First ? (Strings{"+v6", "-v6", "+v4", "+link"}) : (Strings{"+v4", "+link"}));
    }
}

// Cloned firmware gives two cameras one endpoint UUID: each is found once, by its own address, and lost once.
TEST(DeviceTable, TellsApartCamerasThatShareAUuidByTheirAddress)
{
    const auto first = Record(UuidAddress(5), "first", "http://10.0.0.5/d");
    const auto second = Record(UuidAddress(5), "second", "http://10.0.0.6/d");
    DeviceTable table;
    DeviceTable::Items items;
    for (int round = 0; round < 3; ++round) {
        table.StartRound();
        table.OnProbeMatch(first, items);
        table.OnProbeMatch(second, items);
        table.EndRound(items);
    }
    EXPECT_EQ(Changes(items), (Strings{"+first", "+second"}));
    for (int round = 0; round < 3; ++round) {
        table.StartRound();
        table.OnProbeMatch(first, items);
        table.EndRound(items);
    }
    EXPECT_EQ(Changes(items), (Strings{"+first", "+second", "-second"}));

    items.clear();
    table.OnHello(second, items);
    table.OnBye(Record(UuidAddress(5), "", "http://10.0.0.5/d"), items); // names the first by its address
    EXPECT_EQ(Changes(items), (Strings{"+second", "-first"}));
    table.OnBye(Record(UuidAddress(5), "", ""), items);
    EXPECT_EQ(Changes(items), (Strings{"+second", "-first", "-second"}));
    EXPECT_EQ(table.Size(), 0u);
}

TEST(DeviceTable, HandlesHelloByeStaleAndAddresslessDevices)
{
    DeviceTable table;
    DeviceTable::Items items;
    table.StartRound();
    // Two devices whose addresses hold no urn:uuid: UUID are two entries, and a Bye removes the one it names.
    table.OnHello(Record("uuid:a", "a", "http://10.0.0.3/d"), items);
    table.OnHello(Record("uuid:b", "b", "http://10.0.0.4/d"), items);
    table.OnBye(Record("uuid:b", "", ""), items);
    table.OnBye(Record(UuidAddress(9), "", ""), items); // unknown
    EXPECT_EQ(Changes(items), (Strings{"+a", "+b", "-b"}));
    EXPECT_EQ(table.Size(), 1u);

    // A Hello replaces at once; a new UUID at a known URL is another device.
    items.clear();
    table.OnHello(Record("uuid:a", "a2", "http://10.0.0.3/d"), items);
    table.OnHello(Record(UuidAddress(3), "new", "http://10.0.0.3/d"), items);
    EXPECT_EQ(Changes(items), (Strings{"-a", "+a2", "+new"}));

    // Said Hello, then silent through the next round: gone at its end.
    items.clear();
    table.EndRound(items);
    table.StartRound();
    table.OnProbeMatch(Record(UuidAddress(3), "new", "http://10.0.0.3/d"), items);
    table.EndRound(items);
    EXPECT_EQ(Changes(items), Strings{"-a2"});
}

TEST(DeviceTable, BoundsWhatAFloodOfHellosCanAdd)
{
    DeviceTable table;
    DeviceTable::Items items;
    const auto cam = Record(UuidAddress(0), "cam", "http://10.0.0.1/d");
    table.StartRound();
    table.OnProbeMatch(cam, items);
    for (int i = 1; i <= 10000; ++i)
        table.OnHello(Record(UuidAddress(i), "flood", "http://10.9.0.1/d"), items);
    EXPECT_EQ(table.Size(), DeviceTable::MaxEntries);
    EXPECT_EQ(items.size(), DeviceTable::MaxEntries);
    table.EndRound(items);

    items.clear();
    table.StartRound();
    table.OnProbeMatch(cam, items);
    table.OnHello(Record(UuidAddress(20000), "late", "http://10.9.0.2/d"), items); // the table is still full
    table.EndRound(items);
    EXPECT_EQ(items.size(), DeviceTable::MaxEntries - 1);
    for (const auto& [record, update] : items)
        EXPECT_TRUE(update == DeviceEntryUpdate::Removed && record.name == L"flood");
    EXPECT_EQ(table.Size(), 1u);

    items.clear();
    table.StartRound();
    table.OnHello(Record(UuidAddress(20000), "late", "http://10.9.0.2/d"), items);
    EXPECT_EQ(Changes(items), Strings{"+late"});
}

} // namespace
} // namespace ONVIF
