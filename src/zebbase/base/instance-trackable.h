// Counts the live objects of a class, for leak reports. Any thread constructs and destroys; the count is atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace zebbase {

// The policy that writes no log line for each object.
struct NoInstanceLogging {
    static void OnCreated(const void*) {}
    static void OnDestroyed(const void*) {}
};

// A base class: the count rises when an object's construction begins and falls when it is destroyed, or when the
// construction of the derived class throws, since the base is then destroyed too.
template <typename Class, typename Logging = NoInstanceLogging>
class InstanceTrackable {
public:
    InstanceTrackable()
    {
        s_live.fetch_add(1);
        Logging::OnCreated(this);
    }
    InstanceTrackable(const InstanceTrackable&) : InstanceTrackable() {}
    InstanceTrackable& operator=(const InstanceTrackable&) { return *this; }
    ~InstanceTrackable()
    {
        Logging::OnDestroyed(this);
        s_live.fetch_sub(1);
    }

    static int32_t GetLiveInstances() { return s_live.load(); }

private:
    static inline std::atomic<int32_t> s_live{0};
};

} // namespace zebbase
