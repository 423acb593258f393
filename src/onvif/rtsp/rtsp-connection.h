// What an RTSP session needs of its connection, whether plain TCP or the HTTP tunnel: opening it, sending one request
// text, receiving the answers and interleaved frames cut apart, an orderly disconnect and a close. Completions and
// the receive handler run on pool threads.
#pragma once

#include "zebbase/net/rtsp-separator.h"
#include "zebbase/net/tcp-connection.h"
#include "zebbase/net/url.h"
#include "zebbase/text/char-stream.h"

#include <functional>
#include <memory>
#include <vector>

namespace ONVIF {

class IRtspConnection {
public:
    // Each batch of answers and frames, in arrival order; ended is set once, when the stream ended or failed, and
    // cancelled then tells a stream that was closed by its owner.
    using ReceiveHandler =
        std::function<void(std::vector<zebbase::RTSPSeparator::RtspInfo>& items, bool ended, bool cancelled)>;
    using OpenHandler = std::function<void(bool opened)>;

    static constexpr std::uint64_t MaxBody = 64 * 1024 * 1024;
    static constexpr std::uint64_t MaxHeader = 4096;
    static constexpr std::uint64_t ReadCount = 64;
    static constexpr std::uint64_t ReadSize = 2048;

    virtual ~IRtspConnection() = default;
    // The handler runs once, on a pool thread, never inside the call.
    virtual void Open(OpenHandler handler) = 0;
    // A request text, not started.
    virtual std::shared_ptr<zebbase::IRequestWithReturnValue<void>> Send(zebbase::NarrowStream&& text) = 0;
    // Starts delivering what arrives.
    virtual std::shared_ptr<zebbase::IRequest> Receive(ReceiveHandler handler) = 0;
    // Not started; null when there is nothing to disconnect.
    virtual std::shared_ptr<zebbase::ITCPConnection::ConnectRequest> Disconnect() = 0;
    // Aborts everything pending; a second Close does nothing.
    virtual void Close() = 0;
};

// Cuts received chunks into answers and frames; one thread at a time.
class RtspStreamCutter {
public:
    // False when the bytes are no RTSP, or a message breaks the limits.
    bool Push(const std::uint8_t* bytes, std::uint64_t length, std::vector<zebbase::RTSPSeparator::RtspInfo>& items);

private:
    zebbase::RTSPSeparator m_separator{IRtspConnection::MaxBody, IRtspConnection::MaxHeader};
};

// The TCP connection to the host and port of a URL, or none when it names no address this machine can reach.
std::shared_ptr<zebbase::ITCPConnection> ConnectionTo(const zebbase::URL& url);

} // namespace ONVIF
