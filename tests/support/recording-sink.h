// A log sink for tests that keeps what reaches it, and can be slow or throw on command. Any thread delivers to it.
#pragma once

#include "zebbase/log/log-dispatcher.h"
#include "zebbase/log/logger-info.h"
#include "zebbase/platform/thread.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zebbase::test {

// One delivered entry, held in strings of its own so that a test can check it after the Log call
// has returned.
struct Received {
    std::string text;
    int32_t level;
    uint32_t loggedOn;    // the thread in the record
    uint32_t deliveredOn; // the thread that called the sink
    std::string file;
    std::string type;
    uint32_t line;
    uint64_t instance;
};

class Recording {
public:
    // Gives a copy made under the lock, so a test can walk it while other threads go on adding.
    std::vector<Received> Records() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_records;
    }
    size_t Count() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_records.size();
    }
    void Add(Received record)
    {
        const std::scoped_lock lock(m_mutex);
        m_records.push_back(std::move(record));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Received> m_records;
};

// Shares ownership of the recording, because the dispatcher owns the sink and the test still reads
// the records when the sink is gone.
class RecordingSink : public ILogger {
public:
    explicit RecordingSink(std::shared_ptr<Recording> recording, std::chrono::microseconds delay = {},
                           bool throws = false)
        : m_recording(std::move(recording)), m_delay(delay), m_throws(throws)
    {}

    void Log(const LogEntry& entry) override
    {
        // The delay passes before Add takes the recording's lock, so a slow sink does not hold up
        // Records or Count.
        if (m_delay.count() > 0)
            std::this_thread::sleep_for(m_delay);
        // Comes before Add, so a throwing sink records nothing.
        if (m_throws)
            throw std::runtime_error("the sink failed");
        // A std::string cannot be built from a null pointer, so an entry without info, or whose
        // info has no file name, is recorded with an empty file.
        const char* file = entry.info ? entry.info->GetFileName() : "";
        m_recording->Add({entry.Text(), entry.level, entry.thread, platform::CurrentThreadId(), file ? file : "",
                          entry.info ? entry.info->GetTypeName() : "", entry.line, entry.instance});
    }

private:
    std::shared_ptr<Recording> m_recording;
    std::chrono::microseconds m_delay;
    bool m_throws;
};

// Installs the dispatcher with a recording sink for the life of a test.
class InstalledDispatcher {
public:
    explicit InstalledDispatcher(std::chrono::microseconds delay = {})
    {
        // The reference comes before the first use of the instance, and the destructor gives it
        // back.
        LogDispatcher::AddInstanceRef();
        LogDispatcher::GetInstance()->AddLogger(std::make_unique<RecordingSink>(recording, delay));
    }
    ~InstalledDispatcher() { LogDispatcher::ReleaseInstanceRef(); }
    // A copy would release the one reference twice.
    InstalledDispatcher(const InstalledDispatcher&) = delete;
    InstalledDispatcher& operator=(const InstalledDispatcher&) = delete;

    LogDispatcher& operator*() { return *LogDispatcher::GetInstance(); }
    LogDispatcher* operator->() { return LogDispatcher::GetInstance(); }

    // Its initializer runs before the constructor's body, which hands it to the sink.
    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
};

} // namespace zebbase::test
