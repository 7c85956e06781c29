// Waits on a waitable timer while the thread keeps processing its messages.
#pragma once

#include <cstdint>

// 0 ms, 1 us, 2 s, 3 min, 4 h, 5 days; any other value u counts as u milliseconds.
using DelayUnit = std::int32_t;

// SetWaitableTimer's due time for the amount: negative is relative, 0 or more lies in the past.
std::int64_t DelayDueTime(std::int32_t amount, DelayUnit unit = 0);

void PreciseDelay(std::int32_t amount, DelayUnit unit = 0);

// True once a delay on this thread has taken WM_QUIT and handed it back to the thread's own
// loop. From then on delays return at once and the runners stop: the program is ending.
bool QuitPending();
