// The target of one overlapped socket operation at a time: it carries the operation's OVERLAPPED record and receives
// its completion on a pool thread. A request keeps itself alive through its owner reference from the start until its
// completion has been handled; a receive entry, which its stream keeps alive, uses the raw target instead.
#pragma once

#include <cstdint>
#include <memory>

namespace zebbase {

class AsyncIOCallback {
public:
    AsyncIOCallback() = default;
    AsyncIOCallback(const AsyncIOCallback&) = delete;
    AsyncIOCallback& operator=(const AsyncIOCallback&) = delete;
    virtual ~AsyncIOCallback() = default;

    // Called exactly once for every start, on a pool thread, with the Windows error code (0 on success).
    virtual void IoCallback(uint32_t ioResult, uint64_t bytesTransferred) = 0;

    // Zeroes the record and makes self the owner reference.
    void PrepareIo(std::shared_ptr<AsyncIOCallback> self);
    // Zeroes the record; the completion goes to this object, which someone else keeps alive.
    void PrepareRawIo();

    // The OVERLAPPED record to hand to Winsock.
    void* Overlapped() { return m_record.overlapped; }
    std::shared_ptr<AsyncIOCallback> TakeOwner() { return std::move(m_owner); }

    // The object whose record this is.
    static AsyncIOCallback* FromOverlapped(void* overlapped);

private:
    struct Record {
        alignas(8) unsigned char overlapped[32];
        AsyncIOCallback* target;
    };

    Record m_record{};
    std::shared_ptr<AsyncIOCallback> m_owner;
};

} // namespace zebbase
