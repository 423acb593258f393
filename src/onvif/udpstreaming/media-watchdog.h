// Tells a UDP receiver that its media have stopped: once PLAY was answered, 3 s without a datagram from the source.
// It looks once a second on a pool timer, and counts the seconds in which nothing arrived, so that a datagram costs
// an atomic increment and no clock reading. Receivers call it under their own lock; its lock guards the counts and
// the timer, and the stop is reported after that lock is released, at most once.
#pragma once

#include "zebbase/req/delay-request.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/time/time.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ONVIF {

class MediaWatchdog : public std::enable_shared_from_this<MediaWatchdog> {
public:
    static constexpr std::int64_t PeriodMs = 1000;
    static constexpr std::int64_t MediaTimeoutMs = 3000;

    // onStopped runs on a pool thread; Cancel keeps it from starting.
    void Start(std::function<void()> onStopped);
    // PLAY was answered: from now on the time without data counts.
    void MediaStarted();
    void DataArrived();
    void Cancel();

private:
    void Arm();
    void OnTimer(const std::shared_ptr<zebbase::IRequest>& delay);

    zebbase::Mutex m_mutex;
    std::function<void()> m_onStopped;
    bool m_cancelled = false;
    bool m_mediaStarted = false;
    std::atomic<std::uint64_t> m_arrivals{0}; // batches of datagrams, and the answer to PLAY
    std::uint64_t m_arrivalsSeen = 0;         // at the last look
    std::int64_t m_quietMs = 0;               // looks since then without an arrival, in milliseconds
    std::shared_ptr<zebbase::DelayRequest> m_timer;
};

} // namespace ONVIF
