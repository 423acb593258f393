#include "zebbase/base/random-engine.h"

#include "zebbase/thread/mutex.h"

namespace zebbase {

zebbase::Mutex& SharedRandom::Mutex()
{
    static zebbase::Mutex mutex;
    return mutex;
}

std::mt19937& SharedRandom::Engine()
{
    // Called under the mutex. The engine is plain data and owns no memory.
    static std::mt19937 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937(seed);
    }();
    return engine;
}

uint32_t SharedRandom::Uniform(uint32_t low, uint32_t high)
{
    return Use([&](std::mt19937& engine) { return std::uniform_int_distribution<uint32_t>(low, high)(engine); });
}

} // namespace zebbase
