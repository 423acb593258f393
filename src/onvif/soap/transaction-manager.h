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
#include <memory>
#include <string>
#include <vector>

#include "onvif/soap/credential-mode.h"
#include "onvif/soap/service-addrs.h"
#include "zebbase/req/irequest.h"
#include "zebbase/thread/recursive-mutex.h"

namespace ONVIF {

class ConnectionStateRequest;
class IEventForwardRequest;

using EventRequest = zebbase::IRequestWithEnumerator<std::string>;
// Makes the pull-point subscription whose items are raw event messages, unstarted.
using EventRequestFactory =
    std::function<std::shared_ptr<EventRequest>(const std::shared_ptr<class TransactionManager>&, std::uint32_t)>;

class TransactionManager : public std::enable_shared_from_this<TransactionManager> {
public:
    // deviceUrl carries the user name and password, which become the credentials.
    TransactionManager(const zebbase::URL& deviceUrl, EventRequestFactory makeEventRequest);
    ~TransactionManager();
    TransactionManager(const TransactionManager&) = delete;
    TransactionManager& operator=(const TransactionManager&) = delete;

    std::int64_t GetId() const { return m_id; }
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

    // Ends the device session: listeners of the connection state fail with ("ONVIF", Disconnected). May run again.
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
    void OnRawEvents(const std::shared_ptr<EventRequest>& request);

    const std::int64_t m_id;
    ServiceAddrs m_serviceAddrs;
    const std::wstring m_user;
    const std::wstring m_password;
    std::atomic<std::uint32_t> m_credentialMode{0};
    std::atomic<std::uint32_t> m_optionWord{0};
    const EventRequestFactory m_makeEventRequest;

    mutable zebbase::RecursiveMutex m_mutex;
    std::vector<std::shared_ptr<IEventForwardRequest>> m_rawEventListeners;
    std::shared_ptr<EventRequest> m_eventReq;
    std::vector<std::shared_ptr<ConnectionStateRequest>> m_connectionStateRequests;
    bool m_connected = true;
    bool m_enabled = true;
};

} // namespace ONVIF
