// The TCP connection of one RTSP session (RFC 2326 10.12): it connects to the host and port of the stream URL, sends
// request texts unchanged and cuts what arrives into RTSP answers and interleaved frames. Its requests complete on pool
// threads; the receive handler is called one batch at a time, and its small lock guards the separator.
#pragma once

#include "zebbase/net/rtsp-separator.h"
#include "zebbase/net/tcp-connection.h"
#include "zebbase/net/url.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ONVIF {

class RtspOverTcpConnection : public std::enable_shared_from_this<RtspOverTcpConnection> {
public:
    // Each batch of answers and frames, in arrival order; ended is set once, when the stream ended or failed, and
    // cancelled then tells a stream that was closed by its owner.
    using ReceiveHandler =
        std::function<void(std::vector<zebbase::RTSPSeparator::RtspInfo>& items, bool ended, bool cancelled)>;

    static constexpr std::uint64_t MaxBody = 64 * 1024 * 1024;
    static constexpr std::uint64_t MaxHeader = 4096;
    static constexpr std::uint64_t ReadCount = 64;
    static constexpr std::uint64_t ReadSize = 2048;

    explicit RtspOverTcpConnection(const zebbase::URL& url);

    // Null when the URL names no address this machine can connect to.
    std::shared_ptr<zebbase::ITCPConnection::ConnectRequest> Connect();
    std::shared_ptr<zebbase::IRequestWithReturnValue<void>> Send(zebbase::NarrowStream&& text);
    std::shared_ptr<zebbase::ITCPConnection::ConnectRequest> Disconnect();
    // Starts the receive stream; the handler runs on pool threads.
    std::shared_ptr<zebbase::IRequest> Receive(ReceiveHandler handler);
    void Close();

private:
    void OnReceive(const std::shared_ptr<zebbase::ITCPConnection::ReadRequest>& read, const ReceiveHandler& handler);

    std::shared_ptr<zebbase::ITCPConnection> m_tcpConnection;
    std::mutex m_mutex;
    zebbase::RTSPSeparator m_separator{MaxBody, MaxHeader};
    bool m_failed = false;
};

} // namespace ONVIF
