// The hub of one device's SOAP transport: its service addresses and credentials, the credential mode and option word
// that its calls share, its connection state with the listeners that follow it, and the one event subscription that
// its raw-event listeners share.
//
// Host threads make it and disconnect it; pool threads do the rest. m_mutex guards the addresses, the lists, the
// connection state and the enabled flag. Listeners and the subscription are started, cancelled and told only after
// it is released. The credential mode and option word are atomics read and written without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "onvif/soap/abortable-call.h"
#include "onvif/soap/credential-mode.h"
#include "onvif/soap/service-addrs.h"
#include "zebbase/net/tcp-connection.h"
#include "zebbase/req/irequest.h"
#include "zebbase/thread/recursive-mutex.h"
#include "zebbase/time/time.h"

namespace ONVIF {

class ConnectionStateRequest;
class HTTPTransactionRequest;
class HTTPTransactionRequestRequest;
class HttpConnection;
class HttpDigestAuth;
class IEventForwardRequest;

using RawEventSource = zebbase::IRequestWithEnumerator<std::string>;
// Makes the pull-point subscription whose items are raw event messages, unstarted.
using EventRequestFactory =
    std::function<std::shared_ptr<RawEventSource>(const std::shared_ptr<class TransactionManager>&, std::uint32_t)>;
// Makes the TCP connection to an end point, unconnected; empty when it can't.
using TcpFactory = std::function<std::shared_ptr<zebbase::ITCPConnection>(const zebbase::EndPoint&)>;

struct TransportSettings {
    EventRequestFactory makeEventRequest;
    TcpFactory makeTcp;
    // How long an answer may keep silent, before the call's own time-out is added.
    zebbase::Time responseTime = zebbase::Time::FromSeconds(12);
    // The longest a call waits for its connection, and a transaction runs before the call's own time-out.
    zebbase::Time longestRun = zebbase::Time::FromSeconds(60);
};

// What a finished transaction tells of the device's connection state.
enum class ConnectionOutcome { Connected, Failed, Unknown };

class TransactionManager : public std::enable_shared_from_this<TransactionManager> {
public:
    // deviceUrl carries the user name and password, which become the credentials.
    TransactionManager(const zebbase::URL& deviceUrl, TransportSettings settings);
    ~TransactionManager();
    TransactionManager(const TransactionManager&) = delete;
    TransactionManager& operator=(const TransactionManager&) = delete;

    std::int64_t GetId() const { return m_id; }
    const TransportSettings& GetSettings() const { return m_settings; }
    const std::wstring& GetUser() const { return m_user; }
    const std::wstring& GetPassword() const { return m_password; }

    // Service addresses; the type is below Service::Count.
    zebbase::URL GetServiceAddress(ServiceType type) const;
    void SetServiceAddress(ServiceType type, const zebbase::URL& address);
    void CompleteServiceAddrs();
    bool EndpointsDiffer() const;
    bool NatDetected() const;

    CredentialMode GetCredentialMode() const;
    void SetCredentialMode(CredentialMode mode);
    std::uint32_t GetOptionWord() const { return m_optionWord.load(); }
    void SetOption(std::uint32_t bit) { m_optionWord.fetch_or(bit); }

    // Registers a prepared, unstarted call, so that Disconnect ends it; after Disconnect it is refused at its start.
    void AddRequest(const std::shared_ptr<IAbortableCall>& call);
    // The same for a continuous move: of the moves still alive, all but the oldest (normally the one on the wire) and
    // the newest end with ("ONVIF", Skipped).
    void AddContinuousMove(const std::shared_ptr<IAbortableCall>& call);

    // The connection pool. A transaction request gets a transaction on the idle connection of its kind, or waits for
    // it; a kind that has no connection at all refuses it with ("zebbase", RequestFailed).
    void AcquireTransaction(const std::shared_ptr<HTTPTransactionRequestRequest>& request);
    bool CancelWaiting(const std::shared_ptr<HTTPTransactionRequestRequest>& request);
    // By the transaction's destructor: the connection goes to the next waiting request of its kind or stays idle, made
    // anew unless its last answer kept it alive; while disconnected it is closed. The reference is empty afterwards.
    void ReleaseConnection(std::unique_ptr<HttpConnection>& connection, ConnectionOutcome outcome);
    // Makes the connection anew unless it kept an answer alive and nobody marked it; empties it while disconnected.
    void RefreshConnection(std::unique_ptr<HttpConnection>& connection);
    void RegisterTransaction(const HTTPTransactionRequest* transaction);
    void UnregisterTransaction(const HTTPTransactionRequest* transaction);

    // Ends the device session: listeners of the connection state fail with ("ONVIF", Disconnected), idle connections
    // close, and returned ones are closed from now on. May run again.
    void Disconnect();
    bool IsEnabled() const;

    // Connection state.
    std::shared_ptr<ConnectionStateRequest> CreateConnectionStateRequest();
    void AddConnectionStateRequest(const std::shared_ptr<ConnectionStateRequest>& request, bool& state);
    void RemoveConnectionStateRequest(const std::shared_ptr<ConnectionStateRequest>& request);
    void SetConnected(bool connected);
    bool IsConnected() const;

    // Raw events. The first listener starts the subscription with its options; the last one to leave cancels it.
    void RegisterForRawEvents(const std::shared_ptr<IEventForwardRequest>& listener, std::uint32_t options);
    void UnregisterForRawEvents(const std::shared_ptr<IEventForwardRequest>& listener);

private:
    void OnRawEvents(const std::shared_ptr<RawEventSource>& request);
    // With m_mutex held.
    std::unique_ptr<HttpConnection> MakeConnection(ServiceType kind, const zebbase::URL& address,
                                                   const HttpDigestAuth& auth);
    std::unique_ptr<HttpConnection> RefreshConnectionInternal(std::unique_ptr<HttpConnection>& connection);
    zebbase::URL ConnectionAddress(ServiceType kind) const;

    const std::int64_t m_id;
    ServiceAddrs m_serviceAddrs;
    const std::wstring m_user;
    const std::wstring m_password;
    std::atomic<std::uint32_t> m_credentialMode{0};
    std::atomic<std::uint32_t> m_optionWord{0};
    const TransportSettings m_settings;

    mutable zebbase::RecursiveMutex m_mutex;
    std::vector<std::shared_ptr<IEventForwardRequest>> m_rawEventListeners;
    std::shared_ptr<RawEventSource> m_eventReq;
    std::vector<std::shared_ptr<ConnectionStateRequest>> m_connectionStateRequests;
    std::vector<std::weak_ptr<IAbortableCall>> m_requests;
    std::vector<std::weak_ptr<IAbortableCall>> m_continuousMoves;
    std::list<std::unique_ptr<HttpConnection>> m_idleConnections;
    std::list<std::shared_ptr<HTTPTransactionRequestRequest>> m_waiting;
    std::uint32_t m_kindsServed = 0; // a bit for each kind that has a connection
    bool m_connected = true;
    bool m_enabled = true;

    zebbase::RecursiveMutex m_transactionsMutex; // guards m_transactions only
    std::vector<const HTTPTransactionRequest*> m_transactions;
};

} // namespace ONVIF
