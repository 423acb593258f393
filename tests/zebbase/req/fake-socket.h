// A socket whose reads and writes the test completes by hand, from any thread, so that the receive stream and the
// stream write can be driven through completion orders that a real network rarely gives.
#pragma once

#include "zebbase/req/buffer-request.h"
#include "zebbase/req/error-category.h"
#include "zebbase/req/request.h"
#include "zebbase/text/char-stream.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test {

struct FakeChunk {
    FakeChunk(uint8_t* bytes, uint64_t length) : bytes(bytes), length(length) {}
    virtual ~FakeChunk() = default;
    uint8_t* bytes;
    uint64_t length;
    uint64_t transferred = 0;
};

class FakeSocket {
public:
    struct Read {
        zebbase::AsyncIOCallback* target;
        uint8_t* bytes;
        uint64_t capacity;
        bool afterClose = false;
    };

    // The reads issued and not yet completed, in issue order.
    size_t PendingReads()
    {
        const std::scoped_lock lock(m_mutex);
        return m_reads.size();
    }
    size_t IssuedReads()
    {
        const std::scoped_lock lock(m_mutex);
        return m_issued;
    }

    // Completes the pending read at that position (0 is the oldest) with the text, or with an error when the code is
    // not 0, as a pool thread would.
    void Complete(size_t position, std::string_view text, uint32_t code = 0) { Deliver(*Take(position), text, code); }

    // The pending read at that position, taken out, or nothing when there is none.
    std::optional<Read> Take(size_t position)
    {
        const std::scoped_lock lock(m_mutex);
        if (position >= m_reads.size())
            return std::nullopt;
        const auto read = m_reads[position];
        m_reads.erase(m_reads.begin() + static_cast<std::ptrdiff_t>(position));
        return read;
    }

    static void Deliver(const Read& read, std::string_view text, uint32_t code = 0)
    {
        std::memcpy(read.bytes, text.data(), std::min<size_t>(text.size(), read.capacity));
        read.target->IoCallback(code, text.size());
    }

    // Ends every pending read as a close does. A read issued after the close never reached a socket and fails with
    // WSAENOTSOCK, as the pool reports it.
    void Close()
    {
        {
            const std::scoped_lock lock(m_mutex);
            m_closed = true;
        }
        while (const auto read = Take(0))
            Deliver(*read, "", read->afterClose ? 10038 : 995);
    }

    // Called on the issuing thread before and after each read is issued, without the socket's mutex: a test holds
    // the issuing thread there to open a window between two threads deterministically.
    std::function<void()> beforeIssue;
    std::function<void()> afterIssue;

    void Issue(zebbase::AsyncIOCallback& target, FakeChunk& chunk)
    {
        if (beforeIssue)
            beforeIssue();
        {
            const std::scoped_lock lock(m_mutex);
            m_reads.push_back({&target, chunk.bytes, chunk.length, m_closed});
            ++m_issued;
        }
        if (afterIssue)
            afterIssue();
    }

    std::atomic<int> readsInFlight{0};

private:
    std::mutex m_mutex;
    std::vector<Read> m_reads;
    size_t m_issued = 0;
    bool m_closed = false;
};

// The socket as the receive stream sees it: 0 bytes is the peer's close, 995 an abort, other codes failures.
struct FakeStream {
    using Socket = FakeSocket;
    using Item = FakeChunk;

    static size_t PoolCount(const Socket&) { return 1; }
    template <class Alloc>
    static std::shared_ptr<Item> MakeItem(const Alloc& allocator, Socket&, size_t, uint8_t* bytes, uint64_t size)
    {
        return std::allocate_shared<FakeChunk>(allocator, bytes, size);
    }
    static void Receive(Socket& socket, size_t, zebbase::AsyncIOCallback& entry, Item& item)
    {
        socket.Issue(entry, item);
    }
    static void ReadStarted(Socket& socket, size_t) { ++socket.readsInFlight; }
    static void ReadEnded(Socket& socket, size_t) { --socket.readsInFlight; }
    static zebbase::EntryState Complete(Socket&, uint32_t ioResult, uint64_t bytes, Item& item, std::error_code& error)
    {
        item.transferred = 0;
        if (ioResult == 995)
            return zebbase::EntryState::Aborted;
        if (ioResult != 0) {
            error = {static_cast<int>(ioResult), std::system_category()};
            return zebbase::EntryState::Failed;
        }
        if (bytes == 0) {
            error = zebbase::MakeError(zebbase::ErrorCode::ClosedByPeer);
            return zebbase::EntryState::Failed;
        }
        item.transferred = bytes;
        return zebbase::EntryState::Received;
    }
};

using FakeReadStream = zebbase::BufferRequest<FakeStream>;

// The text of a received chunk.
inline std::string Text(const std::shared_ptr<FakeChunk>& chunk)
{
    return {reinterpret_cast<const char*>(chunk->bytes), static_cast<size_t>(chunk->transferred)};
}

} // namespace test
