// A std::shared_mutex that is destroyed with its object. libstdc++ leaves a statically initialised pthread read-write
// lock undestroyed, and MinGW-w64's winpthreads then keeps the two semaphores that it made for each one. Any thread.
#pragma once

#include <pthread.h>

#include <shared_mutex>

namespace zebbase {

class SharedMutex : public std::shared_mutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;
    ~SharedMutex() { pthread_rwlock_destroy(static_cast<pthread_rwlock_t*>(native_handle())); }
};

} // namespace zebbase
