// A map of fixed size from thread ids to per-thread records, which never allocates: the allocator's own bookkeeping
// lives in it. Any thread may Find while another inserts or erases; inserts and erases are serialised by the caller's
// lock, and a thread changes only the value of its own entry.
#pragma once

#include "zebbase/log/assert.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zebmm {

// The system's id of a thread; 0 is never one.
using ThreadId = std::uint32_t;

// 64-bit FNV-1a over the four bytes of the id, lowest first.
struct ThreadIdHashFunction {
    std::uint64_t operator()(ThreadId id) const
    {
        std::uint64_t hash = 0xcbf29ce484222325u;
        for (int i = 0; i < 4; ++i) {
            hash ^= (id >> (8 * i)) & 0xffu;
            hash *= 0x100000001b3u;
        }
        return hash;
    }
};

template <class K, class V, class Hash>
class HashMap {
public:
    static constexpr std::size_t kBuckets = 1024;
    static constexpr std::size_t kCapacity = 4096;
    static constexpr std::int32_t kNone = -1;

    HashMap()
    {
        for (auto& head : m_heads)
            head.store(kNone, std::memory_order_relaxed);
        for (std::size_t node = 0; node < kCapacity; ++node) {
            m_keys[node].store(K{}, std::memory_order_relaxed);
            // Node 4095 comes off the free list first.
            m_links[node].store(static_cast<std::int32_t>(node) - 1, std::memory_order_relaxed);
        }
        m_free = static_cast<std::int32_t>(kCapacity) - 1;
    }
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;

    // The node that holds key, or kNone. Safe while another thread inserts or erases other keys.
    std::int32_t Find(K key) const
    {
        auto node = m_heads[Bucket(key)].load(std::memory_order_acquire);
        // A node that is erased under a walker may lead it into another chain; the bound keeps it finite.
        for (std::size_t steps = 0; node != kNone && steps < kCapacity; ++steps) {
            if (m_keys[static_cast<std::size_t>(node)].load(std::memory_order_acquire) == key)
                return node;
            node = m_links[static_cast<std::size_t>(node)].load(std::memory_order_acquire);
        }
        return kNone;
    }

    // Does not look for key first. kNone when the map is full.
    std::int32_t Insert(K key, const V& value)
    {
        const auto node = m_free;
        if (node == kNone)
            return kNone;
        const auto index = static_cast<std::size_t>(node);
        m_free = m_links[index].load(std::memory_order_relaxed);
        m_values[index] = value;
        m_keys[index].store(key, std::memory_order_release);
        auto& head = m_heads[Bucket(key)];
        m_links[index].store(head.load(std::memory_order_relaxed), std::memory_order_release);
        head.store(node, std::memory_order_release);
        ++m_count;
        return node;
    }

    void Erase(K key)
    {
        auto* link = &m_heads[Bucket(key)];
        auto node = link->load(std::memory_order_relaxed);
        while (node != kNone && m_keys[static_cast<std::size_t>(node)].load(std::memory_order_relaxed) != key) {
            link = &m_links[static_cast<std::size_t>(node)];
            node = link->load(std::memory_order_relaxed);
        }
        if (node == kNone) {
            ZEBBASE_FAIL("key not found in HashMap!");
            return;
        }
        const auto index = static_cast<std::size_t>(node);
        link->store(m_links[index].load(std::memory_order_relaxed), std::memory_order_release);
        m_keys[index].store(K{}, std::memory_order_release);
        m_links[index].store(m_free, std::memory_order_release);
        m_free = node;
        --m_count;
    }

    K Key(std::int32_t node) const { return m_keys[static_cast<std::size_t>(node)].load(std::memory_order_acquire); }
    V& Value(std::int32_t node) { return m_values[static_cast<std::size_t>(node)]; }
    const V& Value(std::int32_t node) const { return m_values[static_cast<std::size_t>(node)]; }
    std::uint64_t Size() const { return m_count; }

private:
    static std::size_t Bucket(K key) { return static_cast<std::size_t>((Hash()(key) * 17u) % kBuckets); }

    std::array<std::atomic<std::int32_t>, kBuckets> m_heads;
    std::array<std::atomic<std::int32_t>, kCapacity> m_links;
    std::int32_t m_free;
    std::uint64_t m_count = 0;
    std::array<std::atomic<K>, kCapacity> m_keys;
    std::array<V, kCapacity> m_values{};
};

} // namespace zebmm
