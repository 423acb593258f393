// The TCP connection of an RTSP session whose URL has the scheme "rtsp" (RFC 2326 10.12): request texts go out
// unchanged, and what arrives is cut into answers and interleaved frames. Completions run on pool threads; the small
// lock guards the cutter.
#pragma once

#include "onvif/rtsp/rtsp-connection.h"
#include "zebbase/net/url.h"
#include "zebbase/thread/mutex.h"

#include <mutex>

namespace ONVIF {

class RtspOverTcpConnection : public IRtspConnection, public std::enable_shared_from_this<RtspOverTcpConnection> {
public:
    explicit RtspOverTcpConnection(const zebbase::URL& url);

    void Open(OpenHandler handler) override;
    std::shared_ptr<zebbase::IRequestWithReturnValue<void>> Send(zebbase::NarrowStream&& text) override;
    std::shared_ptr<zebbase::IRequest> Receive(ReceiveHandler handler) override;
    std::shared_ptr<zebbase::ITCPConnection::ConnectRequest> Disconnect() override;
    void Close() override;

private:
    void OnReceive(const std::shared_ptr<zebbase::ITCPConnection::ReadRequest>& read, const ReceiveHandler& handler);

    std::shared_ptr<zebbase::ITCPConnection> m_tcpConnection;
    std::shared_ptr<zebbase::ITCPConnection::ConnectRequest> m_connect;
    zebbase::Mutex m_mutex;
    RtspStreamCutter m_cutter;
    bool m_failed = false;
};

} // namespace ONVIF
