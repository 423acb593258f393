// An enumerating meta request that owns the sockets its sub-requests read and write on. A pending read ends only when
// its socket is closed, so the request closes every owned socket whenever it cancels its sub-requests (on Cancel, on
// a chosen outcome, on a fail-fast), when it finishes, and when it is destroyed.
//
// Sockets are added before Start or inside an entry point, where GetMutex() guards the list.
#pragma once

#include "zebbase/log/assert.h"
#include "zebbase/net/socket.h"
#include "zebbase/req/meta-request.h"

#include <memory>
#include <utility>
#include <vector>

namespace zebbase {

template <class Base>
class NetworkMetaRequest : public MetaRequest<Base> {
public:
    using MetaRequest<Base>::MetaRequest;
    ~NetworkMetaRequest() override { CloseSockets(); }

    // The request owns the socket from now on; null is ignored.
    void AddSocket(const std::shared_ptr<ISocket>& socket)
    {
        ZEBBASE_ASSERT(IsInitialized(this->GetStatus()) || this->GetMutex().HasLock());
        ZEBBASE_ASSERT(!IsFinal(this->GetStatus()));
        if (socket)
            m_sockets.push_back(socket);
    }

protected:
    void AfterCancelAll() override { CloseSockets(); }
    void BeforeTerminate() override
    {
        const std::scoped_lock lock(this->GetMutex());
        CloseSockets();
    }

private:
    void CloseSockets()
    {
        for (const auto& socket : std::exchange(m_sockets, {}))
            socket->Close();
    }

    std::vector<std::shared_ptr<ISocket>> m_sockets;
};

} // namespace zebbase
