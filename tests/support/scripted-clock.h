// Lets a native test drive the system's millisecond counter, so that wraps and interleavings of the process clock can
// be set up. The function runs on whichever thread reads the counter.
#pragma once

#include <cstdint>
#include <functional>

namespace test {

// Replaces the counter until it is called again; an empty function brings back the real one.
void ScriptMillisecondCounter(std::function<uint32_t()> counter);

} // namespace test
