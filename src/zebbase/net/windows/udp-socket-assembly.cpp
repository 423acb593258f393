#include "zebbase/net/udp-socket-assembly.h"

#include "zebbase/net/local-addresses.h"
#include "zebbase/net/udp-requests.h"
#include "zebbase/req/error-category.h"

#include <atomic>
#include <mutex>

namespace zebbase {

namespace {

std::vector<IPAddress> InterfaceAddresses(const EndPoint& local)
{
    return GetLocalAddresses(local.GetAddress().GetAddressType(), false);
}

std::shared_ptr<IUDPSocket> PlainSocket(const EndPoint& local, const UDPSocketOptions& options)
{
    auto socket = std::make_shared<UDPSocket>(local, options);
    if (!socket->Setup())
        return nullptr;
    return socket;
}

} // namespace

std::shared_ptr<IUDPSocket> IUDPSocket::Create(const EndPoint& local, const UDPSocketOptions& options)
{
    if (!local.IsValid())
        return nullptr;
    const auto type = local.GetAddress().GetAddressType();
    if (local.GetAddress() != IPAddress::Any(type) || (options.multicastGroups.empty() && !options.perInterface))
        return PlainSocket(local, options);
    const auto addresses = InterfaceAddresses(local);
    if (addresses.empty())
        return nullptr;
    if (addresses.size() == 1)
        return PlainSocket({addresses.front(), local.GetPort()}, options);
    auto assembly = std::make_shared<UDPSocketAssembly>(local, options);
    if (!assembly->Setup())
        return nullptr;
    return assembly;
}

UDPSocketAssembly::UDPSocketAssembly(const EndPoint& local, const UDPSocketOptions& options)
    : m_localEndPoint(local), m_options(options)
{}

bool UDPSocketAssembly::Setup()
{
    const auto addresses = InterfaceAddresses(m_localEndPoint);
    for (const auto& address : addresses) {
        auto member = std::make_shared<UDPSocket>(EndPoint(address, m_localEndPoint.GetPort()), m_options);
        if (!member->Setup()) {
            Close();
            return false;
        }
        m_members.push_back(std::move(member));
    }
    return !m_members.empty();
}

std::shared_ptr<IUDPSocket::WriteRequest> UDPSocketAssembly::ReqWrite(const EndPoint& destination, const void* bytes,
                                                                      std::uint64_t size)
{
    auto item = std::make_shared<UDPData>();
    item->data = static_cast<std::uint8_t*>(const_cast<void*>(bytes));
    item->length = size;
    item->remote = destination;
    return std::make_shared<UDPAssemblyWriteRequest>(shared_from_this(), std::move(item));
}

std::shared_ptr<IRequestWithReturnValue<void>> UDPSocketAssembly::ReqWrite(const EndPoint& destination,
                                                                           NarrowStream&& stream)
{
    return std::make_shared<CharStreamWriteRequest<UDPAssembly>>(shared_from_this(), std::move(stream), destination);
}

std::shared_ptr<IUDPSocket::ReadRequest> UDPSocketAssembly::ReqRead(std::uint64_t count, std::uint64_t size,
                                                                    std::uint64_t)
{
    return std::make_shared<BufferRequest<UDPAssembly>>(shared_from_this(), count, size);
}

std::shared_ptr<UDPAssembly::WriteRequest> UDPAssembly::WriteChunk(Socket& assembly, NarrowStream::Chunk* chunk,
                                                                   const EndPoint& destination)
{
    auto item = std::make_shared<UDPDataWithCharStream>(chunk);
    item->remote = destination;
    return std::make_shared<UDPAssemblyWriteRequest>(assembly.shared_from_this(), std::move(item));
}

UDPAssemblyWriteRequest::UDPAssemblyWriteRequest(std::shared_ptr<UDPSocketAssembly> assembly,
                                                 std::shared_ptr<UDPData> item)
    : m_item(std::move(item)), m_assembly(std::move(assembly))
{
    m_item->socket = m_assembly;
}

void UDPAssemblyWriteRequest::DoStart()
{
    m_result = m_item;
    const auto& members = m_assembly->Members();
    m_pending = members.size();
    for (const auto& member : members) {
        auto write = member->ReqWrite(m_item->remote, m_item->data, m_item->length);
        write->Start([self = shared_from_this()](const std::shared_ptr<IRequest>& request) {
            self->OnMemberWritten(static_cast<IUDPSocket::WriteRequest&>(*request));
        });
    }
}

void UDPAssemblyWriteRequest::OnMemberWritten(IUDPSocket::WriteRequest& write)
{
    if (write.GetStatus() == Status::Cancelled)
        m_aborted = true;
    else if (write.GetResult()->transferred < m_item->length)
        m_short = true;
    if (--m_pending != 0)
        return;
    if (m_short || (m_aborted && GetStatus() != Status::Cancelling))
        return Fail(MakeError(ErrorCode::RequestFailed));
    if (m_aborted)
        return CompleteCancel();
    m_item->transferred = m_item->length;
    Succeed();
}

void UDPSocketAssembly::Close()
{
    for (const auto& member : m_members)
        member->Close();
}

} // namespace zebbase
