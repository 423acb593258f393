// One UDP socket for each local interface address, offered as one IUDPSocket: a datagram written to it leaves through
// every member, so it reaches each link once. The members are fixed when it is set up.
//
// Any thread calls it; it takes no lock of its own, and each member locks its own socket.
#pragma once

#include "zebbase/net/udp-socket.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace zebbase {

class UDPSocketAssembly : public IUDPSocket, public std::enable_shared_from_this<UDPSocketAssembly> {
public:
    UDPSocketAssembly(const EndPoint& local, const UDPSocketOptions& options);

    // A member on each interface address of the family, with the local port. False, with every member made so far
    // closed, when one fails its set-up or there is no address.
    bool Setup();

    // The any-address and port given at creation.
    EndPoint GetLocalEndPoint() const override { return m_localEndPoint; }
    // Succeeds only when every member sent the whole datagram; otherwise it fails with "zebbase" code 3 once every
    // member write has ended, and the members that could still sent it.
    std::shared_ptr<WriteRequest> ReqWrite(const EndPoint& destination, const void* bytes, std::uint64_t size) override;
    std::shared_ptr<IRequestWithReturnValue<void>> ReqWrite(const EndPoint& destination,
                                                            NarrowStream&& stream) override;
    // Reads from every member at once, with count buffers for each; an item tells by its local end point on which
    // interface it came.
    std::shared_ptr<ReadRequest> ReqRead(std::uint64_t count, std::uint64_t size, std::uint64_t unused) override;
    // Closes every member.
    void Close() override;

    const std::vector<std::shared_ptr<UDPSocket>>& Members() const { return m_members; }

private:
    std::vector<std::shared_ptr<UDPSocket>> m_members;
    const EndPoint m_localEndPoint;
    const UDPSocketOptions m_options;
};

// Sends one datagram through every member and ends when the last member write has ended: Succeeded when each sent
// all of it, Cancelled when it was cancelled and a member write was aborted, else Failed with "zebbase" code 3.
class UDPAssemblyWriteRequest final
    : public Request<std::shared_ptr<UDPData>, UDPAssemblyWriteRequest, IUDPSocket::WriteRequest> {
public:
    UDPAssemblyWriteRequest(std::shared_ptr<UDPSocketAssembly> assembly, std::shared_ptr<UDPData> item);

private:
    void DoStart() override;
    void OnMemberWritten(IUDPSocket::WriteRequest& write);

    std::shared_ptr<UDPData> m_item;
    std::shared_ptr<UDPSocketAssembly> m_assembly;
    std::atomic<std::size_t> m_pending{0};
    std::atomic<bool> m_short{false};
    std::atomic<bool> m_aborted{false};
};

} // namespace zebbase
