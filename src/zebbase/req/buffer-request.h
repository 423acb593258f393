// The receive side of a socket: an enumerating request that keeps a fixed number of reads in flight and yields the
// received chunks strictly in the order in which the reads were issued, whatever order they complete in. A buffer is
// read into again as soon as the consumer lets go of the chunk delivered from it; a consumer that keeps every chunk
// stalls the stream, which is the back-pressure. Buffers, entries and the chunks' reference counts are allocated once,
// at construction.
//
// Cancel does not abort a read: a cancelled stream, and any meta request waiting on it, ends only when its socket is
// closed. A read aborted by the close stops the stream; once no read is left it ends Cancelled, or Failed with the
// first failing read's error. A read that cannot even be issued fails like one that the socket failed. Data received
// before the first failed or aborted read of a pool is still delivered; data of any read issued after it is dropped,
// whenever it arrives, so that a byte stream never goes on past a gap. Once Cancel has returned no read is issued, so
// a Close that follows it aborts every read there is.
//
// Threads: reads complete on pool threads and serialise on the request's mutex, which guards every field here. The
// consumer's callback runs without it. A chunk may be released on any thread; that re-arms its buffer. A re-armed
// buffer is numbered and listed under the mutex, and its read is issued outside it, so that a completion never waits
// for a system call: one thread at a time, the poster, issues the listed reads in the order of their numbers, which
// is the order in which the socket fills them.
//
// P describes the socket:
//     using Socket, Item;                       // Item: a chunk with bytes, length and transferred
//     static size_t PoolCount(const Socket&);   // one pool of buffers per member socket
//     template <class Alloc> static std::shared_ptr<Item> MakeItem(const Alloc&, Socket&, size_t pool,
//                                                                 uint8_t* bytes, uint64_t size);
//     static void Receive(Socket&, size_t pool, Entry<P>&, Item&);     // reports through Entry::IoCallback
//     static void ReadStarted(Socket&, size_t pool); static void ReadEnded(Socket&, size_t pool);
//     static EntryState Complete(Socket&, uint32_t ioResult, uint64_t bytes, Item&, std::error_code&);
#pragma once

#include "zebbase/log/assert.h"
#include "zebbase/req/async-io-callback.h"
#include "zebbase/req/enum-request.h"
#include "zebbase/req/error-category.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zebbase {

enum class EntryState : uint32_t { Idle = 0, Pending = 1, Failed = 2, Received = 3, Aborted = 4 };

// Hands a receive buffer back for the next read.
class IRequeueBuffer {
public:
    virtual ~IRequeueBuffer() = default;
    virtual void Requeue() = 0;
};

template <class P>
class BufferRequest;

// One receive buffer slot of a stream, and the target of the read in flight in it. Its stream keeps it alive.
template <class P>
class Entry final : public AsyncIOCallback, public IRequeueBuffer {
public:
    // Room for a chunk together with its reference counts and allocator, so that a read allocates nothing.
    static constexpr size_t StorageSize = 320;

    void IoCallback(uint32_t ioResult, uint64_t bytesTransferred) override;
    void Requeue() override;

private:
    friend class BufferRequest<P>;
    template <class, class>
    friend class BufferAuxAllocator;

    size_t m_poolIndex = 0;
    size_t m_entryIndex = 0;
    uint64_t m_sequence = 0;
    BufferRequest<P>* m_owner = nullptr;
    Entry* m_nextListed = nullptr; // the next read to issue after this one
    uint8_t* m_bytes = nullptr;
    std::shared_ptr<typename P::Item> m_data;
    EntryState m_state = EntryState::Idle;
    std::error_code m_error;
    alignas(std::max_align_t) unsigned char m_storage[StorageSize];
};

// Places a chunk and its control block in its entry's storage. When the chunk's last reference goes, nothing is freed
// and the entry is handed back; the allocator's hold on the stream keeps it alive until that has returned.
template <class T, class P>
class BufferAuxAllocator {
public:
    using value_type = T;

    BufferAuxAllocator(Entry<P>& entry, std::shared_ptr<BufferRequest<P>> stream)
        : m_storage(entry.m_storage), m_size(Entry<P>::StorageSize), m_requeue(&entry), m_stream(std::move(stream))
    {}
    template <class U>
    BufferAuxAllocator(const BufferAuxAllocator<U, P>& other)
        : m_storage(other.m_storage), m_size(other.m_size), m_requeue(other.m_requeue), m_stream(other.m_stream)
    {}

    T* allocate(size_t count)
    {
        static_assert(sizeof(T) <= Entry<P>::StorageSize, "a chunk's control block must fit into its entry");
        if (count * sizeof(T) > m_size)
            throw std::bad_alloc();
        return static_cast<T*>(m_storage);
    }
    void deallocate(T*, size_t) { m_requeue->Requeue(); }

    template <class U>
    bool operator==(const BufferAuxAllocator<U, P>& other) const
    {
        return m_storage == other.m_storage;
    }

private:
    template <class, class>
    friend class BufferAuxAllocator;

    void* m_storage;
    size_t m_size;
    IRequeueBuffer* m_requeue;
    std::shared_ptr<BufferRequest<P>> m_stream;
};

template <class P>
class BufferRequest : public EnumRequest<std::shared_ptr<typename P::Item>, BufferRequest<P>> {
    using Item = typename P::Item;
    using Socket = typename P::Socket;
    using Base = EnumRequest<std::shared_ptr<Item>, BufferRequest<P>>;
    using Base::m_status;

public:
    using Items = typename Base::Items;

    BufferRequest(std::shared_ptr<Socket> socket, uint64_t count, uint64_t bufferSize)
        : m_socket(std::move(socket)), m_bufferSize(bufferSize)
    {
        const size_t pools = P::PoolCount(*m_socket);
        m_pools.resize(pools);
        for (size_t p = 0; p < pools; ++p) {
            auto& pool = m_pools[p];
            pool.count = count;
            pool.entries = std::make_unique<Entry<P>[]>(count);
            pool.buffer = std::make_unique_for_overwrite<uint8_t[]>(count * bufferSize);
            pool.completed.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                auto& entry = pool.entries[i];
                entry.m_poolIndex = p;
                entry.m_entryIndex = i;
                entry.m_owner = this;
                entry.m_bytes = pool.buffer.get() + i * bufferSize;
            }
        }
    }

    // Moves to the next read in issue order; true when it delivered data, which Get then gives.
    bool Next() override
    {
        std::shared_ptr<Item> released; // released after the mutex, which may re-arm its entry
        const std::scoped_lock lock(this->GetMutex());
        ZEBBASE_ASSERT(!IsInitialized(m_status));
        this->m_hasCurrent = false;
        for (auto& pool : m_pools) {
            const auto next = pool.lastDelivered + 1;
            auto found = pool.completed.begin();
            while (found != pool.completed.end() && found->first != next)
                ++found;
            if (found == pool.completed.end())
                continue;
            if (pool.cursor != 0 && pool.entries[pool.cursor - 1].m_state != EntryState::Pending)
                released = std::move(pool.entries[pool.cursor - 1].m_data);
            pool.cursor = found->second + 1;
            pool.lastDelivered = next;
            pool.completed.erase(found);
            const auto& entry = pool.entries[pool.cursor - 1];
            this->m_hasCurrent = entry.m_state == EntryState::Received && entry.m_data;
            m_currentPool = &pool;
            return this->m_hasCurrent;
        }
        return false;
    }

    std::shared_ptr<Item>& Get() override
    {
        const std::scoped_lock lock(this->GetMutex());
        return m_currentPool->entries[m_currentPool->cursor - 1].m_data;
    }
    const std::shared_ptr<Item>& Get() const override
    {
        const std::scoped_lock lock(this->GetMutex());
        return m_currentPool->entries[m_currentPool->cursor - 1].m_data;
    }

    // Also waits until no read is in flight.
    void Wait() override
    {
        Base::Wait();
        for (;;) {
            {
                const std::scoped_lock lock(this->GetMutex());
                if (m_outstanding == 0)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

protected:
    void DoStart() override
    {
        {
            const std::scoped_lock lock(this->GetMutex());
            for (auto& pool : m_pools)
                for (size_t i = 0; i < pool.count; ++i)
                    Arm(pool.entries[i]);
            if (!BecomePoster())
                return;
        }
        PostListed();
    }

    // Stops arming and drops what the consumer has not seen and the reads not yet issued; true when no read is in
    // flight. Returns only once the poster has issued the read that it had taken, so that a Close after it aborts it.
    bool DoCancel() override
    {
        std::vector<std::shared_ptr<Item>> dropped;
        std::shared_ptr<BufferRequest> self;
        bool ended;
        {
            const std::scoped_lock lock(this->GetMutex());
            m_stopped = true;
            DropListed(dropped, self);
            for (auto& pool : m_pools)
                for (size_t i = 0; i < pool.count; ++i) {
                    auto& entry = pool.entries[i];
                    const bool current = this->m_hasCurrent && &pool == m_currentPool && pool.cursor == i + 1;
                    if (entry.m_state == EntryState::Received && !current && entry.m_data) {
                        dropped.push_back(std::move(entry.m_data));
                        MarkGap(pool, entry.m_sequence, dropped);
                    }
                }
            ended = m_outstanding == 0;
        }
        // The poster issues no system call that waits for anything of ours, and takes no read once the list is empty.
        while (m_issuing.load(std::memory_order_acquire))
            std::this_thread::yield();
        return ended;
    }

    bool HasItems() const override
    {
        for (const auto& pool : m_pools)
            for (const auto& [sequence, index] : pool.completed)
                if (sequence == pool.lastDelivered + 1)
                    return true;
        return false;
    }

    // At the final dispatch: every chunk that an entry still holds is moved out, and no buffer is armed again.
    Items TakeItems() override
    {
        Items items;
        m_stopped = true;
        for (auto& pool : m_pools)
            for (size_t i = 0; i < pool.count; ++i) {
                auto& entry = pool.entries[i];
                if (entry.m_state != EntryState::Pending && entry.m_data)
                    items.PushBack(std::move(entry.m_data));
            }
        this->m_hasCurrent = false;
        return items;
    }

private:
    friend class Entry<P>;

    struct Pool {
        size_t count = 0;
        std::unique_ptr<Entry<P>[]> entries;
        std::unique_ptr<uint8_t[]> buffer;
        std::vector<std::pair<uint64_t, size_t>> completed; // (sequence, entry index), in completion order
        size_t cursor = 0;                                  // index + 1 of the entry last delivered
        uint64_t lastDelivered = 0;
        uint64_t nextSequence = 1;
        uint64_t gap = 0; // the lowest number of a read whose data will never come; 0 while there is none
    };

    // Under the mutex: numbers the entry's next read and lists it for the poster.
    void Arm(Entry<P>& entry)
    {
        if (m_stopped)
            return;
        auto self = this->shared_from_this();
        const BufferAuxAllocator<Item, P> allocator(entry, self);
        entry.m_data = P::MakeItem(allocator, *m_socket, entry.m_poolIndex, entry.m_bytes, m_bufferSize);
        if (++m_outstanding == 1)
            m_self = std::move(self);
        P::ReadStarted(*m_socket, entry.m_poolIndex);
        auto& pool = m_pools[entry.m_poolIndex];
        entry.m_sequence = pool.nextSequence++;
        entry.m_state = EntryState::Pending;
        entry.PrepareRawIo();
        entry.m_nextListed = nullptr;
        (m_listedLast ? m_listedLast->m_nextListed : m_listedFirst) = &entry;
        m_listedLast = &entry;
    }

    // Under the mutex: true when reads are listed and no other thread is issuing them, so the caller is to.
    bool BecomePoster()
    {
        if (m_posting || !m_listedFirst)
            return false;
        m_posting = true;
        return true;
    }

    // The poster's loop, without the mutex: issues the listed reads one after another until none is left. It runs
    // inside Start and inside a chunk's release, so it throws nothing: a read that cannot be issued (its failure could
    // not even be posted) will never complete, and fails here instead, which stops the stream.
    void PostListed()
    {
        for (;;) {
            Entry<P>* entry;
            {
                const std::scoped_lock lock(this->GetMutex());
                entry = m_listedFirst;
                if (!entry) {
                    m_posting = false;
                    return;
                }
                m_listedFirst = entry->m_nextListed;
                if (!m_listedFirst)
                    m_listedLast = nullptr;
                m_issuing.store(true, std::memory_order_relaxed);
            }
            std::error_code failure;
            try {
                // The read holds the stream until it completes; the entry's chunk is not released before that either.
                P::Receive(*m_socket, entry->m_poolIndex, *entry, *entry->m_data);
            } catch (...) {
                failure = IssueFailure(std::current_exception());
            }
            // Cleared before a failure is reported, since the consumer may cancel from the dispatch that follows.
            m_issuing.store(false, std::memory_order_release);
            if (failure) {
                entry->m_error = failure;
                OnEntryCompleted(*entry, EntryState::Failed);
            }
        }
    }

    static std::error_code IssueFailure(const std::exception_ptr& thrown)
    {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::system_error& error) {
            if (error.code())
                return error.code();
        } catch (const std::bad_alloc&) {
            return std::make_error_code(std::errc::not_enough_memory);
        } catch (...) {
        }
        return MakeError(ErrorCode::RequestFailed);
    }

    // Under the mutex, once the reads are stopped: the listed reads will never be issued, so they end here as
    // aborted. Their chunks and, after the last read, the stream's hold on itself go to the caller, to release outside.
    void DropListed(std::vector<std::shared_ptr<Item>>& dropped, std::shared_ptr<BufferRequest>& self)
    {
        for (auto* entry = std::exchange(m_listedFirst, nullptr); entry; entry = entry->m_nextListed) {
            P::ReadEnded(*m_socket, entry->m_poolIndex);
            entry->m_state = EntryState::Aborted;
            m_pools[entry->m_poolIndex].completed.emplace_back(entry->m_sequence, entry->m_entryIndex);
            dropped.push_back(std::move(entry->m_data));
            if (--m_outstanding == 0)
                self = std::move(m_self);
        }
        m_listedLast = nullptr;
    }

    void Requeue(Entry<P>& entry)
    {
        {
            const std::scoped_lock lock(this->GetMutex());
            Arm(entry);
            if (!BecomePoster())
                return;
        }
        PostListed();
    }

    void OnEntryCompleted(Entry<P>& entry, EntryState state)
    {
        // The caller holds the stream, so releasing the self reference here destroys nothing.
        std::shared_ptr<BufferRequest> self;
        std::shared_ptr<Item> dropped;
        std::vector<std::shared_ptr<Item>> later;
        {
            const std::scoped_lock lock(this->GetMutex());
            P::ReadEnded(*m_socket, entry.m_poolIndex);
            auto& pool = m_pools[entry.m_poolIndex];
            entry.m_state = state;
            pool.completed.emplace_back(entry.m_sequence, entry.m_entryIndex);
            if (--m_outstanding == 0)
                self = std::move(m_self);
            switch (state) {
            case EntryState::Failed:
                if (m_failure.value() == 0 || entry.m_sequence < m_failedSequence) {
                    m_failure = entry.m_error;
                    m_failedSequence = entry.m_sequence;
                }
                [[fallthrough]];
            case EntryState::Aborted:
                m_stopped = true;
                DropListed(later, self);
                dropped = std::move(entry.m_data);
                MarkGap(pool, entry.m_sequence, later);
                break;
            case EntryState::Received:
                if (pool.gap != 0 && entry.m_sequence > pool.gap)
                    dropped = std::move(entry.m_data);
                break;
            default:
                break;
            }
            ChooseOutcome();
        }
        this->Dispatch();
    }

    // Under the mutex: the data of the read with that number never comes, so neither may any read issued after it in
    // the pool; what they have received is dropped, and what they receive later is dropped on arrival.
    void MarkGap(Pool& pool, uint64_t sequence, std::vector<std::shared_ptr<Item>>& dropped)
    {
        if (pool.gap != 0 && pool.gap <= sequence)
            return;
        pool.gap = sequence;
        for (size_t i = 0; i < pool.count; ++i) {
            auto& entry = pool.entries[i];
            if (entry.m_state == EntryState::Received && entry.m_sequence > sequence && entry.m_data)
                dropped.push_back(std::move(entry.m_data));
        }
    }

    // Once no read is left: Failed with the stored failure, else Cancelled when the reads were stopped.
    void ChooseOutcome()
    {
        if (m_outstanding != 0 || this->GetFinalStatus() != FinalStatus::NotSet)
            return;
        if (m_failure.value() != 0) {
            this->m_error = m_failure;
            this->ChooseFinalStatus(FinalStatus::Failed);
            return;
        }
        if (!m_stopped)
            return;
        // An abort without Cancel (a closed socket) still passes through Cancelling.
        auto running = Status::Running;
        this->m_status.compare_exchange_strong(running, Status::Cancelling);
        if (this->m_status.load() == Status::Cancelling)
            this->ChooseFinalStatus(FinalStatus::Cancelled);
    }

    std::shared_ptr<Socket> m_socket;
    const uint64_t m_bufferSize;
    std::vector<Pool> m_pools;
    uint64_t m_outstanding = 0;
    std::shared_ptr<BufferRequest> m_self;
    bool m_stopped = false;
    Entry<P>* m_listedFirst = nullptr; // the reads numbered and not yet issued, in the order of their numbers
    Entry<P>* m_listedLast = nullptr;
    bool m_posting = false;              // a thread is in PostListed
    std::atomic<bool> m_issuing = false; // the poster has taken a read and is issuing it
    Pool* m_currentPool = nullptr;
    std::error_code m_failure;
    uint64_t m_failedSequence = 0;
};

template <class P>
void Entry<P>::IoCallback(uint32_t ioResult, uint64_t bytesTransferred)
{
    // The stream holds itself while a read is in flight; this keeps it until the completion has returned.
    const auto stream = m_owner->shared_from_this();
    const auto state = P::Complete(*m_owner->m_socket, ioResult, bytesTransferred, *m_data, m_error);
    m_owner->OnEntryCompleted(*this, state);
}

template <class P>
void Entry<P>::Requeue()
{
    m_owner->Requeue(*this);
}

} // namespace zebbase
