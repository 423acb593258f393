// A page-granular heap: it takes segments from its parent (or the platform), carves them into blocks that each start
// on a page of their own, and gives a segment back as soon as it is entirely free. Any thread calls it; its typed
// mutex guards segments, free lists and rings, and is held while it calls its parent.
#pragma once

#include "zebmm/base/heap.h"
#include "zebmm/base/ring.h"

namespace zebmm {

class LargeObjectsHeap : public IHeap {
public:
    static constexpr std::size_t MIN_SEGMENT_SIZE = 12288;
    // A block's data starts this far behind its page: the page prefix and the block header.
    static constexpr std::size_t kDataOffset = 96;

    class TerminationHeader;

    // The page object at offset 16 of the page where a block begins.
    class Header : public IHeapPage {
    public:
        explicit Header(LargeObjectsHeap* heap) : IHeapPage(heap) {}

        bool Cleanup() override;
        void* Allocate(std::size_t size) override;
        void Deallocate(void* pointer) override { GetAttachedHeap()->Deallocate(pointer); }
        void* Reserve(std::size_t size) override;
        std::size_t Unreserve(void* pointer) override { return GetAttachedHeap()->Unreserve(pointer); }
        void OnDeallocate(std::size_t size, void* pointer) override { GetAttachedHeap()->OnDeallocate(size, pointer); }
        TypedMutexBase& GetMutex() override { return GetAttachedHeap()->GetMutex(); }
        std::size_t GetHeaderSize() const override { return sizeof(Header); }

    private:
        friend class LargeObjectsHeap;

        bool IsFree() const { return m_requested == 0; }
        std::size_t Span() const
        {
            return static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(m_next) -
                                            reinterpret_cast<const std::uint8_t*>(this));
        }

        Header* m_next = nullptr;
        Header* m_prev = nullptr;
        // The first free block's previous one is the segment's termination header, which holds the list's head.
        Header* m_prevFree = nullptr;
        Header* m_nextFree = nullptr;
        TerminationHeader* m_end = nullptr;
        std::uint64_t m_requested = 0;
    };

    // Closes a segment and stands for it; it counts as used and never merges.
    class TerminationHeader : public Header {
    public:
        using Header::Header;
        bool IsSegmentClean() const { return m_first->IsFree() && m_first->m_next == this; }

    private:
        friend class LargeObjectsHeap;

        Header* m_first = nullptr;
        void* m_memory = nullptr;
        TerminationHeader* m_nextSegment = nullptr;
        TerminationHeader* m_prevSegment = nullptr;
        TerminationHeader* m_nextFreeSegment = nullptr;
        TerminationHeader* m_prevFreeSegment = nullptr;
    };

    // A request smaller than minimumAllocation is served as if it were that big. Sorted keeps the ring of all
    // segments in address order.
    LargeObjectsHeap(IHeap* parent, std::size_t segmentSize, std::size_t minimumAllocation, bool sorted);
    ~LargeObjectsHeap() override;

    bool Cleanup() override;
    void* Allocate(std::size_t size) override;
    void Deallocate(void* pointer) override;
    void* Reserve(std::size_t size) override { return Allocate(size); }
    // Returns the size that was asked for.
    std::size_t Unreserve(void* pointer) override;
    void OnDeallocate(std::size_t size, void* pointer) override;
    std::uint64_t GetMaxAllocationSize() const override { return m_segmentSize - kDataOffset; }
    void Protect() override { ProtectSegments(true); }
    void Unprotect() override { ProtectSegments(false); }
    TypedMutexBase& GetMutex() override { return m_mutex; }

    std::size_t GetSegmentCount();
    std::uint64_t GetLiveBlockCount() const { return m_live; }

private:
    using Segments = Ring<TerminationHeader, &TerminationHeader::m_nextSegment, &TerminationHeader::m_prevSegment>;
    using FreeSegments =
        Ring<TerminationHeader, &TerminationHeader::m_nextFreeSegment, &TerminationHeader::m_prevFreeSegment>;

    TerminationHeader* CreateSegment();
    void DestroySegment(TerminationHeader* end);
    void* Take(Header* block, std::size_t span, std::size_t size);
    void Absorb(Header* block, Header* next);
    void AddFreeSegment(TerminationHeader* end);
    void ProtectSegments(bool readOnly);

    std::size_t m_minimumAllocation;
    std::size_t m_segmentSize;
    bool m_sorted;
    std::uint64_t m_live = 0;
    TerminationHeader* m_segments = nullptr;
    TerminationHeader* m_freeSegments = nullptr;
    bool m_shutdown = false;
    IHeap* m_parent;
    DynamicTypedMutex<LargeObjectsHeap> m_mutex;
};

} // namespace zebmm
