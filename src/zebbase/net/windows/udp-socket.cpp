/*
 * Windows UDP sockets on overlapped Winsock calls whose completions arrive through the thread
 * pool. Setup creates, configures and binds the socket, joins its groups and ties it to a pool I/O
 * object; any failed step closes it again. Requests then start operations through ReadFrom and
 * WriteTo, a write request gets its result in IoCallback, and CompleteRead turns a finished
 * receive into an outcome. The socket and I/O handles are shared state under m_lock: starting an
 * operation holds it shared, storing a handle holds it exclusively.
 */
#include "zebbase/net/udp-socket.h"

#include "zebbase/log/log-statement.h"
#include "zebbase/net/udp-requests.h"
#include "zebbase/net/windows/socket-handle.h"
#include "zebbase/req/windows/pool-environment.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace zebbase {

namespace {

constexpr std::uint32_t Aborted = ERROR_OPERATION_ABORTED;
// A cut datagram has two codes: the completion carries this one, while the WSARecvFrom call itself
// reports WSAEMSGSIZE. CompleteRead tests the first and ReadFrom the second.
constexpr std::uint32_t MoreData = ERROR_MORE_DATA;
// Under Wine a socket with the system's small receive buffer lost most of a burst of datagrams.
constexpr int ReceiveBufferSize = 4 * 1024 * 1024;
// Options of IPPROTO_IP and IPPROTO_IPV6 that share their numbers.
constexpr int UnicastHops = 4;    // IP_TTL, IPV6_UNICAST_HOPS
constexpr int MulticastIf = 9;    // IP_MULTICAST_IF, IPV6_MULTICAST_IF
constexpr int MulticastHops = 10; // IP_MULTICAST_TTL, IPV6_MULTICAST_HOPS
constexpr int MulticastLoop = 11; // IP_MULTICAST_LOOP, IPV6_MULTICAST_LOOP
constexpr int AddMembership = 12; // IP_ADD_MEMBERSHIP, IPV6_ADD_MEMBERSHIP

// Builds address:port(error) for the log. A bind to port 7000 that fails with WSAEADDRINUSE gives
// a text ending in ":7000(10048)".
std::string Where(const EndPoint& endPoint, int error)
{
    return endPoint.GetAddress().ToStringA() + ":" + std::to_string(endPoint.GetPort()) + "(" + std::to_string(error) +
           ")";
}

} // namespace

// Opens nothing yet: Setup needs shared_from_this, which works only once a shared_ptr owns the
// object.
UDPSocket::UDPSocket(const EndPoint& local, const UDPSocketOptions& options)
    : m_socket(INVALID_SOCKET), m_localEndPoint(local), m_options(options)
{}

UDPSocket::~UDPSocket()
{
    Close();
}

// The hop limits, then for a multicast socket its loopback, address reuse and interface. Multicast probes also leave
// sockets without groups (discovery sends them from one), so every socket gets the multicast hop limit too, and one
// made for an interface sends its multicast through that interface rather than along the group's route.
bool UDPSocket::Configure(std::uintptr_t handle)
{
    const auto socket = static_cast<SOCKET>(handle);
    const auto& address = m_localEndPoint.GetAddress();
    const bool ipv6 = address.GetAddressType() == AddressType::IPv6;
    const int level = ipv6 ? IPPROTO_IPV6 : IPPROTO_IP;
    const int ttl = static_cast<int>(m_options.ttl);
    // The two families name an interface differently under the same option number: IPv6 by its
    // index, which the scope id supplies, and IPv4 by one of its addresses.
    const auto setInterface = [&] {
        if (ipv6)
            return SetIntOption(socket, level, MulticastIf, static_cast<int>(address.ScopeId()));
        int interface = 0;
        std::memcpy(&interface, address.Bytes().data(), 4);
        return SetIntOption(socket, level, MulticastIf, interface);
    };
    if (m_options.multicastGroups.empty()) {
        if (!SetIntOption(socket, level, UnicastHops, ttl) || !SetIntOption(socket, level, MulticastHops, ttl))
            return false;
        // The wildcard address names no interface, so even a perInterface socket bound to it keeps
        // the system's choice.
        return !m_options.perInterface || address == IPAddress::Any(address.GetAddressType()) || setInterface();
    }
    if (!SetIntOption(socket, level, MulticastHops, ttl) ||
        !SetIntOption(socket, level, MulticastLoop, m_options.noLoopback ? 0 : 1) ||
        !SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1))
        return false;
    return setInterface();
}

// Call it on an object that a shared_ptr already owns. Each lock scope here ends before the next
// step, because JoinMulticastGroup takes m_lock itself and would deadlock against an exclusive
// hold.
bool UDPSocket::Setup()
{
    const bool ipv6 = m_localEndPoint.GetAddress().GetAddressType() == AddressType::IPv6;
    const DWORD flags = m_options.multicastGroups.empty()
                            ? WSA_FLAG_OVERLAPPED
                            : WSA_FLAG_OVERLAPPED | WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF;
    const SOCKET socket = WSASocketW(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, flags);
    if (socket == INVALID_SOCKET)
        return false;
    {
        const std::unique_lock lock(m_lock);
        // Stored before the socket is configured, since JoinMulticastGroup reads m_socket and
        // Close needs it to release the handle on each failure path below.
        m_socket = socket;
    }
    if (!SetIntOption(socket, SOL_SOCKET, SO_RCVBUF, ReceiveBufferSize) ||
        !SetIntOption(socket, SOL_SOCKET, SO_SNDBUF, 0)) {
        Close();
        return false;
    }
    // Has to come before bind, because SO_REUSEADDR affects only a bind that follows it.
    if (!Configure(socket)) {
        // Read at once: the logging and Close that follow may make system calls that replace the
        // thread's last error.
        const int error = WSAGetLastError();
        ZEBBASE_LOG(2, "Could not configure options for socket bound to " << Where(m_localEndPoint, error));
        Close();
        return false;
    }
    const auto local = m_localEndPoint.ToAddr();
    if (bind(socket, reinterpret_cast<const sockaddr*>(local.bytes.data()), local.length) != 0) {
        const int error = WSAGetLastError();
        ZEBBASE_LOG(0, "Could not bind to " << Where(m_localEndPoint, error));
        Close();
        return false;
    }
    // One group that cannot be joined fails the whole setup; the socket is not kept with only part
    // of its groups.
    for (const auto& group : m_options.multicastGroups) {
        if (const int error = JoinMulticastGroup(group)) {
            ZEBBASE_LOG(2, "Could not configure multicast group " << group.ToStringA() << " for socket bound to "
                                                                  << Where(m_localEndPoint, error));
            Close();
            return false;
        }
    }
    const auto io = pool::CreateIo(socket);
    {
        const std::unique_lock lock(m_lock);
        // Stored even when null, and before the check, so that a failed registration lets Close
        // release the I/O object along with the socket.
        m_io = io;
    }
    if (!io || !ThreadPool::Register(shared_from_this())) {
        Close();
        return false;
    }
    return true;
}

// Returns 0 or a Winsock error code. The group must be of the local address's family, as that
// address also selects the interface: IPv4 passes the address itself, IPv6 its scope id. An IPv6
// group on an IPv4 socket gives WSAEINVAL without a system call.
int UDPSocket::JoinMulticastGroup(const IPAddress& group)
{
    const auto& local = m_localEndPoint.GetAddress();
    if (group.GetAddressType() != local.GetAddressType())
        return WSAEINVAL;
    const std::shared_lock lock(m_lock);
    int result;
    if (group.IsIPv4()) {
        ip_mreq request{};
        std::memcpy(&request.imr_multiaddr, group.Bytes().data(), 4);
        std::memcpy(&request.imr_interface, local.Bytes().data(), 4);
        result =
            setsockopt(m_socket, IPPROTO_IP, AddMembership, reinterpret_cast<const char*>(&request), sizeof request);
    } else {
        ipv6_mreq request{};
        std::memcpy(&request.ipv6mr_multiaddr, group.Bytes().data(), 16);
        request.ipv6mr_interface = local.ScopeId();
        result =
            setsockopt(m_socket, IPPROTO_IPV6, AddMembership, reinterpret_cast<const char*>(&request), sizeof request);
    }
    return result == 0 ? 0 : WSAGetLastError();
}

// The bytes are not copied here: the item points at the caller's memory, which must stay valid and
// unchanged until the write completes. The const_cast only fits the item's pointer type; WriteTo
// hands the bytes to WSASendTo, which reads them.
std::shared_ptr<IUDPSocket::WriteRequest> UDPSocket::ReqWrite(const EndPoint& destination, const void* bytes,
                                                              std::uint64_t size)
{
    auto item = std::make_shared<UDPData>();
    item->data = static_cast<std::uint8_t*>(const_cast<void*>(bytes));
    item->length = size;
    item->remote = destination;
    return std::make_shared<UDPWriteRequest>(shared_from_this(), std::move(item));
}

void UDPSocket::Close()
{
    // Passes a plain this, because the destructor also comes here, when shared_from_this would
    // throw.
    CloseTaken(m_lock, m_socket, m_io, this);
}

// Winsock fills the data buffer, sender.bytes and sender.length after this call may have returned,
// so the item must live until the completion. The byte count arrives with the completion as well,
// which is why the call asks for none.
void UDPSocket::ReadFrom(AsyncIOCallback& target, UDPData& item)
{
    auto& sender = item.sender;
    void* const bytes = item.data;
    const auto capacity = item.length;
    sender.bytes = {};
    // An in-out value: the room for the address going in, the length of the sender's address
    // coming out, such as 16 for IPv4.
    sender.length = static_cast<int>(sender.bytes.size());
    const std::shared_lock lock(m_lock);
    const SOCKET socket = m_socket;
    pool::StartIo(static_cast<pool::Io*>(m_io), target, [&] {
        WSABUF buffer{BufferLength(capacity), static_cast<char*>(bytes)};
        DWORD flags = 0;
        const int result =
            WSARecvFrom(socket, &buffer, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(sender.bytes.data()),
                        &sender.length, static_cast<OVERLAPPED*>(target.Overlapped()), nullptr);
        const int error = result == 0 ? 0 : WSAGetLastError();
        // A datagram too large for the buffer that was waiting already fails the call at once, but that is a warning
        // of the system's: the read has completed, cut, and its completion still comes through the pool, with
        // ERROR_MORE_DATA. Reporting it here as well would end the read twice.
        return error == WSAEMSGSIZE ? WSA_IO_PENDING : error;
    });
}

// With SO_SNDBUF at 0 Winsock sends from the caller's memory instead of a buffered copy, so the
// bytes must last until the completion.
void UDPSocket::WriteTo(AsyncIOCallback& target, const void* bytes, std::uint64_t size, const SocketAddress& to)
{
    // UDPWriteRequest::DoStart fills the address only for a valid endpoint; one without a length
    // is turned into a WSAEINVAL failure here and never reaches WSASendTo.
    if (to.length == 0)
        return pool::PostIoFailure(target, WSAEINVAL);
    const std::shared_lock lock(m_lock);
    const SOCKET socket = m_socket;
    pool::StartIo(static_cast<pool::Io*>(m_io), target, [&] {
        WSABUF buffer{BufferLength(size), static_cast<char*>(const_cast<void*>(bytes))};
        const int result = WSASendTo(socket, &buffer, 1, nullptr, 0, reinterpret_cast<const sockaddr*>(to.bytes.data()),
                                     to.length, static_cast<OVERLAPPED*>(target.Overlapped()), nullptr);
        return result == 0 ? 0 : WSAGetLastError();
    });
}

UDPSocket::ReadOutcome UDPSocket::CompleteRead(std::uint32_t ioResult, std::uint64_t bytes, UDPData& item) const
{
    const auto& sender = item.sender;
    sockaddr_storage address{};
    // Limits the length to what both the copy and the parser can hold. A length of 0 means that no
    // sender was recorded and yields a default endpoint.
    const auto length = std::clamp(sender.length, 0, static_cast<int>(sizeof address));
    std::memcpy(&address, sender.bytes.data(), static_cast<std::size_t>(length));
    item.remote = length ? EndPointFromSockAddr(address, length) : EndPoint();
    item.truncated = ioResult == MoreData;
    // Once the socket is closed, any error except ERROR_MORE_DATA counts as an abort. On an open
    // socket an error such as WSAECONNRESET, which an earlier send can cause, still comes back as
    // Received. IsOpen takes the lock, so it is asked last.
    if (ioResult == Aborted || ioResult == WSAENOTSOCK || (ioResult != 0 && ioResult != MoreData && !IsOpen())) {
        item.transferred = 0;
        return ReadOutcome::Aborted;
    }
    // Never reports more than the buffer holds: 2000 bytes against an item of 1500 give 1500.
    item.transferred = std::min(bytes, item.length);
    return ReadOutcome::Received;
}

bool UDPSocket::IsOpen() const
{
    const std::shared_lock lock(m_lock);
    return m_socket != INVALID_SOCKET;
}

std::shared_ptr<IRequestWithReturnValue<void>> UDPSocket::ReqWrite(const EndPoint& destination, NarrowStream&& stream)
{
    return std::make_shared<CharStreamWriteRequest<UDP>>(shared_from_this(), std::move(stream), destination);
}

std::shared_ptr<IUDPSocket::ReadRequest> UDPSocket::ReqRead(std::uint64_t count, std::uint64_t size, std::uint64_t)
{
    return std::make_shared<BufferRequest<UDP>>(shared_from_this(), count, size);
}

void UDPSocket::ReadStarted()
{
    ++m_outstandingReads;
}

// Pairs with ReadStarted. With two reads outstanding the first end leaves 1 and returns; the
// second reaches 0 and runs the idle callback, unless the socket has been closed.
void UDPSocket::ReadEnded()
{
    if (--m_outstandingReads != 0 || !m_options.idleCallback)
        return;
    {
        const std::shared_lock lock(m_lock);
        if (m_socket == INVALID_SOCKET)
            return;
    }
    // Runs after the lock is released, so the callback may call methods that take it, Close
    // included.
    m_options.idleCallback(shared_from_this());
}

std::shared_ptr<UDP::WriteRequest> UDP::WriteChunk(Socket& socket, NarrowStream::Chunk* chunk,
                                                   const EndPoint& destination)
{
    auto item = std::make_shared<UDPDataWithCharStream>(chunk);
    item->remote = destination;
    return std::make_shared<UDPWriteRequest>(socket.shared_from_this(), std::move(item));
}

UDPWriteRequest::UDPWriteRequest(std::shared_ptr<UDPSocket> socket, std::shared_ptr<UDPData> item)
    : m_item(std::move(item)), m_socket(std::move(socket))
{
    // Uses the member, since the parameter of the same role has been moved from.
    m_item->socket = m_socket;
}

void UDPWriteRequest::DoStart()
{
    if (m_item->remote.IsValid())
        m_destination = m_item->remote.ToAddr();
    // Must precede WriteTo: the completion may run on a pool thread before WriteTo returns, and by
    // then the record and the owner reference have to be in place.
    PrepareIo(shared_from_this());
    m_socket->WriteTo(*this, m_item->data, m_item->length, m_destination);
}

// Only an abort cancels the request. Any other error still succeeds with transferred set to 0, so
// callers must look at the count and not just at the request's success.
void UDPWriteRequest::IoCallback(std::uint32_t ioResult, std::uint64_t bytesTransferred)
{
    m_item->transferred = ioResult == 0 ? bytesTransferred : 0;
    m_result = m_item;
    if (ioResult == Aborted)
        FinishCancelled();
    else
        Succeed();
}

} // namespace zebbase
