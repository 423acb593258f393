// Log scopes: each logging statement owns a static one that names its file and function and holds the level from
// which its records are written; failed assertions get a dynamic one. Static scopes are linked into one list during
// static initialisation, which the log filter walks and whose levels it may change at any time from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace zebbase {

// Levels from 0 to 4; a lower level is more verbose. Records of levels 3 and 4 are delivered on the thread that logs.
constexpr int32_t DefaultLogLevel = 2;

class LoggerInfo {
public:
    explicit LoggerInfo(int32_t initialLevel) : level(initialLevel) {}
    LoggerInfo(const LoggerInfo&) = delete;
    LoggerInfo& operator=(const LoggerInfo&) = delete;
    virtual ~LoggerInfo() = default;

    // Zero-terminated texts that live as long as the scope.
    virtual const char* GetFileName() const = 0;
    virtual std::string GetTypeName() const = 0;
    virtual const char* GetFunctionName() const = 0;
    // False for scopes that the dispatcher deletes after delivering their record.
    virtual bool IsStatic() const = 0;

    // A statement of level L is written when L is at least this threshold.
    std::atomic<int32_t> level;

    static void RegisterStatic(LoggerInfo* scope);
    static LoggerInfo* FirstStatic() { return s_head; }
    LoggerInfo* NextStatic() const { return m_next; }

private:
    LoggerInfo* m_next = nullptr;
    static inline constinit LoggerInfo* s_head = nullptr;
    static inline constinit LoggerInfo* s_tail = nullptr;
};

// The enclosing class of a qualified function name, as the compiler writes it: "void a::B::F(int)" gives "a::B".
std::string TypeNameOf(std::string_view function);

// The scope of one statement. LogInfo is a type declared locally at the statement, with the statement's file and
// enclosing function, so each statement has its own class and its scope is registered before any code runs.
template <typename LogInfo, int Index, int32_t Level = DefaultLogLevel>
class ClassLoggerInfo final : public LoggerInfo {
public:
    ClassLoggerInfo() : LoggerInfo(Level) { RegisterStatic(this); }

    const char* GetFileName() const override { return LogInfo::File(); }
    std::string GetTypeName() const override { return TypeNameOf(LogInfo::Function()); }
    const char* GetFunctionName() const override { return LogInfo::Function(); }
    bool IsStatic() const override { return true; }

    bool Passes(int32_t statementLevel) const { return statementLevel >= level.load(std::memory_order_relaxed); }

    static ClassLoggerInfo s_scope;
};

template <typename LogInfo, int Index, int32_t Level>
ClassLoggerInfo<LogInfo, Index, Level> ClassLoggerInfo<LogInfo, Index, Level>::s_scope;

// The scope of a failed assertion's record, which the dispatcher deletes after delivery.
class DynamicLoggerInfo final : public LoggerInfo {
public:
    DynamicLoggerInfo(int32_t initialLevel, std::string fileName, std::string typeName, std::string functionName)
        : LoggerInfo(initialLevel),
          m_fileName(std::move(fileName)),
          m_typeName(std::move(typeName)),
          m_functionName(std::move(functionName))
    {}

    const char* GetFileName() const override { return m_fileName.c_str(); }
    std::string GetTypeName() const override { return m_typeName; }
    const char* GetFunctionName() const override { return m_functionName.c_str(); }
    bool IsStatic() const override { return false; }

private:
    std::string m_fileName;
    std::string m_typeName;
    std::string m_functionName;
};

} // namespace zebbase
