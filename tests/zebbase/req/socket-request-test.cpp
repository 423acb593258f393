#include "runtime-fixture.h"
#include "support/own-process.h"
#include "support/scripted-peer.h"

#include "zebbase/net/tcp-connection.h"
#include "zebbase/req/delay-request.h"
#include "zebbase/req/error-category.h"
#include "zebbase/req/network-meta-request.h"

#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using zebbase::ITCPConnection;
using zebbase::Status;

namespace {

std::error_code System(int code)
{
    return {code, std::system_category()};
}

zebbase::EndPoint Loopback(uint16_t port)
{
    return {zebbase::IPAddress(std::string("127.0.0.1")), port};
}

// What a request's callback saw: how often it ran, with which status, on which thread.
struct Outcome {
    std::atomic<int> calls{0};
    std::atomic<Status> status{Status::Initialized};
    std::atomic<DWORD> thread{0};

    zebbase::RequestCallback Record()
    {
        return [this](const std::shared_ptr<zebbase::IRequest>& request) {
            if (!zebbase::IsFinal(request->GetStatus()))
                return;
            status = request->GetStatus();
            thread = GetCurrentThreadId();
            ++calls;
        };
    }
};

// Collects the bytes of a receive stream and its end.
struct Reader {
    std::mutex mutex;
    std::string bytes;
    Outcome outcome;
    std::error_code error;

    void Start(const std::shared_ptr<ITCPConnection::ReadRequest>& stream)
    {
        stream->Start([this, weak = std::weak_ptr(stream)](const std::shared_ptr<zebbase::IRequest>& request) {
            const auto stream = weak.lock();
            {
                const std::scoped_lock lock(mutex);
                while (stream->Next())
                    bytes.append(reinterpret_cast<const char*>(stream->Get()->bytes), stream->Get()->transferred);
                error = request->GetError();
            }
            outcome.Record()(request);
        });
    }
};

class SocketRequests : public test::RuntimeTest {
protected:
    std::shared_ptr<ITCPConnection> Connected(uint16_t port)
    {
        auto connection = ITCPConnection::Create(Loopback(port));
        if (!connection)
            return nullptr;
        auto connect = connection->ReqConnect();
        connect->Start({});
        connect->Wait();
        return connect->GetStatus() == Status::Succeeded ? connection : nullptr;
    }
};

// A loopback listener that accepts nothing: connects complete from its backlog, and what is written to them stays
// unread, so that writes stay pending.
class SilentListener {
public:
    explicit SilentListener(int backlog = 4)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, backlog);
        int length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        closesocket(m_socket);
        WSACleanup();
    }
    uint16_t Port() const { return m_port; }

private:
    SOCKET m_socket;
    uint16_t m_port = 0;
};

// A pool thread drops its last reference to a request right after the request's completion has returned.
bool Expires(const std::weak_ptr<void>& weak)
{
    for (int i = 0; i < 5000 && !weak.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return weak.expired();
}

// Reads a connection that it owns, and hands on what it reads as items.
class Receiver : public zebbase::NetworkMetaRequest<zebbase::EnumRequest<std::string, Receiver>> {
public:
    explicit Receiver(std::shared_ptr<ITCPConnection> connection)
        : NetworkMetaRequest(true), m_connection(std::move(connection))
    {
        AddSocket(m_connection);
    }

private:
    void DoStart() override
    {
        StartSubRequest(CreateSubRequest([this] { return m_connection->ReqRead(4, 256); }), &Receiver::OnRead);
    }
    void OnRead(const std::shared_ptr<ITCPConnection::ReadRequest>& read)
    {
        while (read->Next())
            AddItem(std::string(reinterpret_cast<const char*>(read->Get()->bytes), read->Get()->transferred));
        Defer([this] { Notify(); });
    }

    std::shared_ptr<ITCPConnection> m_connection;
};

std::string CountingPattern(size_t size)
{
    std::string pattern;
    for (uint32_t i = 0; pattern.size() < size; ++i)
        pattern += std::to_string(i) + ' ';
    pattern.resize(size);
    return pattern;
}

} // namespace

TEST_F(SocketRequests, ConnectsWritesReadsAndSeesThePeersClose)
{
    test::ScriptedPeer peer(test::Scenario().Accept().Expect("hello").Send("world").Close());
    const auto connection = ITCPConnection::Create(Loopback(peer.Port()));
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_FALSE(connection->GetLocalEndPoint().IsValid());

    auto connect = connection->ReqConnect();
    connect->Start({});
    connect->Wait();
    ASSERT_EQ(connect->GetStatus(), Status::Succeeded);
    EXPECT_EQ(connect->GetResult(), connection);
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(connection->GetLocalEndPoint().GetAddress(), zebbase::IPAddress(std::string("127.0.0.1")));
    EXPECT_NE(connection->GetLocalEndPoint().GetPort(), 0);

    Reader reader;
    auto stream = connection->ReqRead(4, 64);
    reader.Start(stream);
    const std::string hello = "hello";
    auto write = connection->ReqWrite(hello.data(), hello.size());
    write->Start({});
    write->Wait();
    EXPECT_EQ(write->GetStatus(), Status::Succeeded);
    EXPECT_EQ(write->GetResult()->transferred, 5u);

    EXPECT_EQ(peer.Finish(), "");
    stream->Wait();
    EXPECT_EQ(reader.bytes, "world");
    EXPECT_EQ(reader.outcome.status, Status::Failed);
    EXPECT_EQ(reader.error, zebbase::MakeError(zebbase::ErrorCode::ClosedByPeer));
    connection->Close();
    EXPECT_FALSE(connection->IsConnected());
    connection->Close();
}

TEST_F(SocketRequests, MegabytesSentInOddPiecesArriveUnchangedThrough64Reads)
{
    const auto pattern = CountingPattern(3 << 20);
    test::ScriptedPeer peer(
        test::Scenario().Accept().SendInPieces(pattern, {1, 7, 1000, 4097, 65537, 3, 1 << 20}).Close());
    const auto connection = Connected(peer.Port());
    ASSERT_TRUE(connection);
    Reader reader;
    auto stream = connection->ReqRead(64, 1024);
    reader.Start(stream);
    stream->Wait();
    EXPECT_EQ(reader.outcome.calls, 1);
    EXPECT_EQ(reader.error, zebbase::MakeError(zebbase::ErrorCode::ClosedByPeer));
    EXPECT_TRUE(reader.bytes == pattern) << reader.bytes.size() << " of " << pattern.size() << " bytes";
    EXPECT_EQ(peer.Finish(), "");
    connection->Close();
}

TEST_F(SocketRequests, AResetEndsTheStreamWithASystemErrorAfterTheDataBeforeIt)
{
    test::ScriptedPeer peer(test::Scenario().Accept().Send("data").Stall(0.2).Reset());
    const auto connection = Connected(peer.Port());
    ASSERT_TRUE(connection);
    Reader reader;
    auto stream = connection->ReqRead(8, 256);
    reader.Start(stream);
    stream->Wait();
    EXPECT_EQ(reader.bytes, "data");
    EXPECT_EQ(reader.outcome.status, Status::Failed);
    EXPECT_EQ(reader.error.category(), std::system_category());
    EXPECT_NE(reader.error.value(), 0);
    peer.Finish();
    connection->Close();
}

// A send that completes with fewer bytes than its chunk holds has lost the rest: the write fails.
TEST_F(SocketRequests, AWriteThatSendsLessThanItsChunkFails)
{
    SilentListener listener;
    const auto connection = Connected(listener.Port());
    ASSERT_TRUE(connection);
    // Far more than the socket buffers take, so that the send stays pending while nobody reads.
    const std::string chunk(64 << 20, 'x');
    auto write = connection->ReqWrite(chunk.data(), chunk.size());
    Outcome outcome;
    write->Start(outcome.Record());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(write->GetStatus(), Status::Running);
    dynamic_cast<zebbase::AsyncIOCallback&>(*write).IoCallback(0, chunk.size() - 1);
    write->Wait();
    EXPECT_EQ(write->GetStatus(), Status::Failed);
    EXPECT_EQ(write->GetError(), zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
    EXPECT_EQ(outcome.calls, 1);
    // The send itself still completes, aborted by the close, and changes nothing.
    connection->Close();
    const std::weak_ptr<void> weak = write;
    write.reset();
    EXPECT_TRUE(Expires(weak));
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(SocketRequests, ARefusedConnectFailsWithItsCode)
{
    const auto connection = ITCPConnection::Create(Loopback(test::ScriptedPeer::UnusedPort()));
    ASSERT_TRUE(connection);
    auto connect = connection->ReqConnect();
    connect->Start({});
    connect->Wait();
    EXPECT_EQ(connect->GetStatus(), Status::Failed);
    EXPECT_EQ(connect->GetError(), System(ERROR_CONNECTION_REFUSED)); // as the pool reports it
    EXPECT_FALSE(connection->IsConnected());
    connection->Close();
}

namespace {

// Starts the request and waits for it: it fails, once, and on a pool thread rather than inside its Start.
void ExpectFailsOnAPoolThread(const std::shared_ptr<zebbase::IRequest>& request)
{
    Outcome outcome;
    request->Start(outcome.Record());
    request->Wait();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(request->GetStatus(), Status::Failed);
    EXPECT_NE(outcome.thread, GetCurrentThreadId());
}

} // namespace

TEST_F(SocketRequests, OperationsAfterCloseFailWith10038OnAPoolThread)
{
    SilentListener listener;
    const auto connection = Connected(listener.Port());
    ASSERT_TRUE(connection);
    connection->Close();
    const std::string text = "x";
    zebbase::NarrowStream stream;
    stream << std::string_view("text");
    std::vector<std::shared_ptr<zebbase::IRequest>> requests = {connection->ReqWrite(text.data(), text.size()),
                                                                connection->ReqDisconnect(), connection->ReqConnect(),
                                                                connection->ReqWrite(std::move(stream))};
    for (const auto& request : requests)
        ExpectFailsOnAPoolThread(request);
    EXPECT_EQ(requests[0]->GetError(), System(WSAENOTSOCK));
    // The stream write fails with the error of its write.
    EXPECT_EQ(requests[3]->GetError(), System(WSAENOTSOCK));
}

TEST_F(SocketRequests, CloseEndsPendingReadsAndWritesOnceWithOrWithoutCancel)
{
    const std::string big(64 << 20, 'x'); // more than a silent peer's buffers take
    for (const bool cancel : {false, true}) {
        SilentListener listener;
        std::weak_ptr<ITCPConnection> weakConnection;
        std::weak_ptr<zebbase::IRequest> weakStream;
        Reader reader;
        Outcome written;
        Outcome streamWritten;
        {
            const auto connection = Connected(listener.Port());
            ASSERT_TRUE(connection);
            weakConnection = connection;
            auto stream = connection->ReqRead(16, 512);
            weakStream = stream;
            reader.Start(stream);
            auto write = connection->ReqWrite(big.data(), big.size());
            write->Start(written.Record());
            zebbase::NarrowStream text;
            text << std::string(3000, 'y');
            auto streamWrite = connection->ReqWrite(std::move(text));
            streamWrite->Start(streamWritten.Record());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(write->GetStatus(), Status::Running);
            EXPECT_EQ(stream->GetStatus(), Status::Running);
            if (cancel) {
                stream->Cancel();
                write->Cancel();
                streamWrite->Cancel();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_EQ(write->GetStatus(), Status::Cancelling) << "Cancel does not abort a write";
                EXPECT_EQ(stream->GetStatus(), Status::Cancelling);
            }
            connection->Close();
            stream->Wait();
            write->Wait();
            streamWrite->Wait();
            EXPECT_EQ(write->GetStatus(), Status::Cancelled);
            EXPECT_EQ(stream->GetStatus(), Status::Cancelled);
            // Some chunks may have gone out before the close; a write cut short fails unless it was cancelled.
            EXPECT_EQ(streamWrite->GetStatus(), cancel ? Status::Cancelled : Status::Failed);
            if (!cancel) {
                EXPECT_EQ(streamWrite->GetError(), zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
            }
        }
        EXPECT_EQ(reader.outcome.calls, 1);
        EXPECT_EQ(written.calls, 1);
        EXPECT_EQ(streamWritten.calls, 1);
        EXPECT_TRUE(Expires(weakStream));
        EXPECT_TRUE(Expires(weakConnection));
    }
}

TEST_F(SocketRequests, CloseEndsAPendingConnectCancelledAndLeavesItUnconnected)
{
    // A listener whose backlog is full drops further connection attempts, which then stay pending.
    SilentListener listener(0);
    std::vector<std::shared_ptr<ITCPConnection>> connections;
    std::vector<std::shared_ptr<ITCPConnection::ConnectRequest>> connects;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (int i = 0; i < 8; ++i) {
        connections.push_back(ITCPConnection::Create(Loopback(listener.Port())));
        ASSERT_TRUE(connections.back());
        connects.push_back(connections.back()->ReqConnect());
        outcomes.push_back(std::make_unique<Outcome>());
        connects.back()->Start(outcomes.back()->Record());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int pending = 0;
    for (const auto& connect : connects)
        pending += connect->GetStatus() == Status::Running;
    ASSERT_GT(pending, 0) << "every connect completed from the backlog";
    for (size_t i = 0; i < connects.size(); ++i) {
        const bool wasPending = connects[i]->GetStatus() == Status::Running;
        if (wasPending && i % 2 == 0)
            connects[i]->Cancel();
        connections[i]->Close();
        connects[i]->Wait();
        EXPECT_EQ(outcomes[i]->calls, 1);
        if (wasPending) {
            EXPECT_EQ(connects[i]->GetStatus(), Status::Cancelled);
            EXPECT_FALSE(connections[i]->GetLocalEndPoint().IsValid());
        }
    }
}

TEST_F(SocketRequests, AStreamWriteSendsItsTextUnchangedAndAnEmptyOneSucceedsAtOnce)
{
    const auto text = CountingPattern(2000);
    test::ScriptedPeer peer(test::Scenario().Accept().Expect(text).Close());
    const auto connection = Connected(peer.Port());
    ASSERT_TRUE(connection);
    zebbase::NarrowStream stream;
    stream << text;
    auto write = connection->ReqWrite(std::move(stream));
    write->Start({});
    write->Wait();
    EXPECT_EQ(write->GetStatus(), Status::Succeeded);
    EXPECT_EQ(peer.Finish(), "");
    EXPECT_EQ(peer.Received(0), text);

    Outcome outcome;
    auto empty = connection->ReqWrite(zebbase::NarrowStream());
    empty->Start(outcome.Record());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(empty->GetStatus(), Status::Succeeded);
    connection->Close();
}

TEST_F(SocketRequests, ADisconnectSucceedsAndLeavesTheReadsToThePeer)
{
    test::ScriptedPeer peer(test::Scenario().Accept().Expect("bye").Send("later").Close());
    const auto connection = Connected(peer.Port());
    ASSERT_TRUE(connection);
    Reader reader;
    auto stream = connection->ReqRead(4, 64);
    reader.Start(stream);
    const std::string bye = "bye";
    auto write = connection->ReqWrite(bye.data(), bye.size());
    write->Start({});
    write->Wait();
    auto disconnect = connection->ReqDisconnect();
    disconnect->Start({});
    disconnect->Wait();
    EXPECT_EQ(disconnect->GetStatus(), Status::Succeeded);
    EXPECT_EQ(disconnect->GetResult(), connection);
    stream->Wait();
    EXPECT_EQ(reader.bytes, "later");
    EXPECT_EQ(reader.error, zebbase::MakeError(zebbase::ErrorCode::ClosedByPeer));
    EXPECT_EQ(peer.Finish(), "");
    connection->Close();
}

TEST_F(SocketRequests, ShutdownReturnsWithAReadPendingAndADelayArmedAndLeaksNothing)
{
    DWORD handlesAfterWarmUp = 0;
    for (int round = 0; round < 12; ++round) {
        if (round > 0)
            RestartRuntime();
        SilentListener listener;
        const auto connection = Connected(listener.Port());
        ASSERT_TRUE(connection);
        Reader reader;
        auto stream = connection->ReqRead(8, 128);
        reader.Start(stream);
        Outcome delayed;
        auto delay = zebbase::ReqDelay(zebbase::Time::FromMilliseconds(60'000));
        delay->Start(delayed.Record());
        StopRuntime();
        // The shutdown closed the connection, which ended the stream; the delay waits for a Cancel.
        stream->Wait();
        EXPECT_EQ(reader.outcome.calls, 1);
        EXPECT_EQ(stream->GetStatus(), Status::Cancelled);
        EXPECT_FALSE(connection->IsConnected());
        EXPECT_EQ(delay->GetStatus(), Status::Running);
        delay->Cancel();
        connection->Close();
        stream->Cancel();
        delay->Wait();
        EXPECT_EQ(delayed.status, Status::Cancelled);
        // Nothing opens while the runtime is stopped.
        EXPECT_FALSE(ITCPConnection::Create(Loopback(listener.Port())));
        if (round == 2)
            handlesAfterWarmUp = test::OpenHandles();
    }
    EXPECT_LE(test::OpenHandles(), handlesAfterWarmUp + 4);
}

// Calls that the system refuses at once are reported on a pool thread like any other outcome, and leave nothing for
// the runtime's shutdown to wait for: a write and a disconnect on a connection that is not connected.
TEST_F(SocketRequests, ShutdownReturnsAfterSocketCallsThatFailedAtOnce)
{
    SilentListener listener;
    const auto connection = ITCPConnection::Create(Loopback(listener.Port()));
    ASSERT_TRUE(connection);
    const std::string text = "x";
    const std::shared_ptr<zebbase::IRequest> requests[] = {connection->ReqWrite(text.data(), text.size()),
                                                           connection->ReqDisconnect()};
    for (const auto& request : requests) {
        ExpectFailsOnAPoolThread(request);
        EXPECT_EQ(request->GetError().category(), std::system_category());
        EXPECT_NE(request->GetError().value(), 0);
    }
    connection->Close();
    EXPECT_TRUE(StopRuntimeWithin(std::chrono::seconds(30))) << "Shutdown still waits for an operation";
}

TEST_F(SocketRequests, CancellingANetworkMetaRequestClosesItsSocketSoThatItsReadEnds)
{
    test::ScriptedPeer peer(test::Scenario().Accept().Send("first").StallUntilClosed());
    auto connection = Connected(peer.Port());
    ASSERT_TRUE(connection);
    std::weak_ptr<ITCPConnection> weak = connection;
    auto receiver = std::make_shared<Receiver>(std::move(connection));
    std::mutex mutex;
    std::string received;
    Outcome outcome;
    receiver->Start([&](const std::shared_ptr<zebbase::IRequest>& request) {
        {
            const std::scoped_lock lock(mutex);
            while (receiver->Next())
                received += receiver->Get();
        }
        outcome.Record()(request);
    });
    for (int i = 0; i < 5000; ++i) {
        {
            const std::scoped_lock lock(mutex);
            if (!received.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    receiver->Cancel();
    receiver->Wait();
    EXPECT_EQ(received, "first");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(receiver->GetStatus(), Status::Cancelled);
    EXPECT_EQ(peer.Finish(), "");
    receiver.reset();
    EXPECT_TRUE(Expires(weak));
}

TEST_F(SocketRequests, TheIdleCallbackRunsWhenTheLastReadHasEndedOnAnOpenConnection)
{
    test::ScriptedPeer peer(test::Scenario().Accept().Send("x").Close());
    std::atomic<int> idle{0};
    std::atomic<ITCPConnection*> idleConnection{nullptr};
    zebbase::TCPConnectionOptions options;
    options.idleCallback = [&](const std::shared_ptr<ITCPConnection>& connection) {
        idleConnection = connection.get();
        ++idle;
    };
    const auto connection = ITCPConnection::Create(Loopback(peer.Port()), options);
    ASSERT_TRUE(connection);
    auto connect = connection->ReqConnect();
    connect->Start({});
    connect->Wait();
    ASSERT_EQ(connect->GetStatus(), Status::Succeeded);
    Reader reader;
    auto stream = connection->ReqRead(4, 64);
    reader.Start(stream);
    stream->Wait();
    EXPECT_EQ(reader.bytes, "x");
    EXPECT_EQ(idle, 1);
    EXPECT_EQ(idleConnection, connection.get());
    EXPECT_EQ(peer.Finish(), "");
    connection->Close();
}
