#include "macro/PreciseDelay.h"

#include "macro/KernelHandle.h"

#include <windows.h>

#include <limits>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

DelayCalls DelayPlatform = {CreateWaitableTimerExW, CreateWaitableTimerA, SetWaitableTimer,
                            MsgWaitForMultipleObjectsEx};

namespace {

// QS_KEY, QS_MOUSEMOVE, QS_MOUSEBUTTON, QS_POSTMESSAGE, QS_TIMER, QS_PAINT, QS_SENDMESSAGE,
// QS_HOTKEY: everything but raw input.
constexpr DWORD kWakeMask = 0xFF;

// A delay runs in a handler that a loop dispatched after its PeekMessage or GetMessage had
// looked at the queue; whatever was queued behind that handler's message is then no longer new,
// and a plain wait sleeps through it until the timer ends the delay. This flag wakes the wait
// for input that is there, not only for input that is new.
constexpr DWORD kWaitFlags = MWMO_INPUTAVAILABLE;

// Milliseconds per DelayUnit 0 to 5; microseconds (1) have a rule of their own.
constexpr double kMsPerUnit[] = {1.0, 0.0, 1000.0, 60000.0, 3600000.0, 86400000.0};

// WM_QUIT lives in one thread's queue, so its hand-back is remembered per thread.
thread_local bool quitPending = false;

bool Arm(const KernelHandle& timer, std::int64_t dueTime) {
    LARGE_INTEGER due;
    due.QuadPart = dueTime;
    return DelayPlatform.setTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE) != FALSE;
}

// The high-resolution kind wakes within a fraction of a millisecond where the system has it;
// where it is refused, or cannot take this due time, the classic timer does the same job.
KernelHandle CreateArmedTimer(std::int64_t dueTime) {
    KernelHandle timer(DelayPlatform.createTimerEx(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS));
    if (timer && Arm(timer, dueTime))
        return timer;
    timer = KernelHandle(DelayPlatform.createTimer(nullptr, FALSE, nullptr));
    if (timer && Arm(timer, dueTime))
        return timer;
    return KernelHandle(nullptr);
}

// Dispatches every pending message of the thread. A nested loop that swallowed WM_QUIT would
// keep the program's own loop from ever ending, so it is posted again and false comes back.
bool ProcessPendingMessages() {
    MSG msg;
    while (!quitPending && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            quitPending = true;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return !quitPending;
}

std::int64_t Elapsed100ns(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    const std::int64_t ticks = now.QuadPart - start.QuadPart;
    return ticks / frequency.QuadPart * 10000000 +
           ticks % frequency.QuadPart * 10000000 / frequency.QuadPart;
}

// Without a usable timer the rest of the time passes in message waits with a time-out,
// rounded up to whole milliseconds so the delay is never short.
void WaitWithoutTimer(std::int64_t dueTime, const LARGE_INTEGER& start) {
    if (dueTime >= 0)
        return;
    const std::int64_t total = dueTime == std::numeric_limits<std::int64_t>::min()
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : -dueTime;
    for (;;) {
        const std::int64_t remaining = total - Elapsed100ns(start);
        if (remaining <= 0)
            return;
        const std::int64_t ms = remaining / 10000 + (remaining % 10000 != 0 ? 1 : 0);
        const DWORD timeout = ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
        const DWORD result = DelayPlatform.msgWait(0, nullptr, timeout, kWakeMask, kWaitFlags);
        if (result == WAIT_TIMEOUT)
            continue;
        if (result == WAIT_FAILED || !ProcessPendingMessages())
            return;
    }
}

} // namespace

std::int64_t DelayDueTime(std::int32_t amount, DelayUnit unit) {
    double due;
    if (unit == 1) {
        due = static_cast<double>(amount) * -10.0;
    } else {
        const double factor = unit >= 0 && unit <= 5 ? kMsPerUnit[unit] : static_cast<double>(unit);
        due = static_cast<double>(amount) * factor * -10000.0;
    }
    // Converting a double outside the 64-bit range is undefined; such times saturate.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (due >= kTwoTo63)
        return std::numeric_limits<std::int64_t>::max();
    if (due < -kTwoTo63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(due);
}

void PreciseDelay(std::int32_t amount, DelayUnit unit) {
    if (quitPending)
        return;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    const std::int64_t dueTime = DelayDueTime(amount, unit);

    KernelHandle timer = CreateArmedTimer(dueTime);
    if (!timer) {
        WaitWithoutTimer(dueTime, start);
        return;
    }
    HANDLE handle = timer.get();
    for (;;) {
        const DWORD result = DelayPlatform.msgWait(1, &handle, INFINITE, kWakeMask, kWaitFlags);
        if (result == WAIT_OBJECT_0)
            return;
        if (result == WAIT_FAILED) {
            timer.Close();
            WaitWithoutTimer(dueTime, start);
            return;
        }
        if (!ProcessPendingMessages())
            return;
    }
}

bool QuitPending() {
    return quitPending;
}
