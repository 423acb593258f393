// The stand-in host's discover command: runs the proxy's device detector for a while and prints a line for each
// device found ("found URL NAME") or lost ("lost URL"). It runs on the host's single-threaded apartment, whose
// messages the pump function handles while it waits.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace host {

// The exit status: 0 also when nothing was found, 1 when the proxy could not be started.
int Discover(DWORD seconds, const std::function<void(const std::wstring&)>& out,
             const std::function<void(DWORD)>& pump);

} // namespace host
