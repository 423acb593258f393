/*
 * Checks how addresses are parsed, printed, laid out as socket addresses, compared and matched
 * against a network prefix. Text goes in through one helper and comes back as text, as raw bytes
 * or as the answer of a mask test. Text that can't be parsed yields an invalid address instead of
 * an error, so good and bad input share the same tables. The last test replaces the process-wide
 * assertion handler for a moment and puts it back.
 */
#include "zebbase/log/assert.h"
#include "zebbase/net/end-point.h"
#include "zebbase/net/ip-address.h"
#include "zebbase/net/network.h"

#include <gtest/gtest.h>

#include <string>

namespace zebbase {
namespace {

IPAddress Address(const char* text)
{
    return IPAddress(std::string(text));
}

TEST(IPAddress, PrintsWhatItParsed)
{
    const struct {
        const char* text;
        AddressType type;
        const char* printed;
    } cases[] = {
        {"192.168.1.1", AddressType::IPv4, "192.168.1.1"},
        {"0.0.0.0", AddressType::IPv4, "0.0.0.0"},
        {"255.255.255.255", AddressType::IPv4, "255.255.255.255"},
        {"256.1.1.1", AddressType::Invalid, "Invalid IP address"},
        {"cam", AddressType::Invalid, "Invalid IP address"},
        {"", AddressType::Invalid, "Invalid IP address"},
        {"::1", AddressType::IPv6, "::1"},
        {"::", AddressType::IPv6, "::"},
        {"1::", AddressType::IPv6, "1::"},
        {"2001:db8:0:0:1:0:0:1", AddressType::IPv6, "2001:db8::1:0:0:1"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", AddressType::IPv6, "2001:db8::1"},
        {"fe80:0000:0000:0000:0202:b3ff:fe1e:8329", AddressType::IPv6, "fe80::202:b3ff:fe1e:8329"},
        {"0001:0000:0001:0001:0001:0001:0001:0001", AddressType::IPv6, "1::1:1:1:1:1:1"},
        {"1:2:3:4:5:6:7:8", AddressType::IPv6, "1:2:3:4:5:6:7:8"},
        {"::ffff:10.0.0.1", AddressType::IPv6, "::ffff:a00:1"},
        {"1:2:3:4:5:6:7", AddressType::Invalid, "Invalid IP address"},
        {"1::2::3", AddressType::Invalid, "Invalid IP address"},
    };
    for (const auto& [text, type, printed] : cases) {
        const auto address = Address(text);
        EXPECT_EQ(address.GetAddressType(), type) << text;
        EXPECT_EQ(address.ToStringA(), printed) << text;
        // These are the lengths of the whole socket address, not of the 4 or 16 address bytes; an
        // invalid address has length 0.
        EXPECT_EQ(address.GetAddrLen(), type == AddressType::IPv4 ? 16u : type == AddressType::IPv6 ? 28u : 0u);
    }
}

// The bytes are those of Winsock's sockaddr_in and sockaddr_in6, and the port is no part of the address.
TEST(IPAddress, HoldsTheSocketAddressAndLeavesItsPort)
{
    const auto v4 = Address("10.1.2.3");
    const auto bound = v4.ToAddr(8554);
    ASSERT_EQ(bound.length, 16);
    EXPECT_EQ(bound.bytes[0], 2); // AF_INET
    // The port is stored high byte first: 8554 is 0x216A, so byte 2 is 0x21 and byte 3 is 0x6A.
    EXPECT_EQ(bound.bytes[2], 8554 >> 8);
    EXPECT_EQ(bound.bytes[3], 8554 & 0xFF);
    EXPECT_EQ(bound.bytes[4], 10);
    EXPECT_EQ(bound.bytes[7], 3);
    EXPECT_EQ(v4.ToAddr(0).bytes[3], 0) << "ToAddr must not write into the address";

    const auto v6 = Address("fe80::1");
    const auto bound6 = v6.ToAddr(1);
    ASSERT_EQ(bound6.length, 28);
    EXPECT_EQ(bound6.bytes[0], 23); // AF_INET6
    // Family, port and flow information take the first 8 bytes, so the 16 address bytes run from 8
    // to 23.
    EXPECT_EQ(bound6.bytes[8], 0xFE);
    EXPECT_EQ(bound6.bytes[23], 1);
    // The bytes carry port 1 and the original has none, yet both are equal because the port is
    // ignored when reading back.
    EXPECT_EQ(IPAddress::FromSockAddr(bound6.bytes.data(), bound6.length), v6);
    EXPECT_EQ(IPAddress::FromSockAddr(bound.bytes.data(), bound.length), v4);

    const std::uint8_t group[] = {239, 255, 255, 250};
    EXPECT_EQ(IPAddress::FromBytes(group), Address("239.255.255.250"));
    // Three bytes are too few for an address, and the result is invalid instead of being padded.
    EXPECT_FALSE(IPAddress::FromBytes(std::span(group).first(3)).IsValid());
    EXPECT_EQ(IPAddress::Any(AddressType::IPv4), Address("0.0.0.0"));
    EXPECT_EQ(IPAddress::Any(AddressType::IPv6), Address("::"));
}

TEST(IPAddress, ComparesTheAddressOnly)
{
    EXPECT_EQ(IPAddress(), IPAddress());
    // An invalid address equals another invalid one but not the all-zero address, which is a valid
    // value.
    EXPECT_NE(IPAddress(), Address("0.0.0.0"));
    EXPECT_NE(Address("0.0.0.0"), Address("::"));
    // The family counts in a comparison, so the IPv6 form of an IPv4 address is a different
    // address.
    EXPECT_NE(Address("::ffff:10.0.0.1"), Address("10.0.0.1"));
    EXPECT_EQ(Address("2001:db8::1"), Address("2001:0db8:0:0:0:0:0:1"));

    auto a = Address("10.0.0.1"), b = Address("::1");
    // The two have different families, so the swap must exchange the type along with the bytes.
    a.Swap(b);
    EXPECT_EQ(a.ToStringA(), "::1");
    EXPECT_EQ(b.ToStringA(), "10.0.0.1");
    EXPECT_EQ(EndPoint(b, 80).ToStringA(), "10.0.0.1:80");
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    EXPECT_EQ(EndPoint(a, 80).ToStringA(), "[::1]:80");
    EXPECT_FALSE(EndPoint().IsValid());
}

TEST(Network, MatchesTheAddressesUnderItsMask)
{
    // Only the leading bits count. Under 4 bits, 224 and 239 both start with 1110 but 240 starts
    // with 1111; under 10 bits, fe80 and febf agree while fec0 differs in the tenth. A prefix of 0
    // matches any address of the same family and none of the other, and one longer than the
    // address compares the whole of it.
    const struct {
        const char* network;
        int bits;
        const char* address;
        bool matches;
    } cases[] = {
        {"192.168.0.0", 16, "192.168.7.9", true},
        {"192.168.0.0", 16, "192.169.0.1", false},
        {"192.168.0.0", 16, "::1", false},
        {"192.168.0.0", 0, "1.2.3.4", true},
        {"192.168.0.0", 0, "::", false},
        {"224.0.0.0", 4, "239.255.255.250", true},
        {"224.0.0.0", 4, "240.0.0.1", false},
        {"10.0.0.1", 32, "10.0.0.1", true},
        {"10.0.0.1", 32, "10.0.0.2", false},
        {"10.0.0.1", 100, "10.0.0.1", true},
        {"ff00::", 8, "ff02::c", true},
        {"ff00::", 8, "fe80::1", false},
        {"fe80::", 10, "febf::1", true},
        {"fe80::", 10, "fec0::1", false},
        {"2001:db8::1", 200, "2001:db8::1", true},
        {"::", 0, "10.0.0.1", false},
        {"192.168.0.0", 16, "not an address", false},
    };
    for (const auto& [network, bits, address, matches] : cases)
        EXPECT_EQ(Network(Address(network), bits).Matches(Address(address)), matches)
            << network << "/" << bits << " " << address;

    // An invalid address lies in no network, and an invalid network holds nothing.
    EXPECT_FALSE(Network().Matches(IPAddress()));
    EXPECT_FALSE(Network().Matches(Address("10.0.0.1")));

    EXPECT_EQ(Network(Address("10.0.0.1"), 8), Network(Address("10.0.0.1"), 8));
    // Equality looks at the prefix length as given: 32 and 100 match the same single address, yet
    // the networks differ.
    EXPECT_FALSE(Network(Address("10.0.0.1"), 32) == Network(Address("10.0.0.1"), 100));
}

// Callers pass valid prefixes; a negative one is a fault of the caller's.
TEST(Network, ANegativePrefixFailsItsAssertion)
{
    // Static, so that the lambda below can store into it without a capture.
    static std::string failure;
    const auto previous =
        SetAssertionHandler([](const char* expression, const char*, const char*, uint32_t) { failure = expression; });
    // The handler returns, so construction carries on after the failed assertion and leaves a
    // usable object.
    const Network network(Address("10.0.0.1"), -1);
    SetAssertionHandler(previous);
    EXPECT_NE(failure.find("maskBits"), std::string::npos) << failure;
    // The negative prefix then acts like 0: an unrelated IPv4 address matches.
    EXPECT_TRUE(network.Matches(Address("1.2.3.4")));
}

} // namespace
} // namespace zebbase
