#include "zebmm/base/platform-block.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace zebmm {

void* PlatformAllocate(std::size_t size)
{
    if (size > std::numeric_limits<std::size_t>::max() - kPlatformHeaderSize)
        return nullptr;
    auto* block = static_cast<std::size_t*>(std::malloc(size + kPlatformHeaderSize));
    if (!block)
        return nullptr;
    block[0] = size + kPlatformHeaderSize;
    return reinterpret_cast<std::uint8_t*>(block) + kPlatformHeaderSize;
}

std::size_t PlatformFree(void* pointer)
{
    auto* block = reinterpret_cast<std::size_t*>(static_cast<std::uint8_t*>(pointer) - kPlatformHeaderSize);
    const auto size = block[0] - kPlatformHeaderSize;
    std::free(block);
    return size;
}

} // namespace zebmm
