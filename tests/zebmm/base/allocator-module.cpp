// A module built as the product DLL is: the replaced allocator, and the two named heaps made when it is attached and
// released when it is detached. Its host calls the checks on one thread; the checks start threads of their own.
#include "zebmm/base/global-heap-sized.h"
#include "zebmm/base/heap.h"
#include "zebmm/base/named-heaps.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <thread>

namespace {

zebmm::NamedHeaps g_heaps{};

void Say(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// Made during static initialisation, before the heaps exist.
std::string* g_early = new std::string(200, 'e');

// Holds a block of the default heap until the module's static destructors run, after its detach.
struct LateBlock {
    std::string* block = nullptr;
    ~LateBlock()
    {
        if (!block)
            return;
        delete block;
        Say("freed late\n");
    }
} g_late;

int g_failures = 0;

void Check(bool condition, const char* what)
{
    if (condition)
        return;
    ++g_failures;
    Say("failed: ");
    Say(what);
    Say("\n");
}

bool FromHeap(const void* block)
{
    return zebmm::IHeapPage::FindAttachedHeap(block) != nullptr;
}

} // namespace

extern "C" int RunAllocatorChecks()
{
    const auto count = g_heaps.standard->GetAllocationCount();

    Check(!FromHeap(g_early), "a block made before the heaps is the platform's");
    delete g_early;
    g_early = nullptr;

    auto* small = new std::string(100, 's');
    Check(FromHeap(small->data()), "a string's buffer comes from the default heap");
    Check(g_heaps.standard->GetAllocationCount() == count + 2, "the default heap counts the string and its buffer");
    delete small;

    // A pushed heap serves this thread alone.
    auto* other = zebmm::CreateDefaultHeap(g_heaps.segment);
    {
        const zebmm::HeapScope scope(other);
        auto* pushed = new std::string(300, 'p');
        Check(other->GetAllocationCount() == 2, "a pushed heap serves operator new");
        std::thread([&] {
            const auto before = other->GetAllocationCount();
            auto* elsewhere = new std::string(300, 'e');
            Check(other->GetAllocationCount() == before, "another thread keeps the default heap");
            delete elsewhere;
        }).join();
        delete pushed;
    }
    Check(other->GetAllocationCount() == 0, "the pushed heap got its blocks back");
    other->Destroy();

    char* fromThread = nullptr;
    char* forThread = new char[3000];
    std::thread([&] {
        fromThread = new char[50];
        delete[] forThread;
    }).join();
    Check(FromHeap(fromThread), "a thread without a heap of its own allocates from the default heap");
    delete[] fromThread;

    constexpr std::size_t kTwentyMiB = 20u << 20;
    auto* big = new char[kTwentyMiB];
    std::memset(big, 1, kTwentyMiB);
    Check(!FromHeap(big), "a block larger than any span is the platform's");
    delete[] big;

    // Read at run time, so that the compiler does not refuse the size.
    volatile std::size_t impossibleSize = std::numeric_limits<std::size_t>::max() - 8;
    bool threw = false;
    try {
        void* impossible = ::operator new(impossibleSize);
        ::operator delete(impossible);
    } catch (const std::bad_alloc& error) {
        threw = std::strcmp(error.what(), "bad allocation") == 0;
    }
    Check(threw, "a size that cannot be had throws bad allocation");
    Check(::operator new[](impossibleSize, std::nothrow) == nullptr, "nothrow gives null");

    Check(g_heaps.standard->GetAllocationCount() == count, "every block went back");
    return g_failures;
}

extern "C" void KeepBlockForStaticDestructor()
{
    g_late.block = new std::string(5000, 'l');
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_heaps = zebmm::CreateNamedHeaps();
    if (reason == DLL_PROCESS_DETACH)
        Say(zebmm::ReleaseNamedHeaps(g_heaps) ? "heaps released\n" : "heaps kept\n");
    return TRUE;
}
