// The logging statements. Each has its own static scope; a statement below its scope's level costs one comparison and
// evaluates nothing of its message. Any thread logs; logging never fails towards the caller.
//
//     ZEBBASE_LOG(2, "Connected to " << url << " in " << milliseconds << " ms");
//     ZEBBASE_LOG_FOR(GetInstanceID(), 0, "Sent " << size << " bytes");
//     ZEBBASE_LOG_IF(1, (spent = Elapsed()) > limit, "Took " << spent << " ms"); // the condition too only when passed
#pragma once

#include "zebbase/base/heap-stack-manager.h"
#include "zebbase/log/logger-info.h"
#include "zebbase/text/char-stream.h"

#include <cstdint>
#include <optional>

namespace zebbase {

// One statement that passed its level: it holds the dispatcher's in-flight count while it builds its message in the
// default heap and hands it over. Whatever happens, the count is lowered and unsent text freed.
class LogStatement {
public:
    LogStatement(LoggerInfo& scope, int32_t level);
    ~LogStatement();
    LogStatement(const LogStatement&) = delete;
    LogStatement& operator=(const LogStatement&) = delete;

    // False when no dispatcher is installed: nothing is then written.
    bool Active() const { return m_active; }
    CharStream<char>& Stream() { return *m_stream; }
    void Hand(uint64_t instance, uint32_t line);

private:
    LoggerInfo& m_scope;
    const int32_t m_level;
    bool m_active = false;
    std::optional<DefaultHeapScope> m_heap;
    std::optional<CharStream<char>> m_stream;
};

} // namespace zebbase

#define ZEBBASE_LOG_FOR_IF(instance, statementLevel, condition, ...)                                                   \
    do {                                                                                                               \
        static constexpr const char* zebbaseFunction = __PRETTY_FUNCTION__;                                            \
        struct ZebbaseLogInfo {                                                                                        \
            static const char* File() { return __FILE__; }                                                             \
            static const char* Function() { return zebbaseFunction; }                                                  \
        };                                                                                                             \
        using ZebbaseScope = ::zebbase::ClassLoggerInfo<ZebbaseLogInfo, __LINE__>;                                     \
        if (!ZebbaseScope::s_scope.Passes(statementLevel) || !(condition))                                             \
            break;                                                                                                     \
        try {                                                                                                          \
            ::zebbase::LogStatement zebbaseStatement(ZebbaseScope::s_scope, statementLevel);                           \
            if (zebbaseStatement.Active()) {                                                                           \
                zebbaseStatement.Stream() << __VA_ARGS__;                                                              \
                zebbaseStatement.Hand(instance, __LINE__);                                                             \
            }                                                                                                          \
        } catch (...) {                                                                                                \
        }                                                                                                              \
    } while (false)

#define ZEBBASE_LOG_FOR(instance, statementLevel, ...) ZEBBASE_LOG_FOR_IF(instance, statementLevel, true, __VA_ARGS__)
#define ZEBBASE_LOG(statementLevel, ...) ZEBBASE_LOG_FOR_IF(0, statementLevel, true, __VA_ARGS__)
#define ZEBBASE_LOG_IF(statementLevel, condition, ...) ZEBBASE_LOG_FOR_IF(0, statementLevel, condition, __VA_ARGS__)
