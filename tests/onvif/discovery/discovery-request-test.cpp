// The discovery client against the simulated camera's responder, in a network namespace of its own: nothing that it
// sends leaves the machine.
#include "onvif/discovery/device-discovery-request.h"

#include "onvif/discovery/discovery-camera.h"
#include "support/process.h"
#include "zebbase/req/runtime-fixture.h"
#include "zebbase/text/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ONVIF {
namespace {

using namespace std::chrono_literals;

using test::Camera;
using test::CameraA;
using test::CameraB;

// What the request reported, as "+name url" and "-name url" lines in order.
class Reports {
public:
    void Take(const std::shared_ptr<DeviceDiscoveryRequestImpl>& request)
    {
        while (request->Next()) {
            const auto& [record, update] = request->Get();
            const auto* url = record.FirstHttpIPv4();
            std::string line = update == DeviceEntryUpdate::Added ? "+" : "-";
            line += zebbase::WideToUtf8(record.name) + " ";
            line += url ? url->ToStringA() : "";
            const std::scoped_lock lock(m_mutex);
            m_lines.push_back(line);
            m_changed.notify_all();
        }
    }
    // Waits until there are count lines, or the time is up; gives those there are.
    std::vector<std::string> WaitFor(std::size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_lines.size() >= count; });
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

class DiscoveryRequestTest : public test::RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        m_record = test::Shell("mktemp");
        m_record.pop_back();
    }
    void TearDown() override
    {
        Stop();
        RuntimeTest::TearDown();
    }

    void Start(std::uint8_t hopLimit)
    {
        m_request = std::make_shared<DeviceDiscoveryRequestImpl>(hopLimit);
        m_request->Start([this](const std::shared_ptr<zebbase::IRequest>&) { m_reports.Take(m_request); });
    }
    void Stop()
    {
        if (!m_request)
            return;
        m_request->Cancel();
        m_request->Wait();
        EXPECT_EQ(m_request->GetStatus(), zebbase::Status::Cancelled);
        m_request.reset();
    }
    // The Probes that the cameras heard over the family, as message id and hop limit.
    std::vector<std::pair<std::string, std::string>> Probes(const std::string& family = "4") const
    {
        const auto field = [](const std::string& line, const std::string& name) {
            const auto at = line.find("\"" + name + "\": ");
            if (at == std::string::npos)
                return std::string();
            const auto start = at + name.size() + 4;
            return line.substr(start, line.find_first_of(",}", start) - start);
        };
        std::vector<std::pair<std::string, std::string>> probes;
        const auto text = test::Shell("cat " + m_record);
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const auto line = text.substr(start, end - start);
            if (line.find("\"discovery\": \"Probe\"") == std::string::npos || field(line, "family") != family)
                continue;
            EXPECT_EQ(field(line, "action"), "\"http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe\"");
            EXPECT_EQ(field(line, "to"), "\"urn:schemas-xmlsoap-org:ws:2005:04:discovery\"");
            EXPECT_EQ(field(line, "types"), "\"\"");
            probes.emplace_back(field(line, "messageId"), field(line, "hops"));
        }
        return probes;
    }

    std::string m_record;
    Reports m_reports;
    std::shared_ptr<DeviceDiscoveryRequestImpl> m_request;
};

TEST_F(DiscoveryRequestTest, FindsACameraOnceOverRoundsAndLosesItOnBye)
{
    Camera camera(CameraA, "Caf%C3%A9", m_record);
    ASSERT_FALSE(camera.url.empty());
    Start(1);
    const std::string found = "+Caf\xC3\xA9 " + camera.url;
    std::this_thread::sleep_for(11500ms); // two rounds and the first's end
    ASSERT_EQ(m_reports.WaitFor(1, 0ms), std::vector<std::string>{found});

    // Four copies of one id in a round, a new id in the next, each with the hop limit asked for. The rounds are told
    // apart by their ids in the order heard, not by the time: a loaded machine may start the second round late, or
    // the third one early enough to be heard here. A round is judged once its copies are all out, and a while after.
    const auto firstRounds = [&] {
        std::vector<std::pair<std::string, int>> rounds;
        for (const auto& [id, hops] : Probes()) {
            EXPECT_EQ(hops, "1");
            const auto round = std::find_if(rounds.begin(), rounds.end(), [&](const auto& r) { return r.first == id; });
            if (round != rounds.end())
                ++round->second;
            else if (rounds.size() < 2)
                rounds.emplace_back(id, 1);
        }
        return rounds;
    };
    for (int wait = 0; wait < 50; ++wait) {
        const auto rounds = firstRounds();
        if (rounds.size() == 2 && rounds[1].second >= 4)
            break;
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(300ms); // past the round's last resend
    const auto rounds = firstRounds();
    ASSERT_EQ(rounds.size(), 2u);
    for (const auto& [id, count] : rounds)
        EXPECT_EQ(count, 4) << id;

    camera.SayBye();
    EXPECT_EQ(m_reports.WaitFor(2, 2000ms), (std::vector<std::string>{found, "-Caf\xC3\xA9 " + camera.url}));
}

TEST_F(DiscoveryRequestTest, SeesARenamedCameraAnewAndLosesAKilledOneAfterTheNextRound)
{
    std::string first;
    {
        // Up before the first round, so that it hears that round's Probes and answers them.
        Camera camera(CameraA, "one", m_record);
        first = camera.url;
        Start(32);
        ASSERT_EQ(m_reports.WaitFor(1, 5000ms), std::vector<std::string>{"+one " + first});
    }
    std::optional<Camera> renamed(std::in_place, CameraA, "two", m_record);
    const auto second = renamed->url;
    ASSERT_EQ(m_reports.WaitFor(3, 5000ms),
              (std::vector<std::string>{"+one " + first, "-one " + first, "+two " + second}));
    renamed.reset();
    EXPECT_EQ(m_reports.WaitFor(4, 13000ms).back(), "-two " + second);
    const auto probes = Probes();
    ASSERT_FALSE(probes.empty());
    for (const auto& [id, hops] : probes)
        EXPECT_EQ(hops, "32") << id;
}

// Two links, each to a camera in a network namespace of its own. Taking one down makes the Probe's write on it fail:
// its camera is lost, and discovery goes on over the other, where a new camera's Hello is heard.
TEST_F(DiscoveryRequestTest, GoesOnFindingCamerasWhenALinkGoesDown)
{
    test::Shell("PATH=$PATH:/usr/sbin:/sbin; set -e\n"
                "mkdir -p /run/netns; mount -t tmpfs netns /run/netns\n"
                "for n in 1 2; do\n"
                "  ip netns add cam$n; ip link add va$n type veth peer name vb$n; ip link set vb$n netns cam$n\n"
                "  ip addr add 10.$n.0.1/24 dev va$n; ip link set va$n up multicast on\n"
                "  ip netns exec cam$n ip addr add 10.$n.0.2/24 dev vb$n\n"
                "  ip netns exec cam$n ip link set vb$n up multicast on\n"
                "  ip netns exec cam$n ip route add 224.0.0.0/4 dev vb$n\n"
                "done\n");
    Camera first(CameraA, "first", m_record, "", {"cam1", "10.1.0.2"});
    Camera second(CameraB, "second", m_record, "", {"cam2", "10.2.0.2"});
    Start(1);
    auto lines = m_reports.WaitFor(2, 5000ms);
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines, (std::vector<std::string>{"+first " + first.url, "+second " + second.url}));
    test::Shell("PATH=$PATH:/usr/sbin:/sbin; ip link set va1 down");
    EXPECT_EQ(m_reports.WaitFor(3, 13000ms).back(), "-first " + first.url);
    Camera third("5a1e4c3b-0000-4000-8000-00000000000c", "third", m_record, "", {"cam2", "10.2.0.2"});
    EXPECT_EQ(m_reports.WaitFor(4, 5000ms).back(), "+third " + third.url);
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(m_reports.WaitFor(5, 0ms).size(), 4u) << "the second camera stays";
    EXPECT_EQ(m_request->GetStatus(), zebbase::Status::Running);
}

// The loopback carries no IPv6 multicast; a veth pair does, between the link-local addresses of its ends.
TEST_F(DiscoveryRequestTest, ProbesOverIPv6WhereALinkCarriesIt)
{
    test::Shell("PATH=$PATH:/usr/sbin:/sbin; set -e\n"
                "echo 0 >/proc/sys/net/ipv6/conf/default/accept_dad\n"
                "ip link add va0 type veth peer name vb0\n"
                "for link in va0 vb0; do ip link set $link up multicast on; done\n");
    Camera camera(CameraA, "six", m_record);
    Start(1);
    EXPECT_EQ(m_reports.WaitFor(1, 5000ms), std::vector<std::string>{"+six " + camera.url});
    std::this_thread::sleep_for(500ms); // past the round's last resend
    std::map<std::string, int> copies;
    for (const auto& [id, hops] : Probes("6")) {
        ++copies[id];
        EXPECT_EQ(hops, "1");
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_GE(copies.begin()->second, 4); // each send leaves on both ends of the pair
}

} // namespace
} // namespace ONVIF
