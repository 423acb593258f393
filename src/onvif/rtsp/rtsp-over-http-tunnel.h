// RTSP through an HTTP tunnel: a GET connection on which the server sends every answer and interleaved frame, and a
// POST connection whose never-ending body carries each request base64-encoded, the two joined by one session cookie.
// Opening waits for the GET's 200 reply and writes the POST header, within 6 s. Completions run on pool threads; the
// lock guards the reply, the cutter and what waits for the receive handler.
#pragma once

#include "onvif/rtsp/rtsp-connection.h"
#include "zebbase/net/http-separator.h"
#include "zebbase/net/url.h"
#include "zebbase/req/delay-request.h"
#include "zebbase/thread/mutex.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace ONVIF {

class RtspOverHttpTunnel : public IRtspConnection, public std::enable_shared_from_this<RtspOverHttpTunnel> {
public:
    static constexpr std::int64_t OpenTimeoutMs = 6000;
    static constexpr std::size_t CookieLength = 22;
    static constexpr std::size_t MaxReplyHeader = 4096;
    static constexpr std::size_t MaxReplyBody = 4000;
    static constexpr std::uint32_t HttpOk = 200;

    RtspOverHttpTunnel(const zebbase::URL& url, std::string cookie);
    // 22 letters and digits, drawn afresh for every session.
    static std::string MakeCookie();

    // The two request heads of the tunnel.
    std::string GetRequest() const;
    std::string PostRequest() const;

    void Open(OpenHandler handler) override;
    std::shared_ptr<zebbase::IRequestWithReturnValue<void>> Send(zebbase::NarrowStream&& text) override;
    std::shared_ptr<zebbase::IRequest> Receive(ReceiveHandler handler) override;
    std::shared_ptr<zebbase::ITCPConnection::ConnectRequest> Disconnect() override;
    void Close() override;

private:
    using Items = std::vector<zebbase::RTSPSeparator::RtspInfo>;

    void OnGetConnected(bool connected);
    void OnGetData(const std::shared_ptr<zebbase::ITCPConnection::ReadRequest>& read);
    bool ReadReply(std::string_view bytes, Items& items, bool& opened);
    void OnPostConnected(bool connected);
    void Finish(bool opened);
    void Deliver(Items& items, bool ended, bool cancelled);

    const std::string m_path;
    const std::string m_cookie;
    std::shared_ptr<zebbase::ITCPConnection> m_get;
    std::shared_ptr<zebbase::ITCPConnection> m_post;

    zebbase::Mutex m_mutex;
    OpenHandler m_openHandler;
    std::shared_ptr<zebbase::DelayRequest> m_timeout;
    std::shared_ptr<zebbase::ITCPConnection::ReadRequest> m_read;
    zebbase::HttpSeparator m_reply{MaxReplyBody, MaxReplyHeader};
    bool m_replyRead = false;
    RtspStreamCutter m_cutter;
    bool m_failed = false;
    ReceiveHandler m_handler;
    Items m_waiting;
    bool m_ended = false;
    bool m_endCancelled = false;
};

} // namespace ONVIF
