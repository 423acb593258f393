// The native stand-in for the page protection of the operating system.
#include "zebbase/platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace zebbase::platform {

bool ProtectMemory(void* address, std::size_t size, bool readOnly)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(address) + size;
    return mprotect(reinterpret_cast<void*>(start), end - start, readOnly ? PROT_READ : PROT_READ | PROT_WRITE) == 0;
}

} // namespace zebbase::platform
