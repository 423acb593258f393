/*
 * Changes page protection with VirtualProtect, which affects whole pages, including neighbouring
 * data on them.
 */
#include "zebbase/platform/memory.h"

#include <windows.h>

namespace zebbase::platform {

bool ProtectMemory(void* address, std::size_t size, bool readOnly)
{
    // VirtualProtect fails without a place for the old protection.
    DWORD previous = 0;
    return VirtualProtect(address, size, readOnly ? PAGE_READONLY : PAGE_READWRITE, &previous) != 0;
}

} // namespace zebbase::platform
