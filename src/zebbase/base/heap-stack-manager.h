// The interface through which this layer reaches the per-thread stacks of current heaps that the allocator keeps: the
// threads of zebbase::Thread and the logging statements select the default heap with it. The allocator installs the
// implementation; each thread touches only its own stack.
#pragma once

#include "zebbase/base/singleton-traits.h"

#include <cstdint>

namespace zebbase {

class IHeap;

class IHeapStackManager : public SingletonTraits<IHeapStackManager> {
public:
    virtual ~IHeapStackManager() = default;

    // A null heap means that the default heap serves. Returns the new depth.
    virtual uint32_t PushHeap(IHeap* heap) = 0;
    virtual void PopHeap() = 0;
    virtual IHeap* GetCurrentHeap() = 0;
};

// Makes the default heap serve the calling thread while it lives, when the heap system is installed. It pops only
// what it pushed.
class DefaultHeapScope {
public:
    DefaultHeapScope()
    {
        if (!IHeapStackManager::IsInstalled())
            return;
        m_manager = IHeapStackManager::GetInstance();
        if (m_manager)
            m_manager->PushHeap(nullptr);
    }
    ~DefaultHeapScope()
    {
        if (m_manager)
            m_manager->PopHeap();
    }
    DefaultHeapScope(const DefaultHeapScope&) = delete;
    DefaultHeapScope& operator=(const DefaultHeapScope&) = delete;

private:
    IHeapStackManager* m_manager = nullptr;
};

} // namespace zebbase
