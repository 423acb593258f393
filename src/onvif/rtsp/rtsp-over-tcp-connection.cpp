#include "onvif/rtsp/rtsp-over-tcp-connection.h"

#include "zebbase/log/log-statement.h"

namespace ONVIF {

RtspOverTcpConnection::RtspOverTcpConnection(const zebbase::URL& url)
{
    const auto address = url.GetHost().ToIP();
    if (address.IsValid() && url.GetPort() > 0 && url.GetPort() <= 65535)
        m_tcpConnection =
            zebbase::ITCPConnection::Create(zebbase::EndPoint(address, static_cast<std::uint16_t>(url.GetPort())));
}

std::shared_ptr<zebbase::ITCPConnection::ConnectRequest> RtspOverTcpConnection::Connect()
{
    return m_tcpConnection ? m_tcpConnection->ReqConnect() : nullptr;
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
            if (m_failed)
                continue;
            if (!m_separator.Push({reinterpret_cast<const char*>(chunk->bytes), chunk->transferred})) {
                ZEBBASE_LOG(2, "Message separation failed");
                m_failed = failedNow = true;
                continue;
            }
            for (auto& item : m_separator.TakeMessages())
                items.push_back(std::move(item));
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
