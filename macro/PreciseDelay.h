// Waits on a waitable timer while the thread keeps processing its messages.
#pragma once

#include <windows.h>

#include <cstdint>

// 0 ms, 1 us, 2 s, 3 min, 4 h, 5 days; any other value u counts as u milliseconds.
using DelayUnit = std::int32_t;

// SetWaitableTimer's due time for the amount: negative is relative, 0 or more lies in the past.
std::int64_t DelayDueTime(std::int32_t amount, DelayUnit unit = 0);

void PreciseDelay(std::int32_t amount, DelayUnit unit = 0);

// Seam for tests, so they can make the timer fail. The defaults are the real calls:
// CreateWaitableTimerExW, CreateWaitableTimerA, SetWaitableTimer, MsgWaitForMultipleObjectsEx.
struct DelayCalls {
    HANDLE(WINAPI* createTimerEx)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
    HANDLE(WINAPI* createTimer)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
    BOOL(WINAPI* setTimer)(HANDLE, const LARGE_INTEGER*, LONG, PTIMERAPCROUTINE, LPVOID, BOOL);
    DWORD(WINAPI* msgWait)(DWORD, const HANDLE*, DWORD, DWORD, DWORD);
};
extern DelayCalls DelayPlatform;

// True once a delay on this thread has taken WM_QUIT and handed it back to the thread's own
// loop. From then on delays return at once and the runners stop: the program is ending.
bool QuitPending();
