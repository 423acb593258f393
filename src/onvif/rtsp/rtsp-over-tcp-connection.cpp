#include "onvif/rtsp/rtsp-over-tcp-connection.h"

#include "zebbase/log/log-statement.h"
#include "zebbase/req/thread-pool.h"

namespace ONVIF {

bool RtspStreamCutter::Push(const std::uint8_t* bytes, std::uint64_t length,
                            std::vector<zebbase::RTSPSeparator::RtspInfo>& items)
{
    if (!m_separator.Push({reinterpret_cast<const char*>(bytes), length})) {
        ZEBBASE_LOG(2, "Message separation failed");
        return false;
    }
    for (auto& item : m_separator.TakeMessages())
        items.push_back(std::move(item));
    return true;
}

std::shared_ptr<zebbase::ITCPConnection> ConnectionTo(const zebbase::URL& url)
{
    const auto address = url.GetHost().ToIP();
    if (!address.IsValid() || url.GetPort() <= 0 || url.GetPort() > 65535)
        return nullptr;
    return zebbase::ITCPConnection::Create(zebbase::EndPoint(address, static_cast<std::uint16_t>(url.GetPort())));
}

RtspOverTcpConnection::RtspOverTcpConnection(const zebbase::URL& url) : m_tcpConnection(ConnectionTo(url)) {}

void RtspOverTcpConnection::Open(OpenHandler handler)
{
    if (!m_tcpConnection) {
        zebbase::AsyncWorkHandler::Post([handler = std::move(handler)] { handler(false); });
        return;
    }
    m_connect = m_tcpConnection->ReqConnect();
    m_connect->Start([handler = std::move(handler)](const std::shared_ptr<zebbase::IRequest>& request) {
        handler(request->GetStatus() == zebbase::Status::Succeeded);
    });
}

std::shared_ptr<zebbase::IRequestWithReturnValue<void>> RtspOverTcpConnection::Send(zebbase::NarrowStream&& text)
{
    return m_tcpConnection->ReqWrite(std::move(text));
}

std::shared_ptr<zebbase::ITCPConnection::ConnectRequest> RtspOverTcpConnection::Disconnect()
{
    return m_tcpConnection ? m_tcpConnection->ReqDisconnect() : nullptr;
}

void RtspOverTcpConnection::Close()
{
    if (m_connect)
        m_connect->Cancel();
    if (m_tcpConnection)
        m_tcpConnection->Close();
}

std::shared_ptr<zebbase::IRequest> RtspOverTcpConnection::Receive(ReceiveHandler handler)
{
    auto read = m_tcpConnection->ReqRead(ReadCount, ReadSize);
    read->Start([self = shared_from_this(), weak = std::weak_ptr(read),
                 handler = std::move(handler)](const std::shared_ptr<zebbase::IRequest>&) {
        if (const auto read = weak.lock())
            self->OnReceive(read, handler);
    });
    return read;
}

void RtspOverTcpConnection::OnReceive(const std::shared_ptr<zebbase::ITCPConnection::ReadRequest>& read,
                                      const ReceiveHandler& handler)
{
    std::vector<zebbase::RTSPSeparator::RtspInfo> items;
    bool failedNow = false;
    {
        const std::scoped_lock lock(m_mutex);
        while (read->Next()) {
            const auto& chunk = read->Get();
            if (!m_failed && !m_cutter.Push(chunk->bytes, chunk->transferred, items))
                m_failed = failedNow = true;
        }
    }
    const auto status = read->GetStatus();
    if (!items.empty())
        handler(items, false, false);
    std::vector<zebbase::RTSPSeparator::RtspInfo> none;
    if (failedNow) {
        read->Cancel();
        handler(none, true, false);
        return;
    }
    if (zebbase::IsFinal(status) && !m_failed)
        handler(none, true, status == zebbase::Status::Cancelled);
}

} // namespace ONVIF
