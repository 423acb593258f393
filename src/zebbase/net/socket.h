// What every socket of the system shares: closing it ends every operation pending on it, each of which still completes
// once. Any thread may close a socket; a second Close does nothing.
#pragma once

namespace zebbase {

class ISocket {
public:
    virtual ~ISocket() = default;
    virtual void Close() = 0;
};

} // namespace zebbase
