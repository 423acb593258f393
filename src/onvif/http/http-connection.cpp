#include "onvif/http/http-connection.h"

#include <atomic>
#include <utility>

#include "zebbase/log/log-statement.h"

namespace ONVIF {

namespace {

std::atomic<std::uint32_t> g_connectionCount{0};

} // namespace

HttpConnection::HttpConnection(std::shared_ptr<zebbase::ITCPConnection> tcp, const HttpDigestAuth& auth,
                               ServiceType kind)
    : tcpConnection(std::move(tcp)),
      auth(auth),
      serviceType(kind),
      m_id(static_cast<std::int32_t>(g_connectionCount.fetch_add(1)))
{}

void HttpConnection::Close()
{
    ZEBBASE_LOG(0, "Closing connection " << std::to_string(m_id));
    keepAlive = false;
    if (auto stream = std::exchange(readRequest, nullptr))
        stream->Cancel();
    if (tcpConnection)
        tcpConnection->Close();
}

} // namespace ONVIF
