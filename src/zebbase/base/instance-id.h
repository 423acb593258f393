// Gives every object of a class a number of its own, for log records and connection ids. Any thread constructs.
#pragma once

#include <atomic>
#include <cstdint>

namespace zebbase {

// Each object of Class gets the value of a per-class counter, which starts at 0, before that counter's increment.
template <typename Class>
class InstanceID {
public:
    InstanceID() : m_instanceId(static_cast<int64_t>(s_next.fetch_add(1))) {}
    InstanceID(const InstanceID&) : InstanceID() {}
    InstanceID& operator=(const InstanceID&) { return *this; }

    int64_t GetInstanceID() const { return m_instanceId; }

private:
    static inline std::atomic<uint32_t> s_next{0};
    const int64_t m_instanceId;
};

} // namespace zebbase
