// The operating system's protection of memory pages. Any thread calls it; it holds no state.
#pragma once

#include <cstddef>

namespace zebbase::platform {

// Makes the pages of [address, address + size) read-only, or readable and writable again; false when refused.
bool ProtectMemory(void* address, std::size_t size, bool readOnly);

} // namespace zebbase::platform
