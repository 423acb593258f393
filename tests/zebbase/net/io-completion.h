// A target for the sockets' start functions that records each completion, so that tests can drive a socket without
// its requests. Completions arrive on pool threads; the test thread waits for them.
#pragma once

#include "zebbase/req/async-io-callback.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace test {

class IoCompletion : public zebbase::AsyncIOCallback, public std::enable_shared_from_this<IoCompletion> {
public:
    struct Result {
        std::uint32_t ioResult;
        std::uint64_t bytes;
        bool onStartingThread;
    };

    static std::shared_ptr<IoCompletion> Make() { return std::make_shared<IoCompletion>(); }

    // Prepares the record for the next start on the calling thread.
    IoCompletion& Prepare()
    {
        m_starter = std::this_thread::get_id();
        PrepareIo(shared_from_this());
        return *this;
    }

    void IoCallback(std::uint32_t ioResult, std::uint64_t bytes) override
    {
        const std::scoped_lock lock(m_mutex);
        m_results.push_back({ioResult, bytes, std::this_thread::get_id() == m_starter});
        m_changed.notify_all();
    }

    // The next completion, or nothing when none came within the time.
    std::optional<Result> Wait(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [&] { return m_results.size() > m_taken; }))
            return std::nullopt;
        return m_results[m_taken++];
    }

    std::size_t Count()
    {
        const std::scoped_lock lock(m_mutex);
        return m_results.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Result> m_results;
    std::size_t m_taken = 0;
    std::thread::id m_starter;
};

} // namespace test
