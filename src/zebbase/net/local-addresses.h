// What the machine's network offers: whether it has IPv6, and the address of each of its interfaces. Any thread
// calls these; they hold no state and read the system afresh on every call.
#pragma once

#include "zebbase/net/ip-address.h"

#include <vector>

namespace zebbase {

// Whether an IPv6 socket can be made. Winsock must have been started.
bool PlatformSupportsIPv6();

// The first unicast address of each adapter that is up and is no tunnel, in the system's order, of the family of the
// type (IPv6, else IPv4); the loopback adapter only when asked. Empty when the list cannot be read.
std::vector<IPAddress> GetLocalAddresses(AddressType type, bool includeLoopback);

} // namespace zebbase
