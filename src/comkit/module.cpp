#include "comkit/module.h"

namespace comkit {
namespace {

// Plain integers with constant initialisation: no constructor or destructor runs at load or unload.
constinit LONG g_objects = 0;
constinit LONG g_locks = 0;

} // namespace

LONG Module::Objects() noexcept
{
    return InterlockedCompareExchange(&g_objects, 0, 0);
}

LONG Module::Count() noexcept
{
    return Objects() + InterlockedCompareExchange(&g_locks, 0, 0);
}

void Module::ObjectMade() noexcept
{
    InterlockedIncrement(&g_objects);
}

void Module::ObjectGone() noexcept
{
    InterlockedDecrement(&g_objects);
}

void Module::Lock() noexcept
{
    InterlockedIncrement(&g_locks);
}

void Module::Unlock() noexcept
{
    InterlockedDecrement(&g_locks);
}

} // namespace comkit
