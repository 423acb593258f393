/*
 * Init takes everything it needs from the first section of the session and binds the one socket,
 * Start begins the read, and OnData passes on what the read brings. OnData collects under m_mutex
 * and calls the handler under m_deliveryMutex, so the two are not held together there and the
 * handler may call Cancel. The atomic flags m_cancelled and m_failed end a batch in the middle.
 * Start relies on an Init that returned true, since it uses the socket without a check.
 */
#include "onvif/udpstreaming/ts-receive-request.h"

#include "zebbase/log/log-statement.h"

namespace ONVIF {
namespace {

bool IsMulticast(const zebbase::IPAddress& address)
{
    static const zebbase::Network multicast(zebbase::IPAddress(std::string("224.0.0.0")), 4);
    return multicast.Matches(address);
}

} // namespace

TSReceiveRequest::TSReceiveRequest(SDPSession& session, const zebbase::IPAddress& urlHost)
    : m_session(&session), m_network(session.network), m_urlHost(urlHost)
{}

TSReceiveRequest::~TSReceiveRequest()
{
    ZEBBASE_LOG(0, "TSReceiveRequest::~TSReceiveRequest()");
    if (m_socket)
        m_socket->Close();
}

bool TSReceiveRequest::Init(zebbase::AddressType addressType)
{
    // The socket is bound to an IPv4 address, so no other address type can be served. This refusal
    // comes before m_session is cleared.
    if (addressType != zebbase::AddressType::IPv4 || m_session->subsessions.empty())
        return false;
    auto& subsession = m_session->subsessions.front();
    m_session = nullptr;
    m_mediaType = subsession.mediaType;
    m_tsFormat.subType = subsession.udpSubType;
    zebbase::UDPSocketOptions options;
    // A unicast address is where the stream is sent to us, not a group to join.
    if (IsMulticast(subsession.address))
        options.multicastGroups = {subsession.address};
    const zebbase::EndPoint local(zebbase::IPAddress::Any(zebbase::AddressType::IPv4), subsession.serverPort);
    m_socket = zebbase::IUDPSocket::Create(local, options);
    if (!m_socket)
        return false;
    // The receiver listens on the very port that the description names, so that is also the port
    // to report as the client's.
    subsession.clientPort = subsession.serverPort;
    return true;
}

// The port and the group were settled in Init, so the answer has nothing to add.
bool TSReceiveRequest::OnSetupAnswer(SDPSubsession&, const SetupResponse&)
{
    return true;
}

void TSReceiveRequest::Start(PacketHandler handler)
{
    const std::scoped_lock lock(m_mutex);
    m_handler = std::move(handler);
    auto read = m_socket->ReqRead(Buffers, BufferSize, 0);
    m_read = read;
    // The read holds the receiver until it has ended, so that nothing it completes into is gone.
    read->Start([self = shared_from_this(), reading = std::weak_ptr(read)](const std::shared_ptr<zebbase::IRequest>&) {
        if (const auto read = reading.lock())
            self->OnData(read);
    });
    // Held weakly, because the receiver owns the watchdog and a strong pointer would close a
    // circle.
    m_watchdog->Start([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->OnMediaStopped();
    });
}

void TSReceiveRequest::MediaStarted()
{
    m_watchdog->MediaStarted();
}

void TSReceiveRequest::Cancel()
{
    m_cancelled = true; // no call of the handler begins after this
    {
        // Waits for the call under way; on the handler's own thread the lock is held already.
        const std::scoped_lock delivery(m_deliveryMutex);
    }
    Close();
}

void TSReceiveRequest::Close()
{
    m_cancelled = true;
    m_watchdog->Cancel();
    const std::scoped_lock lock(m_mutex);
    if (m_socket)
        m_socket->Close();
}

void TSReceiveRequest::OnData(const std::shared_ptr<zebbase::IUDPSocket::ReadRequest>& read)
{
    // The shared pointers keep the bytes alive after m_mutex is released, until the handler has
    // seen them.
    std::vector<std::shared_ptr<zebbase::UDPData>> datagrams;
    {
        const std::scoped_lock lock(m_mutex);
        while (read->Next()) {
            const auto datagram = read->Get();
            if (datagram->truncated)
                continue;
            const auto sender = datagram->remote.GetAddress();
            if (!m_network.Matches(sender) && !(m_urlHost.IsValid() && sender == m_urlHost)) {
                ZEBBASE_LOG(0, "Dropping packet with ip address " << sender.ToStringA());
                continue;
            }
            datagrams.push_back(datagram);
        }
        if (!datagrams.empty())
            m_watchdog->DataArrived();
    }
    // Held for the whole batch, so Cancel on another thread waits here; it has set its flag by
    // then, and the loop ends after the current datagram.
    const std::scoped_lock lock(m_deliveryMutex);
    for (const auto& datagram : datagrams) {
        // Looked at before each datagram, as the handler may cancel from within the previous call.
        if (m_cancelled || m_failed)
            return;
        m_handler({datagram->data, datagram->transferred, m_mediaType, &m_tsFormat, nullptr,
                   RtpPacketCbArg::TransportStream});
    }
}

void TSReceiveRequest::OnMediaStopped()
{
    // Set before waiting for the lock: a batch under way then stops early, and no datagram follows
    // the failure record.
    m_failed = true;
    const std::scoped_lock lock(m_deliveryMutex);
    if (!m_cancelled && m_handler)
        m_handler({nullptr, 0, mtNone, nullptr, nullptr, RtpPacketCbArg::ReceiverFailed});
}

} // namespace ONVIF
