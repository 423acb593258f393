// One device call as an HTTP/1.1 POST on a connection that the transaction manager lent it: connect when the socket is
// down, write head and body, read the answer, retry once with authentication after a first 401 and reconnect once
// after a failed write or read. The result is the answer's body, also when its status is not 200.
//
// Handlers run on pool threads under the request's mutex, which is taken before the manager's. Its sub-requests are
// started after that mutex is released. The destructor gives the connection back to the manager, or closes it when
// the manager is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "onvif/http/http-connection.h"
#include "onvif/http/response-reader.h"
#include "zebbase/base/instance-id.h"
#include "zebbase/req/meta-request.h"
#include "zebbase/time/time.h"

namespace ONVIF {

class TransactionManager;

class HTTPTransactionRequest : public zebbase::MetaRequest<zebbase::Request<std::string, HTTPTransactionRequest>>,
                               public zebbase::InstanceID<HTTPTransactionRequest> {
public:
    HTTPTransactionRequest(const std::shared_ptr<TransactionManager>& tam, std::unique_ptr<HttpConnection> connection);
    ~HTTPTransactionRequest() override;

    // The body stays the caller's and must not change until the transaction has ended; its size is above 0.
    void SetRequest(const char* data, std::uint64_t size, const std::wstring& path, const zebbase::Time& timeout);

private:
    using ReadRequest = zebbase::ITCPConnection::ReadRequest;

    void DoStart() override;
    void OnCancelAllSubRequests() override;

    void StartMsgExchange();
    void StartTimer();
    void StartRunTimer();
    void OnConnected(const std::shared_ptr<zebbase::ITCPConnection::ConnectRequest>& connect);
    void OnWritten(const std::shared_ptr<zebbase::IRequest>& write, std::int64_t connection);
    void OnTimeout(const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& timer);
    void OnRunTimeout(const std::shared_ptr<zebbase::IRequestWithReturnValue<void>>& timer);
    void OnBufferReceived(const std::shared_ptr<ReadRequest>& stream, std::int64_t connection);
    void Receive(const std::shared_ptr<ReadRequest>& stream);
    void Judge(ResponseReader::Result result);
    void Retry401();
    void Refresh(bool reconnect);
    void HandBackReadRequest();
    void DropTimer();
    void FailWith(const std::error_code& error);
    bool IsCurrent(std::int64_t connection) const;
    std::string Prefix() const;

    std::weak_ptr<TransactionManager> m_tam;
    std::unique_ptr<HttpConnection> m_connection;
    std::shared_ptr<ReadRequest> m_readRequest;
    const char* m_requestData = nullptr;
    std::uint64_t m_requestSize = 0;
    std::wstring m_path;
    zebbase::Time m_timeout;
    std::shared_ptr<zebbase::IRequestWithReturnValue<void>> m_timer;
    std::shared_ptr<zebbase::IRequestWithReturnValue<void>> m_runTimer;
    bool m_authRetried = false;
    bool m_refreshed = false;
    bool m_timedOut = false;
    ResponseReader m_reader;
    bool m_closeOnCancel = true;
};

} // namespace ONVIF
