// The interface of a heap, as this layer sees the allocator's heaps: it hands heaps around and reads their counts.
// Every heap serialises its own operations, so any thread may call it.
#pragma once

#include "zebbase/log/assert.h"

#include <cstddef>
#include <cstdint>

namespace zebbase {

class IHeap {
public:
    virtual ~IHeap() = default;

    // Marks the heap as shutting down and releases what it can; true when nothing made by it is still alive.
    virtual bool Cleanup() = 0;
    // Cleanup, which must succeed, then delete.
    virtual void Destroy()
    {
        if (!Cleanup())
            ZEBBASE_FAIL("IHeap cleanup failed!");
        delete this;
    }
    // Null when the heap cannot serve the size.
    virtual void* Allocate(std::size_t size) = 0;
    virtual void Deallocate(void* pointer) = 0;
    // Memory that a child heap takes as a segment or a page.
    virtual void* Reserve(std::size_t size) = 0;
    // Returns the number of bytes given back.
    virtual std::size_t Unreserve(void* pointer) = 0;
    // A block of size bytes, made on this heap's behalf, is being freed.
    virtual void OnDeallocate(std::size_t size, void* pointer) = 0;

    virtual std::uint32_t GetAllocatedMemory() const { return 0; }
    virtual std::uint32_t GetReservedMemory() const { return 0; }
    virtual std::uint64_t GetMaxAllocationSize() const
    {
        ZEBBASE_FAIL("Invalid operation!");
        return 0;
    }
    // How many blocks made through this heap are alive.
    virtual std::uint32_t GetAllocationCount() const { return 0; }
};

} // namespace zebbase
