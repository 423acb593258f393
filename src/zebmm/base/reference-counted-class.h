// An intrusive reference count for records that several threads hold by plain pointer (the COM layer's thread records,
// queued events and timers). Any thread adds and releases references; the count is atomic, and the release that
// brings it to zero hands the object to the release policy.
#pragma once

#include "zebbase/base/non-copyable.h"

#include <atomic>
#include <cstdint>

namespace zebmm {

// The object deletes itself when its last reference goes.
struct SelfManagedRelease {
    template <typename Object>
    static void Release(Object* object)
    {
        delete object;
    }
};

// Records nothing about who holds the references.
struct NoReferenceOwnerLogging {
    static void OnAddRef(const void*, int32_t) {}
    static void OnRelease(const void*, int32_t) {}
};

// The count starts at 0: whoever creates the object takes the first reference.
template <typename ReleasePolicy = SelfManagedRelease, typename OwnerLogging = NoReferenceOwnerLogging>
class ReferenceCountedClass : zebbase::NonCopyable {
public:
    virtual ~ReferenceCountedClass() = default;

    // Both return the count that they leave.
    int32_t AddRef() const
    {
        const int32_t count = m_references.fetch_add(1, std::memory_order_relaxed) + 1;
        OwnerLogging::OnAddRef(this, count);
        return count;
    }
    int32_t Release() const
    {
        // What this thread wrote to the object happens before the deletion on whichever thread releases last.
        const int32_t count = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        OwnerLogging::OnRelease(this, count);
        if (count == 0)
            ReleasePolicy::Release(const_cast<ReferenceCountedClass*>(this));
        return count;
    }
    int32_t GetReferenceCount() const { return m_references.load(std::memory_order_relaxed); }

protected:
    ReferenceCountedClass() = default;

private:
    mutable std::atomic<int32_t> m_references{0};
};

} // namespace zebmm
