// The host's main thread between calls: it pumps its messages, as a host's thread of a single-threaded apartment
// does, until a time has passed or Ctrl-C asked it to stop. The main thread calls Pump; the console's handler thread
// sets the stop.
#pragma once

#include <windows.h>

namespace host {

// Lets Ctrl-C and the console's close ask the program to stop, instead of ending it.
void StopOnConsoleSignal();
bool StopAsked();

// Pumps the thread's messages for up to the given time, or until a stop is asked.
void Pump(DWORD milliseconds);

} // namespace host
