// One kept-alive HTTP/1.1 connection of a device: its TCP connection, the receive stream parked between transactions,
// its Digest state and the service kind whose calls it carries. Owned by one holder at a time, the manager's idle list
// or one HTTP transaction, which is the only thread that touches it.
#pragma once

#include <cstdint>
#include <memory>

#include "onvif/http/http-digest-auth.h"
#include "onvif/soap/service-type.h"
#include "zebbase/net/tcp-connection.h"

namespace ONVIF {

class HttpConnection {
public:
    enum State : std::uint32_t {
        Usable = 0,
        Recreate = 2, // a transaction marked it: the manager replaces it when it comes back
    };

    // tcp may be empty: the address of the kind has no IP address, or no socket could be made. A transaction on such a
    // connection fails at once.
    HttpConnection(std::shared_ptr<zebbase::ITCPConnection> tcp, const HttpDigestAuth& auth, ServiceType kind);
    ~HttpConnection() = default;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    std::int64_t GetId() const { return m_id; }

    // Cancels the parked stream and closes the socket. A connection that kept a response alive forgets that, so it is
    // made anew on its return: a closed socket can't connect again.
    void Close();

    std::shared_ptr<zebbase::ITCPConnection> tcpConnection;
    std::shared_ptr<zebbase::ITCPConnection::ReadRequest> readRequest;
    HttpDigestAuth auth;
    std::uint32_t state = Usable;
    const ServiceType serviceType;
    bool keepAlive = false;

private:
    const std::int64_t m_id;
};

} // namespace ONVIF
