#include "zebbase/req/fast-sync-point.h"

#include "zebbase/log/assert.h"

namespace zebbase {

void FastSyncPoint::Wait()
{
    const auto oldStatus = m_state.load();
    if (oldStatus == Signalled)
        return;
    ZEBBASE_ASSERT(oldStatus != Waiting);
    m_event = std::make_unique<Event>();
    auto expected = static_cast<uint32_t>(Idle);
    if (m_state.compare_exchange_strong(expected, Waiting))
        m_event->Wait();
}

void FastSyncPoint::Signal()
{
    const auto oldStatus = m_state.exchange(Signalled);
    ZEBBASE_ASSERT(oldStatus != Signalled);
    if (oldStatus == Waiting)
        m_event->Set();
}

} // namespace zebbase
