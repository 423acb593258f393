#include "zebbase/req/tcp-requests.h"

#include "zebbase/req/error-category.h"

namespace zebbase {

namespace {

constexpr uint32_t OperationAborted = 995; // ERROR_OPERATION_ABORTED
constexpr uint32_t NotASocket = 10038;     // WSAENOTSOCK

// Under Wine a close ends reads with other codes than 995; whatever fails after Close was aborted by it, except an
// operation started after Close, which never reached the socket.
bool Aborted(const TCPConnection& connection, uint32_t ioResult)
{
    if (ioResult == OperationAborted)
        return true;
    return ioResult != 0 && ioResult != NotASocket && !connection.IsOpen();
}

std::error_code SystemError(uint32_t code)
{
    return {static_cast<int>(code), std::system_category()};
}

} // namespace

void TCPConnectRequest::DoStart()
{
    PrepareIo(shared_from_this());
    m_connection->Connect(*this);
}

void TCPConnectRequest::IoCallback(uint32_t ioResult, uint64_t)
{
    if (Aborted(*m_connection, ioResult) || (ioResult == 0 && GetStatus() == Status::Cancelling))
        return FinishCancelled();
    if (ioResult != 0)
        return Fail(SystemError(ioResult));
    if (!m_connection->CompleteConnect())
        return Fail(SystemError(NotASocket));
    m_result = m_connection;
    Succeed();
}

TCPWriteRequest::TCPWriteRequest(std::shared_ptr<TCPConnection> connection, std::shared_ptr<TCPData> chunk)
    : m_connection(std::move(connection))
{
    m_result = std::move(chunk);
}

void TCPWriteRequest::DoStart()
{
    PrepareIo(shared_from_this());
    m_connection->Send(*this, m_result->bytes, m_result->length);
}

void TCPWriteRequest::IoCallback(uint32_t ioResult, uint64_t bytesTransferred)
{
    m_result->transferred = bytesTransferred;
    if (Aborted(*m_connection, ioResult))
        return FinishCancelled();
    if (ioResult != 0)
        return Fail(SystemError(ioResult));
    if (bytesTransferred < m_result->length)
        return Fail(MakeError(ErrorCode::RequestFailed));
    Succeed();
}

void TCPDisconnectRequest::DoStart()
{
    PrepareIo(shared_from_this());
    m_connection->Disconnect(*this);
}

void TCPDisconnectRequest::IoCallback(uint32_t ioResult, uint64_t)
{
    if (Aborted(*m_connection, ioResult))
        return FinishCancelled();
    if (ioResult != 0)
        return Fail(SystemError(ioResult));
    m_result = m_connection;
    Succeed();
}

EntryState TCP::Complete(Socket& socket, uint32_t ioResult, uint64_t bytes, Item& item, std::error_code& error)
{
    item.transferred = 0;
    if (Aborted(socket, ioResult))
        return EntryState::Aborted;
    if (ioResult != 0) {
        error = SystemError(ioResult);
        return EntryState::Failed;
    }
    if (bytes == 0) {
        error = MakeError(ErrorCode::ClosedByPeer);
        return EntryState::Failed;
    }
    item.transferred = bytes;
    return EntryState::Received;
}

std::shared_ptr<TCP::WriteRequest> TCP::WriteChunk(Socket& socket, NarrowStream::Chunk* chunk, const EndPoint&)
{
    return std::make_shared<TCPWriteRequest>(socket.shared_from_this(), std::make_shared<TCPDataWithCharStream>(chunk));
}

} // namespace zebbase
