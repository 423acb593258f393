/*
 * Keeps a stack of heaps for each thread in a fixed map and ties the back-pointer table to its own
 * lifetime. PushHeap creates the stack on first use, and PopHeap erases it once it is empty, which
 * frees the node for another thread. Lookups first try the map without registering; only a miss
 * goes through the reader and writer counts.
 */
#include "zebmm/base/heap-stack-manager.h"

#include "zebbase/platform/thread.h"
#include "zebmm/base/heap.h"

#include <mutex>
#include <thread>

namespace zebmm {

HeapStackManager::HeapStackManager()
{
    IHeapPage::InitializeTable();
}

HeapStackManager::~HeapStackManager()
{
    IHeapPage::Uninitialize();
}

void HeapStackManager::WaitForReaders()
{
    while (m_readers.load() != 0)
        std::this_thread::yield();
}

std::int32_t HeapStackManager::Find(ThreadId thread)
{
    auto node = m_stacks.Find(thread);
    if (node != m_stacks.kNone)
        return node;
    // The miss may come from a walk led astray by an erase, so it is repeated with writers kept
    // out. A reader counts itself before it checks m_writers, and a writer counts itself before it
    // checks m_readers, so at least one sees the other.
    ++m_readers;
    while (m_writers.load() != 0) {
        // Stepping back lets the writer's WaitForReaders finish; the lock then blocks until that
        // writer is done.
        --m_readers;
        {
            const std::scoped_lock wait(m_mutex);
        }
        ++m_readers;
    }
    node = m_stacks.Find(thread);
    --m_readers;
    return node;
}

std::int32_t HeapStackManager::FindOrCreate(ThreadId thread)
{
    auto node = m_stacks.Find(thread);
    if (node != m_stacks.kNone)
        return node;
    const std::scoped_lock lock(m_mutex);
    ++m_writers;
    WaitForReaders();
    // Insert does not check for duplicates, so the key is looked up again under the lock.
    node = m_stacks.Find(thread);
    if (node == m_stacks.kNone)
        node = m_stacks.Insert(thread, HeapStack{});
    --m_writers;
    return node;
}

void HeapStackManager::Erase(ThreadId thread)
{
    const std::scoped_lock lock(m_mutex);
    ++m_writers;
    WaitForReaders();
    m_stacks.Erase(thread);
    --m_writers;
}

std::uint32_t HeapStackManager::PushHeap(zebbase::IHeap* heap)
{
    const auto node = FindOrCreate(zebbase::platform::CurrentThreadId());
    // With the map full the thread keeps the default heap; its pop finds no stack either.
    if (node == m_stacks.kNone)
        return 0;
    auto& stack = m_stacks.Value(node);
    if (++stack.depth < HeapStack::kSize)
        stack.heaps[stack.depth] = heap;
    return stack.depth;
}

void HeapStackManager::PopHeap()
{
    const auto thread = zebbase::platform::CurrentThreadId();
    const auto node = Find(thread);
    if (node == m_stacks.kNone)
        return;
    auto& stack = m_stacks.Value(node);
    if (stack.depth > 0) {
        if (stack.depth < HeapStack::kSize)
            stack.heaps[stack.depth] = nullptr;
        --stack.depth;
    }
    if (stack.depth == 0)
        Erase(thread);
}

zebbase::IHeap* HeapStackManager::GetCurrentHeap()
{
    const auto node = Find(zebbase::platform::CurrentThreadId());
    if (node == m_stacks.kNone)
        return nullptr;
    const auto& stack = m_stacks.Value(node);
    // A pushed null heap also gives null here; HasStack tells that from having no stack.
    return stack.depth < HeapStack::kSize ? stack.heaps[stack.depth] : nullptr;
}

bool HeapStackManager::HasStack()
{
    return Find(zebbase::platform::CurrentThreadId()) != m_stacks.kNone;
}

} // namespace zebmm
