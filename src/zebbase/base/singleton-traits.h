// A process singleton that lives in static storage while someone holds a reference on it. Any thread may take and drop
// references; the first reference constructs the object, the last destroys it, and a mutex serialises those two steps.
// Users test IsInstalled before they call GetInstance.
#pragma once

#include "zebbase/thread/mutex.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

namespace zebbase {

template <typename T>
class SingletonTraits {
public:
    static bool IsInstalled() { return s_count.load() > 0; }
    static T* GetInstance() { return s_instance.load(); }
    static std::atomic<int32_t>* InstanceRefCount() { return &s_count; }

    // Impl is T or a class derived from it, for singletons that are known by their interface.
    template <typename Impl = T>
    static void AddInstanceRef()
    {
        const std::scoped_lock lock(s_mutex);
        if (s_count.load() < 1) {
            alignas(Impl) static unsigned char storage[sizeof(Impl)];
            s_instance.store(new (storage) Impl());
        }
        s_count.fetch_add(1);
    }

    static void ReleaseInstanceRef()
    {
        const std::scoped_lock lock(s_mutex);
        if (s_count.load() < 1)
            return;
        if (s_count.fetch_sub(1) > 1)
            return;
        T* instance = s_instance.load();
        instance->~T();
        s_instance.store(nullptr);
    }

private:
    static inline std::atomic<int32_t> s_count{0};
    static inline std::atomic<T*> s_instance{nullptr};
    static inline Mutex s_mutex;
};

} // namespace zebbase
