// One UDP socket for each local interface address, offered as one IUDPSocket: a datagram written to it leaves through
// every member, so it reaches each link once. The members are fixed when it is set up.
//
// Any thread calls it; it takes no lock of its own, and each member locks its own socket.
#pragma once

#include "zebbase/net/udp-socket.h"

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
    void Close() override;

    const std::vector<std::shared_ptr<UDPSocket>>& Members() const { return m_members; }

private:
    std::vector<std::shared_ptr<UDPSocket>> m_members;
    const EndPoint m_localEndPoint;
    const UDPSocketOptions m_options;
};

} // namespace zebbase
