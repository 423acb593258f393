/*
 * Checks that a network meta request closes the sockets it was given whenever it cancels, fails or
 * is destroyed unstarted, since closing is what makes a pending read end. The receiver starts one
 * read per socket, and each fake socket turns its Close into a cancel of that read. So a request
 * that forgot to close a socket would show a wrong count and an unfinished read.
 */
#include "test-requests.h"

#include "zebbase/req/network-meta-request.h"

#include <gtest/gtest.h>

using test::ManualEnum;
using zebbase::Status;

namespace {

// A socket whose Close aborts the read pending on it, as closing a real one does.
class FakeSocket : public zebbase::ISocket {
public:
    std::shared_ptr<ManualEnum> read = std::make_shared<ManualEnum>();
    int closes = 0;

    void Close() override
    {
        ++closes;
        // May meet a read that has already ended, as in the fail fast case, where the cancel then
        // has no effect.
        read->Cancel();
    }
};

// The receivers of the system: one read on each owned socket.
class NetworkReceiver : public zebbase::NetworkMetaRequest<zebbase::EnumRequest<int, NetworkReceiver>> {
public:
    explicit NetworkReceiver(std::vector<std::shared_ptr<FakeSocket>> sockets)
        : NetworkMetaRequest(true), m_sockets(std::move(sockets))
    {
        // The base class gets each socket for closing; m_sockets keeps them for DoStart.
        for (const auto& socket : m_sockets)
            AddSocket(socket);
    }

    void FailFromOutside()
    {
        // Called from the test's thread outside any handler, hence ExecuteLocked.
        ExecuteLocked([this] { SetFailed({5, std::system_category()}); });
    }

private:
    void DoStart() override
    {
        for (const auto& socket : m_sockets)
            StartSubRequest(CreateSubRequest([&] { return socket->read; }), [](const auto&) {});
    }

    std::vector<std::shared_ptr<FakeSocket>> m_sockets;
};

} // namespace

TEST(NetworkMetaRequest, ClosesItsSocketsWhenItCancelsSoThatItsReadsEnd)
{
    const struct {
        const char* name;
        void (*end)(NetworkReceiver&, FakeSocket&);
        Status status;
    } cases[] = {
        {"cancel", [](NetworkReceiver& r, FakeSocket&) { r.Cancel(); }, Status::Cancelled},
        {"chosen failure", [](NetworkReceiver& r, FakeSocket&) { r.FailFromOutside(); }, Status::Failed},
        // A flagged read that fails cancels the others, and so closes every socket.
        {"fail fast",
         [](NetworkReceiver&, FakeSocket& s) {
             s.read->FinishFailed({7, std::system_category()});
         },
         Status::Failed},
    };
    for (const auto& [name, end, status] : cases) {
        std::vector<std::shared_ptr<FakeSocket>> sockets{std::make_shared<FakeSocket>(),
                                                         std::make_shared<FakeSocket>()};
        auto receiver = std::make_shared<NetworkReceiver>(sockets);
        // A null socket is accepted and must not disturb the closing of the others.
        receiver->AddSocket(nullptr);
        receiver->Start({});
        // The action gets the first socket alone, yet both have to be closed, each exactly once.
        end(*receiver, *sockets[0]);
        EXPECT_EQ(receiver->GetStatus(), status) << name;
        for (const auto& socket : sockets) {
            EXPECT_EQ(socket->closes, 1) << name;
            EXPECT_TRUE(zebbase::IsFinal(socket->read->GetStatus())) << name;
        }
    }
}

TEST(NetworkMetaRequest, ClosesTheSocketsOfARequestNeverStarted)
{
    auto socket = std::make_shared<FakeSocket>();
    // The reset drops the last reference to a request that never ran, so its destruction has to
    // close the socket. The test's own reference keeps the socket readable afterwards.
    std::make_shared<NetworkReceiver>(std::vector{socket}).reset();
    EXPECT_EQ(socket->closes, 1);
}

TEST(NetworkMetaRequestDeathTest, TakesSocketsOnlyUnderItsMutexOnceStarted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            test::PrintAssertions();
            auto receiver = std::make_shared<NetworkReceiver>(std::vector{std::make_shared<FakeSocket>()});
            receiver->Start({});
            receiver->AddSocket(std::make_shared<FakeSocket>());
        },
        "IsInitialized\\(this->GetStatus\\(\\)\\) \\|\\| this->GetMutex\\(\\).HasLock\\(\\)");
}
