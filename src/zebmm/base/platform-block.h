// The platform allocator behind a 16-byte header that records the block's total size: memory that no heap owns.
// Any thread calls it.
#pragma once

#include <cstddef>

namespace zebmm {

constexpr std::size_t kPlatformHeaderSize = 16;

// Null when the platform has no memory or size + 16 does not fit.
void* PlatformAllocate(std::size_t size);
// Returns the size that was asked for.
std::size_t PlatformFree(void* pointer);

} // namespace zebmm
