/*
 * Prepares the OVERLAPPED record for each operation and finds the callback object again from its
 * address.
 */
#include "zebbase/req/async-io-callback.h"

#include <cstring>

namespace zebbase {

void AsyncIOCallback::PrepareIo(std::shared_ptr<AsyncIOCallback> self)
{
    std::memset(m_record.overlapped, 0, sizeof m_record.overlapped);
    m_record.target = this;
    m_owner = std::move(self);
}

void AsyncIOCallback::PrepareRawIo()
{
    std::memset(m_record.overlapped, 0, sizeof m_record.overlapped);
    m_record.target = this;
}

AsyncIOCallback* AsyncIOCallback::FromOverlapped(void* overlapped)
{
    // Valid because overlapped is Record's first member, so both share one address.
    return reinterpret_cast<Record*>(overlapped)->target;
}

} // namespace zebbase
