// The watched hot keys: a list polled every 10 ms on a windowless thread timer.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// A Windows virtual-key code as a hot-key box holds it; 0 means no key.
using VirtualKeyCode = std::int32_t;
// 1000000 plus the entry's 1-based position in the list; 0 means inactive or refused.
using HotkeyId = std::int32_t;
// Sum of Alt 1, Ctrl 2, Shift 4, left Win 8; the held sum must equal it exactly.
using ModifierMask = std::int32_t;
// Window-procedure form: called with the firing id as the window argument and 0 for the rest.
using HotkeyCallback = WNDPROC;

struct HotkeyEntry {
    HotkeyId id; // 0 while switched off
    HotkeyCallback callback;
    VirtualKeyCode keyCode; // > 0: fires while down; < 0: fires when pressed since the last query
    ModifierMask modifiers;
    VirtualKeyCode extraKey; // 0 = none
    std::int32_t latched;
};

inline constexpr HotkeyId kFirstHotkeyId = 1000001;
inline constexpr UINT_PTR kPollTimerId = 6665;
inline constexpr UINT kPollPeriodMs = 10;

// Seams for tests; the defaults are the real calls.
using KeyStateQuery = SHORT(WINAPI*)(int);
using TimerStarter = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC);
extern KeyStateQuery QueryKeyState; // GetAsyncKeyState
extern TimerStarter StartTimer;     // SetTimer

// The list lives from program start to a normal exit.
void CreateHotkeyWatchList();
void FreeHotkeyWatchList();

HotkeyId WatchHotkey(HotkeyCallback callback, VirtualKeyCode keyCode, ModifierMask modifiers = 0,
                     VirtualKeyCode extraKey = 0);
int UnwatchHotkey(HotkeyId id = 0);

void PollHotkeys();
void CALLBACK PollTimerProc(HWND, UINT, UINT_PTR, DWORD);

// Read-only views of the list, for the close and for tests.
std::size_t HotkeyCount();
const HotkeyEntry* HotkeyAt(std::size_t position); // 1-based; null outside the list
