// A log record as it travels from the thread that logs to the sinks. The record owns its text chain until the
// dispatcher frees it after delivery; a sink must not keep the record or its text.
#pragma once

#include "zebbase/text/char-stream.h"
#include "zebbase/time/time.h"

#include <cstdint>
#include <string>

namespace zebbase {

class Event;
class LoggerInfo;

struct LogEntry {
    LoggerInfo* info = nullptr; // null in a flush marker
    uint64_t instance = 0;      // the logging object's instance number, 0 outside objects
    uint32_t line = 0;
    int32_t level = 0;
    Time time;
    CharChunk<char>* text = nullptr; // the message, chunk by chunk; null in a flush marker
    uint32_t thread = 0;             // the system's id of the thread that logged
    Event* done = nullptr;           // set by the dispatcher in place of delivering a flush marker

    // The message as one text.
    std::string Text() const
    {
        std::string message;
        for (const CharChunk<char>* chunk = text; chunk; chunk = chunk->next)
            message.append(chunk->text, chunk->used);
        return message;
    }
};

// A sink of log records. Records reach it one at a time; it may log records of level 3 or 4 from inside Log.
class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void Log(const LogEntry& entry) = 0;
};

} // namespace zebbase
