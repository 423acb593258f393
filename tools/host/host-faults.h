// A plan of host calls that misbehave: the call with a given number, counted over every buffer, reader, writer and
// the core that share the plan, fails or does only half its work. Any thread; the count is atomic.
#pragma once

#include <atomic>
#include <memory>

namespace host {

enum class Fault { None, Fail, Short };

class Faults {
public:
    // Call number `call` (counted from 0) misbehaves in this way; every other call works.
    void Plan(int call, Fault fault) noexcept
    {
        m_target.store(call);
        m_fault.store(fault);
    }
    // What the next call does.
    Fault Next() noexcept
    {
        const int call = m_calls.fetch_add(1);
        return call == m_target.load() ? m_fault.load() : Fault::None;
    }
    int Calls() const noexcept { return m_calls.load(); }

private:
    std::atomic<int> m_calls{0};
    std::atomic<int> m_target{-1};
    std::atomic<Fault> m_fault{Fault::None};
};

using FaultsPtr = std::shared_ptr<Faults>;

// What a failing call leaves in its count, so that a caller that uses it shows.
constexpr long kGarbageCount = 0x5A5A5A;

} // namespace host
