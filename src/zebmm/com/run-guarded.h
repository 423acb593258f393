// How the threads that deliver the COM layer's events and timers run one: on the default heap, and where it throws, a
// logged failure after which the next one runs. Plain functions, called with no lock of the COM layer held.
#pragma once

#include <functional>

#include "zebmm/com/com-functor.h"

namespace zebmm::com {

void RunEvent(ComFunctorBase& event) noexcept;
void RunTimerCallback(const std::function<void()>& callback) noexcept;

} // namespace zebmm::com
