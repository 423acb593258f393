// Recursive mutexes of one class per guarded kind of object, each with a level in the lock hierarchy. Any thread may
// lock one. Every thread's chain of the typed mutexes it holds is kept in the process's lock map; the levels are
// recorded, not enforced. A mutex's own bookkeeping is touched only by the thread that holds it.
#pragma once

#include "zebbase/thread/recursive-mutex.h"

#include <cstdint>

namespace zebmm {

class TypedMutexBase {
public:
    TypedMutexBase() = default;
    TypedMutexBase(const TypedMutexBase&) = delete;
    TypedMutexBase& operator=(const TypedMutexBase&) = delete;
    virtual ~TypedMutexBase() = default;

    // Runs when the outermost hold is released, before the bookkeeping.
    virtual void OnFinalUnlock() {}
    virtual std::int32_t GetLevel() const { return kDefaultLevel; }

    static constexpr std::int32_t kDefaultLevel = -100;

    void lock();
    bool try_lock();
    void unlock();
    bool HasLock() const { return m_mutex.HasLock(); }

private:
    friend class ThreadLockMap;

    void Entered();

    zebbase::RecursiveMutex m_mutex;
    std::uint64_t m_nesting = 0;
    // The thread's innermost typed mutex when this one was entered: the next link of the chain.
    TypedMutexBase* m_previous = nullptr;
    // The lock map's node of the thread that last chained this mutex: its release, and the next lock by that thread,
    // need not look for it.
    std::int32_t m_node = -1;
    // Whether the outermost lock entered the chain; without a lock map, or with a full one, a mutex just locks.
    bool m_chained = false;
};

class IMutex : public TypedMutexBase {};

// The level of TypedMutex<Tag>. The owner of a tag with another level specialises it beside the tag.
template <class Tag>
struct MutexLevel {
    static constexpr std::int32_t value = TypedMutexBase::kDefaultLevel;
};

template <class Tag>
class TypedMutex : public IMutex {
public:
    std::int32_t GetLevel() const override { return MutexLevel<Tag>::value; }
};

// One per heap, whose level follows from the heap's parent.
template <class T>
class DynamicTypedMutex : public IMutex {
public:
    explicit DynamicTypedMutex(std::int32_t level) : m_level(level) {}
    std::int32_t GetLevel() const override { return m_level; }

private:
    std::int32_t m_level;
};

// The tag of the mutexes that guard reader and writer counts: the heap-stack manager's and the histograms'.
struct ReadWriteLock;
template <>
struct MutexLevel<ReadWriteLock> {
    static constexpr std::int32_t value = -200;
};

// Never locked: the root of the chain of every thread that the system's thread class starts.
class DummyMutex : public IMutex {
public:
    static DummyMutex* Create() { return new DummyMutex(); }
    std::int32_t GetLevel() const override { return 1000000000; }
};

} // namespace zebmm
