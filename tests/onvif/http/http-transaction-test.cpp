/*
 * Drives whole HTTP exchanges through a TransactionManager: a call asks for the connection with an
 * HTTPTransactionRequestRequest, gets a transaction lent, posts a body and waits for the end. The
 * connection goes back to the manager when the transaction is destroyed, so how long a test holds
 * a transaction decides when the next call may run. Most tests talk over a real local socket to a
 * ScriptedPeer, which plays a fixed list of accepts, expected texts and answers, and whose
 * Finish() is compared with an empty text. Where a socket cannot give the wanted timing, a test
 * puts its own connection class in through TransportSettings::makeTcp.
 */
#include "onvif/http/http-transaction-request-request.h"
#include "onvif/http/http-transaction-request.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "onvif/http/http-error-category.h"
#include "onvif/soap/connection-state-request.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/transaction-manager.h"
#include "support/recording-sink.h"
#include "support/scripted-peer.h"
#include "zebbase/req/error-category.h"
#include "zebbase/req/request.h"
#include "zebbase/req/runtime-fixture.h"

namespace ONVIF {
namespace {

using test::Scenario;
using test::ScriptedPeer;

// The peers wait for exactly this text, so one Expect(kBody) stands for one complete post. Its 15
// characters are also the Content-Length that the first test expects.
const std::string kBody = "<env:Envelope/>";
// The Content-Length of 4 must match "done": the separator needs it to find the end of the answer
// on a connection that stays open.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone";

// A write that the socket aborted, as a close of the connection does with a pending one.
template <class T>
class AbortedWrite : public zebbase::Request<T, AbortedWrite<T>> {
    // It ends inside its own start, as cancelled though nobody called Cancel(). The transaction
    // has to tell this from a cancel of the call itself.
    void DoStart() override { this->FinishCancelled(); }
};

// A real connection whose writes are all aborted.
class AbortingConnection : public zebbase::ITCPConnection {
public:
    // The inner connection does connect, read and close, so the peer sees a normal accept followed
    // by silence.
    explicit AbortingConnection(std::shared_ptr<zebbase::ITCPConnection> inner) : m_inner(std::move(inner)) {}

    zebbase::EndPoint GetRemoteEndPoint() const override { return m_inner->GetRemoteEndPoint(); }
    zebbase::EndPoint GetLocalEndPoint() const override { return m_inner->GetLocalEndPoint(); }
    std::shared_ptr<ConnectRequest> ReqConnect() override { return m_inner->ReqConnect(); }
    // The head is dropped here unsent, and the body likewise in the other overload. That is why
    // the script for such a connection has no Expect.
    std::shared_ptr<zebbase::IRequestWithReturnValue<void>> ReqWrite(zebbase::NarrowStream&&) override
    {
        return std::make_shared<AbortedWrite<void>>();
    }
    std::shared_ptr<WriteRequest> ReqWrite(const void*, std::uint64_t) override
    {
        return std::make_shared<AbortedWrite<std::shared_ptr<zebbase::TCPData>>>();
    }
    std::shared_ptr<ReadRequest> ReqRead(std::uint64_t count, std::uint64_t size) override
    {
        return m_inner->ReqRead(count, size);
    }
    std::shared_ptr<ConnectRequest> ReqDisconnect() override { return m_inner->ReqDisconnect(); }
    bool IsConnected() const override { return m_inner->IsConnected(); }
    void Close() override { m_inner->Close(); }

private:
    std::shared_ptr<zebbase::ITCPConnection> m_inner;
};

// A request that succeeds as soon as it is started. A result, where T has one, must be stored
// through GetResult() before the start.
template <class T>
class Done : public zebbase::Request<T, Done<T>> {
public:
    explicit Done(std::function<void()> then = {}) : m_then(std::move(then)) {}

private:
    void DoStart() override
    {
        // Success comes before m_then, so an answer that m_then delivers reaches the reader after
        // the write has ended, not in the middle of it.
        this->Succeed();
        if (m_then)
            m_then();
    }
    std::function<void()> m_then;
};

// A receive stream that hands over the whole answer and the peer's close in one call of its consumer, as a stream
// may that found both waiting.
class ClosingStream : public zebbase::IRequestWithEnumerator<std::shared_ptr<zebbase::TCPData>>,
                      public std::enable_shared_from_this<ClosingStream> {
public:
    // Nothing is reported from here: the stream stays Running until Deliver() or Cancel() ends it
    // through End().
    void Start(const zebbase::RequestCallback& callback) override
    {
        m_callback = callback;
        m_status.store(zebbase::Status::Running);
    }
    void Wait() override {} // it ends inside the call that ends it
    void Cancel() override { End(zebbase::Status::Cancelled, {}); }
    // The status is not looked at, so chunks queued before the end can still be taken after it.
    // Each call moves the front chunk into m_current, which Get() shows until the next successful
    // call.
    bool Next() override
    {
        if (m_items.empty())
            return false;
        m_current = std::move(m_items.front());
        m_items.erase(m_items.begin());
        return true;
    }
    std::shared_ptr<zebbase::TCPData>& Get() override { return m_current; }
    const std::shared_ptr<zebbase::TCPData>& Get() const override { return m_current; }
    // After the end the stored callback has been used up, so a new one would not be called. The
    // false tells the caller that it must deal with the end itself.
    bool ReplaceCallback(const zebbase::RequestCallback& callback) override
    {
        if (zebbase::IsFinal(GetStatus()))
            return false;
        m_callback = callback;
        return true;
    }

    // The chunk is queued before End(), because End() runs the consumer's callback at once. In the
    // other order the consumer would meet a failed stream with nothing in it. The status is Failed
    // although the data is whole, which is the case under test.
    void Deliver(std::shared_ptr<zebbase::TCPData> chunk)
    {
        m_items.push_back(std::move(chunk));
        End(zebbase::Status::Failed, zebbase::MakeError(zebbase::ErrorCode::ClosedByPeer));
    }

private:
    // The first end wins: a Cancel() after Deliver() changes neither status nor error, and calls
    // nobody.
    void End(zebbase::Status status, std::error_code error)
    {
        if (zebbase::IsFinal(GetStatus()))
            return;
        // The error is stored before the final status, so whoever sees the status also finds the
        // error that belongs to it.
        m_error = error;
        m_status.store(status);
        // The callback is taken out of the member before it runs, so it can run only once and what
        // it captured is let go afterwards. shared_from_this() needs the stream to be held by a
        // shared_ptr, as ReqRead() makes it.
        if (const auto callback = std::exchange(m_callback, nullptr))
            callback(shared_from_this());
    }

    zebbase::RequestCallback m_callback;
    std::vector<std::shared_ptr<zebbase::TCPData>> m_items;
    std::shared_ptr<zebbase::TCPData> m_current;
};

// A connection without a socket: it connects and sends at once, and answers the body's write with the answer and
// its close together.
class AnswerThenClose : public zebbase::ITCPConnection, public std::enable_shared_from_this<AnswerThenClose> {
public:
    AnswerThenClose(zebbase::EndPoint remote, const std::string& answer) : m_remote(std::move(remote)), m_answer(answer)
    {}

    zebbase::EndPoint GetRemoteEndPoint() const override { return m_remote; }
    zebbase::EndPoint GetLocalEndPoint() const override { return m_remote; }
    // The connection counts as connected from the moment the request is made, even before it is
    // started.
    std::shared_ptr<ConnectRequest> ReqConnect() override
    {
        m_connected = true;
        auto connect = std::make_shared<Done<std::shared_ptr<zebbase::ITCPConnection>>>();
        connect->GetResult() = shared_from_this();
        return connect;
    }
    // This write succeeds without any answer. Only the other overload sets off the stream, so the
    // answer is delivered once, after the body.
    std::shared_ptr<zebbase::IRequestWithReturnValue<void>> ReqWrite(zebbase::NarrowStream&&) override
    {
        return std::make_shared<Done<void>>();
    }
    std::shared_ptr<WriteRequest> ReqWrite(const void*, std::uint64_t) override
    {
        // ReqRead() must have been called before this write starts, since the answer goes into
        // m_stream. The function holds a plain this, so the connection must still be alive at that
        // start.
        return std::make_shared<Done<std::shared_ptr<zebbase::TCPData>>>([this] {
            // The chunk is given a pointer into m_answer, together with a shared pointer to the
            // connection that owns those bytes.
            auto chunk = std::make_shared<zebbase::TCPData>(reinterpret_cast<std::uint8_t*>(m_answer.data()),
                                                            m_answer.size(), shared_from_this());
            // No socket fills in the count here, so it is set by hand to the full length. For the
            // answer used below that is 17 + 19 + 21 + 4 = 61 bytes.
            chunk->transferred = m_answer.size();
            m_stream->Deliver(std::move(chunk));
        });
    }
    // Both sizes are ignored, as the answer comes in a single chunk. The stream is kept so that
    // the body's write can find it, and a further call replaces it.
    std::shared_ptr<ReadRequest> ReqRead(std::uint64_t, std::uint64_t) override
    {
        m_stream = std::make_shared<ClosingStream>();
        return m_stream;
    }
    std::shared_ptr<ConnectRequest> ReqDisconnect() override
    {
        m_connected = false;
        auto disconnect = std::make_shared<Done<std::shared_ptr<zebbase::ITCPConnection>>>();
        disconnect->GetResult() = shared_from_this();
        return disconnect;
    }
    bool IsConnected() const override { return m_connected; }
    void Close() override { m_connected = false; }

private:
    zebbase::EndPoint m_remote;
    std::string m_answer;
    std::shared_ptr<ClosingStream> m_stream;
    bool m_connected = false;
};

class HttpTransactionTest : public test::RuntimeTest {
protected:
    // The response time bounds a silence, the longest run the exchange as a whole. One second
    // keeps the timeout test short.
    static std::shared_ptr<TransactionManager> Manager(const std::string& url)
    {
        TransportSettings settings;
        settings.makeTcp = [](const zebbase::EndPoint& remote) { return zebbase::ITCPConnection::Create(remote); };
        settings.responseTime = zebbase::Time::FromSeconds(1);
        settings.longestRun = zebbase::Time::FromSeconds(4);
        return std::make_shared<TransactionManager>(zebbase::URL::Parse(url), std::move(settings));
    }

    // The user and password in the URL are what the digest test sees used. The head expected in
    // the first test shows that they are not sent unasked.
    static std::shared_ptr<TransactionManager> Manager(const ScriptedPeer& peer)
    {
        return Manager("http://admin:pw@127.0.0.1:" + std::to_string(peer.Port()) + "/onvif/device_service");
    }

    // The body is filled in for failed transactions too, so a test can look at the text that came
    // with an HTTP error.
    struct Outcome {
        zebbase::Status status;
        std::error_code error;
        std::string body;
    };

    // One call's exchange: wait for the connection, post, and give the connection back.
    static Outcome Post(const std::shared_ptr<TransactionManager>& tam, ServiceType kind = Service::Device)
    {
        auto acquire = std::make_shared<HTTPTransactionRequestRequest>(tam, kind);
        acquire->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
        acquire->Wait();
        // A request that was lent no connection has no transaction to run, so its own status and
        // error become the outcome.
        if (acquire->GetStatus() != zebbase::Status::Succeeded)
            return {acquire->GetStatus(), acquire->GetError(), ""};
        // The transaction is moved out of the request, which leaves this local as its holder here.
        // It goes when the function returns, after the outcome has been built, and gives the
        // connection back for the next Post().
        auto transaction = std::exchange(acquire->GetResult(), nullptr);
        transaction->SetRequest(kBody.data(), kBody.size(), L"/onvif/device_service", zebbase::Time());
        transaction->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
        transaction->Wait();
        return {transaction->GetStatus(), transaction->GetError(), transaction->GetResult()};
    }
};

TEST_F(HttpTransactionTest, PostsOnAKeptAliveConnection)
{
    // There is one Accept for two posts, so the second call can only succeed on the connection
    // that the first one left open.
    ScriptedPeer peer(Scenario().Accept().Expect(kBody).Send(kOk).Expect(kBody).Send(kOk));
    const auto tam = Manager(peer);
    for (int call = 0; call < 2; ++call) {
        const auto outcome = Post(tam);
        EXPECT_EQ(outcome.status, zebbase::Status::Succeeded) << outcome.error.message();
        EXPECT_EQ(outcome.body, "done");
    }
    EXPECT_EQ(peer.Finish(), "");
    const std::string head = "POST /onvif/device_service HTTP/1.1\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                             std::to_string(kBody.size()) + "\r\nUser-Agent: Ulvex ONVIF Client 2.10.68.697\r\n\r\n";
    // The bytes are compared in full. The second head equals the first, so nothing is added to a
    // post on a reused connection.
    EXPECT_EQ(peer.Received(0), head + kBody + head + kBody);
}

TEST_F(HttpTransactionTest, AnswersADigestChallengeOnceAndFailsOnASecond401)
{
    const std::string challenge = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\", "
                                  "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n";
    // The first call takes two posts: one refused, one repeated with the Authorization header and
    // accepted. The second call is refused, repeats its post once and is refused again, which ends
    // it with 401. All of it runs over one accepted connection.
    ScriptedPeer peer(Scenario()
                          .Accept()
                          .Expect(kBody)
                          .Send(challenge)
                          .Expect("Authorization: Digest username=\"admin\"")
                          .Expect(kBody)
                          .Send(kOk)
                          .Expect(kBody)
                          .Send(challenge)
                          .Expect(kBody)
                          .Send(challenge));
    const auto tam = Manager(peer);
    EXPECT_EQ(Post(tam).status, zebbase::Status::Succeeded);
    EXPECT_EQ(tam->GetCredentialMode(), CredentialMode::HttpAuth);
    const auto refused = Post(tam);
    EXPECT_EQ(refused.error, zebbase::MakeHttpError(401));
    EXPECT_EQ(peer.Finish(), "");
    // In digest authentication nc counts the requests sent with one nonce. A count of 2 shows that
    // the nonce was kept after the first call instead of being dropped with its transaction.
    EXPECT_NE(peer.Received(0).find("nc=00000002"), std::string::npos) << "the next call goes on with the nonce";
}

TEST_F(HttpTransactionTest, ReconnectsOnceAfterAnAnswerCutShort)
{
    // Without its last two characters kOk still promises 4 bytes but carries only "do", so the
    // close leaves the answer incomplete. The first call then posts again on the second connection
    // and must return "done", not "dodone".
    ScriptedPeer peer(Scenario()
                          .Accept()
                          .Expect(kBody)
                          .Send(kOk.substr(0, kOk.size() - 2))
                          .Close()
                          .Accept()
                          .Expect(kBody)
                          .Send(kOk)
                          .Accept()
                          .Expect(kBody)
                          .Close()
                          .Accept()
                          .Expect(kBody)
                          .Close()
                          .Accept()
                          .Expect(kBody)
                          .Send(kOk));
    const auto tam = Manager(peer);
    const auto first = Post(tam);
    EXPECT_EQ(first.status, zebbase::Status::Succeeded) << first.error.message();
    EXPECT_EQ(first.body, "done") << "half an old answer is not joined to the new one";
    // Closed twice: the one reconnect is spent, and the call fails; the next one works.
    EXPECT_EQ(Post(tam).status, zebbase::Status::Failed);
    EXPECT_EQ(Post(tam).status, zebbase::Status::Succeeded);
    EXPECT_EQ(peer.Finish(), "");
}

TEST_F(HttpTransactionTest, SendsAgainOnANewConnectionWhenTheFirstOneAbortsItsWrites)
{
    // The first connection is accepted but receives nothing, and the peer waits there until the
    // client closes it. Only then does it go on to the second Accept.
    ScriptedPeer peer(Scenario().Accept().StallUntilClosed().Accept().Expect(kBody).Send(kOk));
    TransportSettings settings;
    // The factory refers to this counter, so it is declared before the manager and outlives it.
    int made = 0;
    settings.makeTcp = [&made](const zebbase::EndPoint& remote) -> std::shared_ptr<zebbase::ITCPConnection> {
        auto tcp = zebbase::ITCPConnection::Create(remote);
        // Only the first connection is wrapped. The retry gets a plain one, on which the post
        // arrives.
        if (made++ == 0)
            return std::make_shared<AbortingConnection>(std::move(tcp));
        return tcp;
    };
    settings.responseTime = zebbase::Time::FromSeconds(1);
    const auto tam = std::make_shared<TransactionManager>(
        zebbase::URL::Parse("http://127.0.0.1:" + std::to_string(peer.Port()) + "/onvif/device_service"),
        std::move(settings));
    const auto outcome = Post(tam);
    EXPECT_EQ(outcome.status, zebbase::Status::Succeeded) << outcome.error.message();
    EXPECT_EQ(outcome.body, "done");
    EXPECT_EQ(peer.Finish(), "");
}

TEST_F(HttpTransactionTest, KeepsAnAnswerThatTheDeviceClosedAfter)
{
    {
        // The chunks that came with the stream's end are read before the end is judged.
        TransportSettings settings;
        // No socket is opened, so the port in the URL does not matter. The write of the body
        // brings "done" and ClosedByPeer in the same call, and the complete answer must win over
        // the failed stream.
        settings.makeTcp = [](const zebbase::EndPoint& remote) {
            return std::make_shared<AnswerThenClose>(remote, "HTTP/1.1 200 OK\r\nConnection: close\r\n"
                                                             "Content-Length: 4\r\n\r\ndone");
        };
        const auto tam = std::make_shared<TransactionManager>(
            zebbase::URL::Parse("http://127.0.0.1:1/onvif/device_service"), std::move(settings));
        const auto outcome = Post(tam);
        EXPECT_EQ(outcome.status, zebbase::Status::Succeeded) << outcome.error.message();
        EXPECT_EQ(outcome.body, "done");
    }

    const std::string closing = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n\r\ndone";
    // The same over a real socket. A needless repeat of the first post would use up the second
    // Accept, and the second call would then find no one to answer it.
    ScriptedPeer peer(Scenario().Accept().Expect(kBody).Send(closing).Close().Accept().Expect(kBody).Send(kOk));
    const auto tam = Manager(peer);
    EXPECT_EQ(Post(tam).body, "done");
    EXPECT_EQ(Post(tam).status, zebbase::Status::Succeeded);
    EXPECT_EQ(peer.Finish(), "") << "the answer was not asked for twice";
}

TEST_F(HttpTransactionTest, FailsEachMisbehaviourOnceAndTheNextCallWorks)
{
    const std::string unauthorized = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
    // The first answer is a whole 401 with more bytes behind it in the same send, which separates
    // into two messages. The second announces a length of 99999999 bytes and is refused without
    // waiting for them. The third is a well-formed error whose body must still reach the caller.
    const struct {
        std::string answer;
        std::error_code error;
    } cases[] = {
        {unauthorized + "\x01garbage\r\n\r\n", make_error_code(Error::TooManyMessages)},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n", zebbase::MakeHttpError(65535)},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nfault", zebbase::MakeHttpError(500)},
    };
    // The log is captured from before the first post, so the failure lines of all cases are in it.
    zebbase::test::InstalledDispatcher log;
    for (const auto& [answer, error] : cases) {
        // Each case gets a new peer and manager. The peer does not close after its answer, so the
        // second Accept is reached only if the client drops the connection itself.
        ScriptedPeer peer(
            Scenario().Accept().Expect(kBody).Send(answer).StallUntilClosed().Accept().Expect(kBody).Send(kOk));
        const auto tam = Manager(peer);
        const auto failed = Post(tam);
        EXPECT_EQ(failed.error, error) << answer;
        if (error == zebbase::MakeHttpError(500)) {
            // A complete answer keeps the connection; the device drops it here to let the next call in.
            EXPECT_EQ(failed.body, "fault");
            EXPECT_TRUE(tam->IsConnected());
            // This ends the peer's wait for a close. The rest of the script is not played, so the
            // case skips the second post and Finish().
            tam->Disconnect();
            continue;
        }
        EXPECT_EQ(Post(tam).status, zebbase::Status::Succeeded) << answer;
        EXPECT_EQ(peer.Finish(), "") << answer;
    }
    std::vector<std::string> failures;
    // The ID differs from run to run, so it is cut off: the label "Transaction ID: " has 16
    // characters, and the text is kept from the first character after the digits. "Transaction ID:
    // 42 the HTTPSeparator" would leave " the HTTPSeparator".
    for (const auto& record : log.recording->Records()) {
        const auto id = record.text.find("Transaction ID: ");
        if (record.level == 2 && id != std::string::npos)
            failures.push_back(record.text.substr(record.text.find_first_not_of("0123456789", id + 16)));
    }
    // Three cases leave just two such lines. A failure that was logged twice, or repeated by a
    // retry, would add another.
    EXPECT_EQ(failures, (std::vector<std::string>{" the HTTPSeparator returned 2 messages when processing N/A",
                                                  "Message separation failed"}));
}

TEST_F(HttpTransactionTest, TimesOutASilentDeviceAndTellsTheStateToListeners)
{
    // The silence follows an answer that kept the connection alive: the connection closed after it is not kept.
    ScriptedPeer peer(Scenario()
                          .Accept()
                          .Expect(kBody)
                          .Send(kOk)
                          .Expect(kBody)
                          .StallUntilClosed()
                          .Accept()
                          .Expect(kBody)
                          .SendInPieces(kOk, {5, 5, 5}));
    const auto tam = Manager(peer);
    const auto listener = tam->CreateConnectionStateRequest();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> states;
    // The callback may come on another thread, hence the lock. It reads until Next() returns
    // false, because one call may stand for several states.
    listener->Start([&, listener](const std::shared_ptr<zebbase::IRequest>&) {
        const std::scoped_lock lock(mutex);
        while (listener->Next())
            states.push_back(listener->Get());
        changed.notify_all();
    });
    // A transaction gives its connection back when it goes, which may be just after the call has seen it end.
    const auto seen = [&](std::size_t count) {
        // The predicate is checked before waiting, so states that came earlier count as well.
        // After ten seconds the wait gives up and returns false, which fails the test instead of
        // hanging it.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return states.size() >= count; });
    };
    EXPECT_EQ(Post(tam).status, zebbase::Status::Succeeded);
    EXPECT_EQ(Post(tam).error, std::make_error_code(std::errc::timed_out));
    ASSERT_TRUE(seen(2));
    // A transaction that never ran tells nothing of the device.
    auto unstarted = std::make_shared<HTTPTransactionRequestRequest>(tam, Service::Device);
    unstarted->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
    // The listeners hear of the failure before the connection is parked, so the request may have to wait for it.
    unstarted->Wait();
    ASSERT_EQ(unstarted->GetStatus(), zebbase::Status::Succeeded);
    // The transaction goes without having been started. The exact list at the end proves that this
    // adds no state.
    unstarted = nullptr;
    EXPECT_FALSE(tam->IsConnected());
    // The pieces split the status line into "HTTP/", "1.1 2" and "00 OK", so the answer has to be
    // put together from several reads.
    EXPECT_EQ(Post(tam).status, zebbase::Status::Succeeded);
    EXPECT_EQ(peer.Finish(), "");
    ASSERT_TRUE(seen(3));
    // The callback writes to locals of this test, so the listener is ended and waited for before
    // they go. After that the states can be read without the lock.
    listener->Cancel();
    listener->Wait();
    EXPECT_EQ(states, (std::vector<bool>{true, false, true}));
}

TEST_F(HttpTransactionTest, BoundsAnAnswerThatTricklesForEver)
{
    // The head has 39 bytes and the body 80, so 119 pieces of one byte follow each other. They
    // outlast the limit of 1.5 seconds if they come more than about 12.6 ms apart.
    const std::string slow = "HTTP/1.1 200 OK\r\nContent-Length: 80\r\n\r\n" + std::string(80, 'x');
    ScriptedPeer peer(Scenario().Accept().Expect(kBody).SendInPieces(slow, std::vector<std::size_t>(slow.size(), 1)));
    TransportSettings settings;
    settings.makeTcp = [](const zebbase::EndPoint& remote) { return zebbase::ITCPConnection::Create(remote); };
    settings.responseTime = zebbase::Time::FromSeconds(1); // each piece comes well within it
    settings.longestRun = zebbase::Time::FromSeconds(1.5);
    const auto tam = std::make_shared<TransactionManager>(
        zebbase::URL::Parse("http://127.0.0.1:" + std::to_string(peer.Port()) + "/onvif/device_service"),
        std::move(settings));
    // No single pause is long enough for the response time, so it is the limit on the whole run
    // that ends this call, with the same error as a silent device.
    EXPECT_EQ(Post(tam).error, std::make_error_code(std::errc::timed_out));
    peer.Finish(); // the peer's pieces meet a closed connection
}

TEST_F(HttpTransactionTest, QueuesCallsForABusyConnectionInOrder)
{
    // Nobody listens on this port and nobody has to: lending a connection does not open it, and no
    // transaction is started here.
    const auto tam = Manager("http://127.0.0.1:" + std::to_string(ScriptedPeer::UnusedPort()) + "/onvif/device");
    const auto start = [&tam](ServiceType kind = Service::Device) {
        auto request = std::make_shared<HTTPTransactionRequestRequest>(tam, kind);
        request->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
        return request;
    };
    auto first = start();
    // There is no Wait() before this check: a free connection is lent within Start().
    ASSERT_EQ(first->GetStatus(), zebbase::Status::Succeeded);
    // This request is queued ahead of the second one, so the handover below also shows that a
    // cancelled request does not keep its place.
    const auto cancelled = start();
    const auto second = start();
    EXPECT_EQ(cancelled->GetStatus(), zebbase::Status::Running);
    cancelled->Cancel();
    EXPECT_EQ(cancelled->GetStatus(), zebbase::Status::Cancelled);
    // Cancel() has already taken the request out of the queue, so the manager finds nothing to
    // remove.
    EXPECT_FALSE(tam->CancelWaiting(cancelled));

    // The connection comes back when the first transaction goes, and is lent to the one still waiting.
    const auto firstId = first->GetResult()->GetInstanceID();
    // The first request still holds its transaction as its result, so letting go of the request
    // gives the connection back. The next in line is served in that same step, which is why no
    // wait follows.
    first = nullptr;
    ASSERT_EQ(second->GetStatus(), zebbase::Status::Succeeded);
    EXPECT_GT(second->GetResult()->GetInstanceID(), firstId);
    // The same manager keeps a separate connection for each of these two kinds of service, so a
    // busy one does not hold up the other.
    EXPECT_EQ(start()->GetStatus(), zebbase::Status::Running) << "the Device connection is lent";
    EXPECT_EQ(start(Service::Event)->GetStatus(), zebbase::Status::Succeeded) << "the Event one is not";
}

TEST_F(HttpTransactionTest, FailsAtOnceWithoutAnEndpointForTheCall)
{
    const auto refused = Manager("http://127.0.0.1:" + std::to_string(ScriptedPeer::UnusedPort()) + "/onvif/device");
    // The port refuses the connection, so the error comes from the transport. It must not look
    // like an HTTP status, since no answer was received.
    const auto connect = Post(refused);
    EXPECT_EQ(connect.status, zebbase::Status::Failed);
    EXPECT_NE(connect.error.category(), zebbase::GetHttpErrorCategory());

    // Names under .invalid are reserved and do not resolve, so there is no address to connect to.
    // The failure is the same for both kinds of service.
    const auto named = Manager("http://camera.invalid/onvif/device_service");
    EXPECT_EQ(Post(named).error, zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
    EXPECT_EQ(Post(named, Service::Analytics).error, zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
}

} // namespace
} // namespace ONVIF
