// The process's one random engine, a std::mt19937 seeded once from std::random_device, so that hosts started
// together draw different UUIDs, nonces and delays. Any thread draws; a mutex serialises the draws.
#pragma once

#include "zebbase/thread/mutex.h"

#include <cstdint>
#include <mutex>
#include <random>

namespace zebbase {

class SharedRandom {
public:
    // Runs draw with the engine, under its lock, and returns what draw returns.
    template <typename Draw>
    static auto Use(Draw&& draw)
    {
        const std::scoped_lock lock(Mutex());
        return draw(Engine());
    }

    // A uniformly drawn integer of [low, high].
    static uint32_t Uniform(uint32_t low, uint32_t high);

private:
    static zebbase::Mutex& Mutex();
    static std::mt19937& Engine();
};

} // namespace zebbase
