/*
 * Checks the bookkeeping of the segment heap and the default heap that draws its spans from it:
 * block counts, exact bytes, peaks, reserved and committed memory. Blocks are freed through the
 * heap page found from their address, so a test needs no record of which heap made them. Further
 * tests cover the release of the named heaps and the two ways out of a statistic, printing it as
 * text and writing it to an IStatisticsWriter.
 */
#include "heap-fixture.h"

#include "zebmm/base/debug-heap.h"
#include "zebmm/base/global-heap-sized.h"
#include "zebmm/base/named-heaps.h"
#include "zebmm/base/statistics-registry.h"

#include <sstream>
#include <vector>

namespace zebmm::test {
namespace {

// The process's two named heaps, as the core object builds them.
class NamedHeapTest : public HeapTest {
protected:
    // The base class has started the library by now and stops it only after the destructor below
    // has run. The segment heap comes first because the default heap is built on it, so the two
    // members must stay declared in this order.
    NamedHeapTest() : segment(CreateSegmentHeap()), standard(CreateDefaultHeap(segment)) {}
    ~NamedHeapTest() override
    {
        // The child goes before the parent whose spans it uses.
        standard->Destroy();
        segment->Destroy();
    }

    // Needs a live block of an attached heap, since the lookup's result is used without a null
    // check.
    void Free(void* block) { IHeapPage::FindAttachedHeap(block)->Deallocate(block); }

    DebugHeap* segment;
    DebugHeap* standard;
};

template <class Statistic>
std::string Text(const Statistic& statistic)
{
    std::ostringstream text;
    statistic.Print(text);
    return text.str();
}

// Prints through the CharStream overload, whose histogram text leaves out the peaks that the
// std::ostream overload shows in brackets.
template <class Statistic>
std::string StreamText(const Statistic& statistic)
{
    zebbase::CharStream<char> text;
    statistic.Print(text);
    return text.str();
}

TEST_F(NamedHeapTest, CountsABlockInAndOutWithItsExactSize)
{
    // The sum is of requested bytes, not of the slot that holds them: 100 bytes occupy a 128-byte
    // slot but count as 100.
    for (const std::size_t size : {15, 31, 100, 127, 128, 2023, 2024, 2025, 5000}) {
        void* block = standard->Allocate(size);
        EXPECT_EQ(standard->GetAllocationCount(), 1u) << size;
        EXPECT_EQ(standard->GetAllocatedMemory(), size);
        Free(block);
        EXPECT_EQ(standard->GetAllocationCount(), 0u) << size;
        EXPECT_EQ(standard->GetAllocatedMemory(), 0u) << size;
    }
    // Maxima outlive the frees. Each block is freed before the next is made, so the count never
    // passes 1, and the byte maximum is the last size, 5000.
    EXPECT_EQ(standard->Allocations().GetMax(), 1);
    EXPECT_EQ(standard->AllocatedMemory().GetMax(), 5000);
    EXPECT_EQ(standard->LargeObjects().Get(), 0);
    EXPECT_EQ(standard->LargeObjects().GetMax(), 1);
}

TEST_F(NamedHeapTest, KeepsTheObjectsOfThePeakInTheHistogram)
{
    void* block = standard->Allocate(100);
    EXPECT_EQ(standard->Objects().Get(100), 1u);
    Free(block);
    EXPECT_EQ(standard->Objects().Get(100), 0u);
    EXPECT_EQ(standard->Objects().GetPeak(100), 1u);

    // The block count only equals its earlier maximum of 1, but the bytes in use rise from 100 to
    // 2000. That new peak replaces the snapshot, and no 100-byte block is alive at that moment.
    void* large = standard->Allocate(2000);
    EXPECT_EQ(standard->LargeObjects().Get(), 1);
    EXPECT_EQ(standard->Objects().GetPeak(100), 0u) << "a new peak took a snapshot";
    Free(large);
}

TEST_F(NamedHeapTest, PlacesBlocksInSlotsPagesAndSpans)
{
    void* small = standard->Allocate(100);
    // The downcast is unchecked and holds only because a block this small lies in a page of
    // fixed-size slots.
    EXPECT_EQ(static_cast<FixSizeHeapPage*>(IHeapPage::FindAttachedHeap(small))->GetSlotSize(), 128u);
    // The first allocation reserved the first 8 MiB span, which took one platform chunk.
    EXPECT_EQ(segment->GetReservedMemory(), GlobalHeapSized::kSegmentSize);
    EXPECT_EQ(segment->GetCommitedMemory(), kSegmentHeapSegmentSize);
    // The same span counts as reserved in the parent and as committed in the child.
    EXPECT_EQ(standard->GetCommitedMemory(), GlobalHeapSized::kSegmentSize);

    void* page = standard->Allocate(3000);
    EXPECT_EQ(Address(page) % IHeapPage::kPageSize, LargeObjectsHeap::kDataOffset);
    EXPECT_EQ(segment->GetReservedMemory(), GlobalHeapSized::kSegmentSize) << "both share the span";

    Free(small);
    Free(page);
    ASSERT_TRUE(standard->Cleanup());
    EXPECT_EQ(segment->GetReservedMemory(), 0u);
    EXPECT_EQ(segment->GetCommitedMemory(), 0u) << "every chunk went back to the platform";
}

TEST_F(NamedHeapTest, ServesTheLargestBlockThatASpanHolds)
{
    void* largest = standard->Allocate(GlobalHeapSized::kLargestBlock);
    ASSERT_NE(largest, nullptr);
    // One byte more gives null instead of an exception, and the count of 0 below shows that the
    // refused request was not counted.
    EXPECT_EQ(standard->Allocate(GlobalHeapSized::kLargestBlock + 1), nullptr);
    Free(largest);
    EXPECT_EQ(standard->GetAllocationCount(), 0u);
}

TEST_F(NamedHeapTest, ShowsItsStatisticsInABoundRegistry)
{
    StatisticsRegistry registry;
    // The heap's name becomes the prefix of each key looked up below.
    standard->SetName("onvif.heap.default");
    standard->BindRegistry(HeapBoundPtr<StatisticsRegistry>(nullptr, &registry));
    auto* count = registry.Find("onvif.heap.default: Number of allocations");
    ASSERT_NE(count, nullptr);
    Free(standard->Allocate(10));
    EXPECT_EQ(Text(*count), "count=0 max=1");
    // Destroying the heap takes its entries out of the registry, which must happen while the
    // registry, a local, still exists. The unbound replacement gives the fixture's destructor a
    // live heap to destroy.
    standard->Destroy();
    standard = CreateDefaultHeap(segment);
    EXPECT_EQ(registry.Find("onvif.heap.default: Number of allocations"), nullptr);
}

TEST(NamedHeaps, AreReleasedOnlyWhenNoBlockIsAlive)
{
    // No fixture here: CreateNamedHeaps itself brings the heap stack manager into being, and a
    // reference held by a fixture would keep it installed past the last check.
    const auto heaps = CreateNamedHeaps();
    EXPECT_EQ(GetDefaultHeap(), heaps.standard);
    EXPECT_EQ(heaps.standard->GetName(), "onvif.heap.default");
    EXPECT_EQ(heaps.segment->GetName(), "onvif.heap.segment");
    void* block = heaps.standard->Allocate(5000);
    // A refused release leaves everything in place, so it can be tried again once the block is
    // freed.
    EXPECT_FALSE(ReleaseNamedHeaps(heaps));
    EXPECT_TRUE(zebbase::IHeapStackManager::IsInstalled());
    EXPECT_EQ(GetDefaultHeap(), heaps.standard) << "a block freed later still finds its heap";
    IHeapPage::FindAttachedHeap(block)->Deallocate(block);
    EXPECT_TRUE(ReleaseNamedHeaps(heaps));
    EXPECT_EQ(GetDefaultHeap(), nullptr);
    EXPECT_FALSE(zebbase::IHeapStackManager::IsInstalled()) << "every page went back";
}

// What a statistic hands to a writer, as one list of texts and values.
class RecordingWriter : public IStatisticsWriter {
public:
    void WriteText(const std::string& text) override { texts.push_back(text); }
    void WriteKind(std::uint32_t kind) override { kinds.push_back(kind); }
    // Appends, so values handed over in one call or in several look the same to the test.
    void WriteValues(std::span<const std::int64_t> written) override
    {
        values.insert(values.end(), written.begin(), written.end());
    }

    std::vector<std::string> texts;
    std::vector<std::uint32_t> kinds;
    std::vector<std::int64_t> values;
};

TEST(Statistics, WriteTheirNameKindAndValues)
{
    CounterStatistic counter("counter");
    counter.Add(9);
    counter.Add(-4);
    RecordingWriter counted;
    counter.Write(counted);
    EXPECT_EQ(counted.texts, (std::vector<std::string>{"", "counter"}));
    EXPECT_EQ(counted.kinds, std::vector<std::uint32_t>{3});
    // The current value comes first, then the maximum: 9 - 4 = 5, with 9 as the highest reached.
    EXPECT_EQ(counted.values, (std::vector<std::int64_t>{5, 9}));

    HistogramStatistic<1024> histogram("histogram");
    histogram.Add(7, 2);
    histogram.Snapshot();
    histogram.Add(2000, 1);
    RecordingWriter binned;
    histogram.Write(binned);
    EXPECT_EQ(binned.kinds, std::vector<std::uint32_t>{4});
    // There are 1024 bins plus one for sizes out of range, written twice: current counts from
    // index 0, peaks from index 1025. Size 2000 therefore lands in bin 1024.
    ASSERT_EQ(binned.values.size(), 2 * 1025u);
    EXPECT_EQ(binned.values[7], 2);
    EXPECT_EQ(binned.values[1024], 1);
    EXPECT_EQ(binned.values[1025 + 7], 2);
    EXPECT_EQ(binned.values[1025 + 1024], 0) << "the peaks are the snapshot's";
}

TEST(Statistics, PrintCountersAndHistograms)
{
    CounterStatistic counter("counter");
    counter.Add(9);
    counter.Add(-4);
    EXPECT_EQ(Text(counter), "count=5 max=9");
    EXPECT_EQ(StreamText(counter), "count=5 max=9");

    HistogramStatistic<1024> histogram("histogram");
    EXPECT_EQ(Text(histogram), "");
    EXPECT_EQ(StreamText(histogram), "");
    histogram.Add(3, 2);
    histogram.Add(1023, 1);
    histogram.Add(5000, 1);
    histogram.Snapshot();
    // Changes the current count but not the snapshot, hence "3=1 (2)" below.
    histogram.Add(3, -1);
    EXPECT_EQ(Text(histogram), "3=1 (2) 1023=1 (1) out of range =1 (1) ");
    EXPECT_EQ(StreamText(histogram), "3=1 1023=1 out of range =1");
    // Reset clears the peaks and keeps the current counts.
    histogram.Reset();
    EXPECT_EQ(Text(histogram), "3=1 (0) 1023=1 (0) out of range =1 (0) ");
}

} // namespace
} // namespace zebmm::test
