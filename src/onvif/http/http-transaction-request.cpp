#include "onvif/http/http-transaction-request.h"

#include "onvif/http/http-error-category.h"
#include "onvif/http/request-head.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/transaction-manager.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/req/delay-request.h"

namespace ONVIF {

namespace {

constexpr std::uint64_t kReadBuffers = 128;
constexpr std::uint64_t kReadBufferSize = 1024;
constexpr std::uint64_t kNoConnectionId = ~std::uint64_t(0);
constexpr ServiceType kNoService = Service::Count;

// The time-out of the call added to a base span; an infinite one never fires.
zebbase::Time Span(const zebbase::Time& base, const zebbase::Time& timeout)
{
    if (timeout.IsUndefined())
        return base;
    if (timeout.IsInfinite())
        return timeout;
    return base + timeout;
}

} // namespace

HTTPTransactionRequest::HTTPTransactionRequest(const std::shared_ptr<TransactionManager>& tam,
                                               std::unique_ptr<HttpConnection> connection)
    : MetaRequest(true), m_tam(tam), m_connection(std::move(connection))
{
    tam->RegisterTransaction(this);
}

HTTPTransactionRequest::~HTTPTransactionRequest()
{
    const auto tam = m_tam.lock();
    ZEBBASE_LOG(0, Prefix() << " tam: " << (tam ? "true" : "false"));
    if (!tam) {
        if (m_connection)
            m_connection->Close();
        return;
    }
    tam->UnregisterTransaction(this);
    if (!m_connection)
        return;
    // Only an exchange that ended tells the device's state: a failure at the connection, or anything else.
    auto outcome = ConnectionOutcome::Unknown;
    const auto status = GetStatus();
    if (status == zebbase::Status::Succeeded) {
        outcome = ConnectionOutcome::Connected;
    } else if (status == zebbase::Status::Failed) {
        const auto& error = GetError();
        const bool atConnection = error.category() != zebbase::GetHttpErrorCategory() &&
                                  error != zebbase::MakeError(zebbase::ErrorCode::Generic);
        outcome = atConnection ? ConnectionOutcome::Failed : ConnectionOutcome::Connected;
    }
    tam->ReleaseConnection(m_connection, outcome);
}

void HTTPTransactionRequest::SetRequest(const char* data, std::uint64_t size, const std::wstring& path,
                                        const zebbase::Time& timeout)
{
    m_requestData = data;
    m_requestSize = size;
    m_path = path;
    m_timeout = timeout;
}

std::string HTTPTransactionRequest::Prefix() const
{
    const std::uint64_t id = m_connection ? static_cast<std::uint64_t>(m_connection->GetId()) : kNoConnectionId;
    const ServiceType type = m_connection ? m_connection->serviceType : kNoService;
    const char* name = ServiceName(type);
    return "Conn ID: " + std::to_string(id) + "(" + (name ? name : std::to_string(type)) +
           ") Transaction ID: " + std::to_string(GetInstanceID());
}

bool HTTPTransactionRequest::IsCurrent(std::int64_t connection) const
{
    return m_connection && m_connection->GetId() == connection;
}

void HTTPTransactionRequest::DoStart()
{
    ZEBBASE_LOG(0, Prefix());
    StartRunTimer();
    if (!m_connection || !m_connection->tcpConnection || m_requestSize == 0) {
        FailWith(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        return;
    }
    const auto tcp = m_connection->tcpConnection;
    if (!tcp->IsConnected()) {
        StartSubRequest(CreateSubRequest([&tcp] { return tcp->ReqConnect(); }), &HTTPTransactionRequest::OnConnected);
        return;
    }
    ZEBBASE_LOG(0, Prefix() << " sending message N/A");
    m_readRequest = std::exchange(m_connection->readRequest, nullptr);
    const std::int64_t id = m_connection->GetId();
    AdoptSubRequest(
        m_readRequest, [this, id](const std::shared_ptr<ReadRequest>& stream) { OnBufferReceived(stream, id); },
        m_refreshed);
    StartMsgExchange();
}

void HTTPTransactionRequest::StartRunTimer()
{
    if (m_runTimer)
        return;
    const auto tam = m_tam.lock();
    const auto longest = tam ? tam->GetSettings().longestRun : zebbase::Time::FromSeconds(60);
    m_runTimer = CreateSubRequest([&] { return zebbase::ReqDelay(Span(longest, m_timeout)); }, false);
    StartSubRequest(m_runTimer, &HTTPTransactionRequest::OnRunTimeout);
}

void HTTPTransactionRequest::StartTimer()
{
    if (m_timer)
        return;
    const auto tam = m_tam.lock();
    const auto response = tam ? tam->GetSettings().responseTime : zebbase::Time::FromSeconds(12);
    m_timer = CreateSubRequest([&] { return zebbase::ReqDelay(Span(response, m_timeout)); }, false);
    StartSubRequest(m_timer, &HTTPTransactionRequest::OnTimeout);
}

void HTTPTransactionRequest::StartMsgExchange()
{
    const auto tcp = m_connection->tcpConnection;
    ZEBBASE_ASSERT(tcp->IsConnected());
    auto head = BuildRequestHead(m_path, tcp->GetRemoteEndPoint().GetAddress(), m_connection->auth, m_requestSize);
    const std::int64_t id = m_connection->GetId();
    const auto written = [this, id](const auto& write) { OnWritten(write, id); };
    StartSubRequest(CreateSubRequest([&] { return tcp->ReqWrite(std::move(head)); }, m_refreshed), written);
    StartSubRequest(CreateSubRequest([&] { return tcp->ReqWrite(m_requestData, m_requestSize); }, m_refreshed),
                    written);
    StartTimer();
}

void HTTPTransactionRequest::OnConnected(const std::shared_ptr<zebbase::ITCPConnection::ConnectRequest>& connect)
{
    if (IsTerminating())
        return;
    if (connect->GetStatus() != zebbase::Status::Succeeded) {
        // Aborted by a close that nobody asked for: there is no answer to wait for.
        FailWith(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        return;
    }
    const auto tcp = m_connection->tcpConnection;
    m_readRequest = CreateSubRequest([&] { return tcp->ReqRead(kReadBuffers, kReadBufferSize); }, m_refreshed);
    const std::int64_t id = m_connection->GetId();
    StartSubRequest(m_readRequest,
                    [this, id](const std::shared_ptr<ReadRequest>& stream) { OnBufferReceived(stream, id); });
    StartMsgExchange();
}

void HTTPTransactionRequest::OnWritten(const std::shared_ptr<zebbase::IRequest>& write, std::int64_t connection)
{
    if (!IsCurrent(connection) || IsTerminating())
        return;
    const auto status = write->GetStatus();
    if (status != zebbase::Status::Failed && status != zebbase::Status::Cancelled)
        return;
    ZEBBASE_LOG(0, Prefix() << " write failed, retrying");
    DropTimer();
    // A write aborted after the one reconnect fails the call; Refresh sets the flag, so it is read before.
    const bool refreshed = m_refreshed;
    Refresh(!refreshed);
    if (!IsTerminating() && refreshed && status == zebbase::Status::Cancelled)
        FailWith(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
}

void HTTPTransactionRequest::OnTimeout(const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& timer)
{
    if (timer->GetStatus() != zebbase::Status::Succeeded)
        return;
    ZEBBASE_LOG(0, Prefix() << " timeout");
    if (timer != m_timer)
        return;
    m_timedOut = true;
    FailWith(std::make_error_code(std::errc::timed_out));
}

void HTTPTransactionRequest::OnRunTimeout(const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& timer)
{
    if (timer->GetStatus() != zebbase::Status::Succeeded || IsTerminating())
        return;
    ZEBBASE_LOG(0, Prefix() << " timeout of the whole transaction");
    m_timedOut = true;
    FailWith(std::make_error_code(std::errc::timed_out));
}

void HTTPTransactionRequest::DropTimer()
{
    if (auto timer = std::exchange(m_timer, nullptr); timer && timer->GetStatus() != zebbase::Status::Initialized)
        timer->Cancel();
}

void HTTPTransactionRequest::FailWith(const std::error_code& error)
{
    m_closeOnCancel = true;
    SetFailed(error);
}

void HTTPTransactionRequest::OnBufferReceived(const std::shared_ptr<ReadRequest>& stream, std::int64_t connection)
{
    ZEBBASE_LOG(0, Prefix());
    if (!IsCurrent(connection))
        return;
    DropTimer();
    if (m_timedOut) {
        ZEBBASE_LOG(0, Prefix() << " got message after timeout, ignoring result");
        return;
    }
    // What came before the stream's end is judged first: an answer followed by a close stands.
    Receive(stream);
    if (IsTerminating() || !IsCurrent(connection) || stream != m_readRequest)
        return;
    const auto status = stream->GetStatus();
    if (status == zebbase::Status::Failed || status == zebbase::Status::Cancelled) {
        ZEBBASE_LOG(0, Prefix() << " status: " << stream->GetError().message());
        const bool reconnect = !m_refreshed;
        Refresh(reconnect);
        if (!reconnect && !IsTerminating())
            FailWith(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
        return;
    }
    StartTimer();
}

void HTTPTransactionRequest::Receive(const std::shared_ptr<ReadRequest>& stream)
{
    const auto tcp = m_connection->tcpConnection;
    const void* socket = dynamic_cast<const void*>(tcp.get());
    while (stream->Next()) {
        if (IsTerminating())
            continue;
        const auto chunk = stream->Get();
        if (chunk->owner.get() != socket) {
            ZEBBASE_LOG(2, Prefix() << " ignoring messages that do not belong to the current connection");
            const auto tam = m_tam.lock();
            if (tam && !(tam->GetOptionWord() & Option::ForeignDataAccepted))
                FailWith(make_error_code(Error::TooManyMessages));
            while (stream->Next()) {
            }
            return;
        }
        const auto result = m_reader.Push(
            std::string_view(reinterpret_cast<const char*>(chunk->bytes), chunk->transferred), m_connection->auth);
        if (result == ResponseReader::Result::Waiting)
            continue;
        Judge(result);
        // A retry on a new connection, or a new reader: the rest of this stream is not this answer's.
        if (result == ResponseReader::Result::RetryWithAuth)
            return;
    }
}

void HTTPTransactionRequest::Judge(ResponseReader::Result result)
{
    if (result == ResponseReader::Result::Failed) {
        if (m_reader.Error() == make_error_code(Error::TooManyMessages))
            ZEBBASE_LOG(2, Prefix() << " the HTTPSeparator returned " << m_reader.Surplus()
                                    << " messages when processing N/A");
        else
            ZEBBASE_LOG(2, Prefix() << "Message separation failed");
        HandBackReadRequest();
        FailWith(m_reader.Error());
        return;
    }
    const auto tam = m_tam.lock();
    if (!tam)
        return;
    m_connection->keepAlive = m_reader.Message().keepAlive != 0;
    if (result == ResponseReader::Result::RetryWithAuth) {
        Retry401();
        return;
    }
    zebbase::NarrowStream status;
    WriteHttpStatus(status, m_reader.Message().statusCode);
    ZEBBASE_LOG(0, Prefix() << " finishing msg N/A with code " << status.str());
    HandBackReadRequest();
    m_result = m_reader.Message().body;
    m_closeOnCancel = false;
    if (m_reader.Error())
        SetFailed(m_reader.Error());
    else
        SetSucceeded();
}

void HTTPTransactionRequest::Retry401()
{
    ZEBBASE_LOG(0, Prefix() << " retrying msg N/A with http authentication");
    const auto tam = m_tam.lock();
    if (m_reader.Message().authScheme == zebbase::HttpSeparator::HttpInfo::NoChallenge)
        tam->SetOption(Option::UnchallengedUnauthorized);
    else
        tam->SetCredentialMode(CredentialMode::HttpAuth);
    HandBackReadRequest();
    tam->RefreshConnection(m_connection);
    if (!m_connection) {
        FailWith(make_error_code(Error::Disconnected));
        return;
    }
    m_authRetried = true;
    m_reader.Restart(true);
    DoStart();
}

void HTTPTransactionRequest::Refresh(bool reconnect)
{
    std::int64_t oldId = -1;
    if (m_connection) {
        m_connection->state = HttpConnection::Recreate;
        oldId = m_connection->GetId();
    }
    ZEBBASE_LOG(0, Prefix() << " refreshing connection, reconnected " << (m_refreshed ? "true" : "false"));
    const auto tam = m_tam.lock();
    if (!reconnect || !tam || IsTerminating())
        return;
    HandBackReadRequest();
    tam->RefreshConnection(m_connection);
    if (!m_connection) {
        FailWith(make_error_code(Error::Disconnected));
        return;
    }
    ZEBBASE_LOG(0, Prefix() << " refreshed previous connection ID " << std::to_string(oldId));
    m_refreshed = true;
    m_reader.Restart(m_authRetried);
    DoStart();
}

void HTTPTransactionRequest::HandBackReadRequest()
{
    if (!m_readRequest)
        return;
    DetachSubRequest(m_readRequest);
    if (m_connection)
        m_connection->readRequest = std::exchange(m_readRequest, nullptr);
    else
        std::exchange(m_readRequest, nullptr)->Cancel();
}

void HTTPTransactionRequest::OnCancelAllSubRequests()
{
    ZEBBASE_LOG(0, Prefix());
    if (m_closeOnCancel && m_connection)
        m_connection->Close();
}

} // namespace ONVIF
