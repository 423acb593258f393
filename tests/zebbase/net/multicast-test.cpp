// Runs in a network namespace of its own, with two veth pairs beside the loopback, so that multicast stays inside.
#include "zebbase/net/local-addresses.h"
#include "zebbase/net/udp-socket-assembly.h"
#include "zebbase/net/udp-socket.h"
#include "zebbase/req/error-category.h"

#include "support/files.h"
#include "support/process.h"
#include "zebbase/req/runtime-fixture.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zebbase {
namespace {

// Exercises UDP sockets with multicast groups on real interfaces that the fixture creates before
// each test. The tests ask the factory for a socket, then use a dynamic cast to tell whether they
// got an assembly with one member per interface or a single plain socket. Addresses are compared
// as sets of text, so the order in which interfaces are listed doesn't matter. Some tests take
// links down or close a member midway, to see how the address list, the factory and a write
// respond.
IPAddress Address(const char* text)
{
    return IPAddress(std::string(text));
}

// Two links, va0 to vb0 and vc0 to vd0, with an address on the first end of each.
void AddLinks()
{
    // With set -e the script stops at the first command that fails, for example when va0 already
    // exists, so the links can't be added twice in one namespace. The ends vb0 and vd0 get no IPv4
    // address and so add nothing to the lists the tests compare.
    test::Shell("PATH=$PATH:/usr/sbin:/sbin; set -e\n"
                "ip link add va0 type veth peer name vb0; ip link add vc0 type veth peer name vd0\n"
                "ip addr add 10.1.0.1/24 dev va0; ip addr add 10.2.0.1/24 dev vc0\n"
                "for link in va0 vb0 vc0 vd0; do ip link set $link up multicast on; done\n");
}

// A set drops duplicates as well as order, so a caller that cares how often an address occurs has
// to check the count separately.
std::set<std::string> Texts(const std::vector<IPAddress>& addresses)
{
    std::set<std::string> texts;
    for (const auto& address : addresses)
        texts.insert(address.ToStringA());
    return texts;
}

// Holds its own copy of the bytes, so that it can be examined after the read has moved on to its
// next item.
struct Datagram {
    std::string bytes;
    EndPoint local;
};

class MulticastTest : public test::RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        AddLinks();
    }
};

TEST_F(MulticastTest, ListsTheFirstAddressOfEachAdapterThatIsUp)
{
    EXPECT_EQ(Texts(GetLocalAddresses(AddressType::IPv4, false)),
              (std::set<std::string>{"10.1.0.1", "10.2.0.1", "10.9.0.1"}));
    EXPECT_EQ(Texts(GetLocalAddresses(AddressType::IPv4, true)).size(), 3u) << "the loopback's first is 10.9.0.1";
    test::Shell("PATH=$PATH:/usr/sbin:/sbin; ip link set va0 down");
    EXPECT_EQ(Texts(GetLocalAddresses(AddressType::IPv4, false)), (std::set<std::string>{"10.2.0.1", "10.9.0.1"}));
}

// A socket on the any-address with a group gets a member on each interface; a datagram written to it leaves once on
// each, and each member receives the copy looped back on its own interface.
TEST_F(MulticastTest, AnAssemblyWritesAndReceivesOnEveryInterface)
{
    constexpr std::uint16_t Port = 47011;
    UDPSocketOptions options;
    options.multicastGroups = {Address("239.255.0.7")};
    const auto socket = IUDPSocket::Create({IPAddress::Any(AddressType::IPv4), Port}, options);
    ASSERT_TRUE(socket);
    const auto assembly = std::dynamic_pointer_cast<UDPSocketAssembly>(socket);
    ASSERT_TRUE(assembly);
    std::vector<IPAddress> members;
    for (const auto& member : assembly->Members())
        members.push_back(member->GetLocalEndPoint().GetAddress());
    // The members are bound to the addresses of their interfaces, while the assembly itself still
    // reports the any-address it was created with.
    EXPECT_EQ(Texts(members), (std::set<std::string>{"10.1.0.1", "10.2.0.1", "10.9.0.1"}));
    EXPECT_EQ(socket->GetLocalEndPoint(), EndPoint(IPAddress::Any(AddressType::IPv4), Port));

    // The mutex guards received, which the read's callback fills while the test waits on the
    // condition variable.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Datagram> received;
    const auto read = socket->ReqRead(4, 1520, 0);
    read->Start([&](const std::shared_ptr<IRequest>&) {
        // One callback may find several datagrams ready, so it drains the read until Next() gives
        // nothing more.
        while (read->Next()) {
            const auto& item = *read->Get();
            const std::scoped_lock lock(mutex);
            received.push_back({std::string(reinterpret_cast<const char*>(item.data), item.transferred), item.local});
            changed.notify_all();
        }
    });

    // The far ends of the two links see what crosses them.
    test::Process listener(test::Python + " " + test::Quoted(test::ProjectPath("tests/zebbase/net/link-listener.py")) +
                           " " + std::to_string(Port) + " 2 vb0 vd0");
    // The write must not start before the listener is ready, or the datagrams could cross the
    // links unseen.
    ASSERT_EQ(listener.ReadLine(), "ready");

    const std::string text = "to the group";
    const auto write = socket->ReqWrite({Address("239.255.0.7"), Port}, text.data(), text.size());
    write->Start(nullptr);
    write->Wait();
    EXPECT_EQ(write->GetStatus(), Status::Succeeded);
    EXPECT_EQ(write->GetResult()->transferred, text.size());

    {
        std::unique_lock lock(mutex);
        // On a timeout this simply returns, and the count check further down reports the missing
        // datagrams.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() >= 3; });
    }
    // The cancel comes before the close, and the status checked below is Cancelled. The Wait has
    // to precede the loop, which reads received without taking the mutex.
    read->Cancel();
    socket->Close();
    read->Wait();
    EXPECT_EQ(read->GetStatus(), Status::Cancelled);
    std::vector<IPAddress> locals;
    for (const auto& datagram : received) {
        EXPECT_EQ(datagram.bytes, text);
        EXPECT_EQ(datagram.local.GetPort(), Port);
        locals.push_back(datagram.local.GetAddress());
    }
    EXPECT_EQ(locals.size(), 3u);
    // Three datagrams whose addresses form the same set of three as the members mean exactly one
    // for each member; the set alone would hide a duplicate.
    EXPECT_EQ(Texts(locals), Texts(members));
    EXPECT_EQ(listener.ReadLine(), "vb0 1");
    EXPECT_EQ(listener.ReadLine(), "vd0 1");
}

// A datagram that leaves short on one member, here one that can send nothing, fails the assembly's write.
TEST_F(MulticastTest, AnAssemblysWriteFailsWhenOneMemberSendsShort)
{
    UDPSocketOptions options;
    options.multicastGroups = {Address("239.255.0.7")};
    const auto socket = IUDPSocket::Create({IPAddress::Any(AddressType::IPv4), 47012}, options);
    const auto assembly = std::dynamic_pointer_cast<UDPSocketAssembly>(socket);
    ASSERT_TRUE(assembly);
    // Only one member is closed, behind the assembly's back. The others can still send, so the
    // failure has to come from how the assembly combines its members' results.
    assembly->Members().front()->Close();
    const std::string text = "to the group";
    const auto write = socket->ReqWrite({Address("239.255.0.7"), 47012}, text.data(), text.size());
    write->Start(nullptr);
    write->Wait();
    EXPECT_EQ(write->GetStatus(), Status::Failed);
    EXPECT_EQ(write->GetError(), MakeError(ErrorCode::RequestFailed));
    socket->Close();
}

TEST_F(MulticastTest, TheFactoryChoosesAPlainSocketWhereOneWillDo)
{
    UDPSocketOptions group;
    group.multicastGroups = {Address("239.255.0.7")};
    const auto named = IUDPSocket::Create({Address("10.1.0.1"), 0}, group);
    ASSERT_TRUE(named);
    EXPECT_FALSE(std::dynamic_pointer_cast<UDPSocketAssembly>(named)) << "a named interface gets one socket";
    const auto unicast = IUDPSocket::Create({IPAddress::Any(AddressType::IPv4), 0}, {});
    ASSERT_TRUE(unicast);
    EXPECT_FALSE(std::dynamic_pointer_cast<UDPSocketAssembly>(unicast));

    UDPSocketOptions each;
    // No group is given here: perInterface alone is enough to get an assembly on the any-address.
    each.perInterface = true;
    const auto perInterface = IUDPSocket::Create({IPAddress::Any(AddressType::IPv4), 0}, each);
    ASSERT_TRUE(std::dynamic_pointer_cast<UDPSocketAssembly>(perInterface));
    // The assembly reports the port it was asked for, 0, and not one the system picked.
    EXPECT_EQ(perInterface->GetLocalEndPoint().GetPort(), 0);

    test::Shell("PATH=$PATH:/usr/sbin:/sbin; ip link set va0 down; ip link set vc0 down");
    const auto single = IUDPSocket::Create({IPAddress::Any(AddressType::IPv4), 47012}, group);
    ASSERT_TRUE(single);
    EXPECT_FALSE(std::dynamic_pointer_cast<UDPSocketAssembly>(single)) << "one interface address left";
    EXPECT_EQ(single->GetLocalEndPoint(), EndPoint(Address("10.9.0.1"), 47012));
    for (const auto& socket : {named, unicast, perInterface, single})
        socket->Close();
}

// A join reports 0 when it succeeds, whatever error an earlier call left behind, and the system's code when it fails;
// a socket whose group can't be joined is refused.
TEST_F(MulticastTest, AJoinReportsOnlyItsOwnOutcomeAndASocketWhoseJoinFailsIsRefused)
{
    const auto created = IUDPSocket::Create({Address("10.1.0.1"), 0}, {});
    const auto socket = std::dynamic_pointer_cast<UDPSocket>(created);
    ASSERT_TRUE(socket);
    // Plants a stale error, so that a join which merely returned the last error without looking at
    // its own result would give WSAECONNRESET here instead of 0.
    WSASetLastError(WSAECONNRESET);
    EXPECT_EQ(socket->JoinMulticastGroup(Address("239.255.0.8")), 0);
    WSASetLastError(WSAECONNRESET);
    EXPECT_EQ(socket->JoinMulticastGroup(Address("239.255.0.9")), 0);
    const int refused = socket->JoinMulticastGroup(Address("10.1.0.7"));
    EXPECT_NE(refused, 0) << "not a group";
    EXPECT_NE(refused, WSAECONNRESET);
    socket->Close();

    UDPSocketOptions notAGroup;
    // The valid group comes first, which shows that one group that can't be joined is enough to
    // refuse the whole socket.
    notAGroup.multicastGroups = {Address("239.255.0.10"), Address("10.1.0.7")};
    EXPECT_FALSE(IUDPSocket::Create({Address("10.1.0.1"), 0}, notAGroup));
    UDPSocketOptions group;
    group.multicastGroups = {Address("239.255.0.10")};
    // The same group on its own is accepted, so the refusal above was due to 10.1.0.7. Likewise
    // only the ttl changes before the next call, so that refusal is due to 256.
    const auto joined = IUDPSocket::Create({Address("10.1.0.1"), 0}, group);
    ASSERT_TRUE(joined);
    joined->Close();
    group.ttl = 256;
    EXPECT_FALSE(IUDPSocket::Create({Address("10.1.0.1"), 0}, group)) << "the largest hop limit is 255";
}

} // namespace
} // namespace zebbase
