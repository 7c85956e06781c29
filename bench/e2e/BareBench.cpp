// The bare programs the end-to-end benchmark measures the real one against, each the least
// that does the same job:
//
//   bare_bench.exe timer [window]              a 10 ms windowless thread timer, nothing else;
//                                              with "window", also a shown window of its own
//   bare_bench.exe poll <vk> <send vk> [vk...] a 10 ms GetAsyncKeyState poller: when vk goes
//                                              down, one synthetic key-down and up of send vk;
//                                              the further keys are only read each tick
//   bare_bench.exe combo <start ms> <vk> <delay> ...
//                                              after start ms, presses each vk (down, 50 ms,
//                                              up, 50 ms) and then waits its delay, every wait
//                                              on a bare waitable timer, like a combo's steps
//
// All run until killed, except combo, which ends after its last key.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

int gWatched = 0;
int gSend = 0;
bool gLatched = false;
std::vector<int> gAlsoPolled;  // only read, as a watcher of that many keys would

void CALLBACK PollTick(HWND, UINT, UINT_PTR, DWORD) {
    for (const int vk : gAlsoPolled)
        GetAsyncKeyState(vk);
    const bool down = GetAsyncKeyState(gWatched) < 0;
    if (down && !gLatched) {
        const BYTE scan = static_cast<BYTE>(MapVirtualKeyA(static_cast<UINT>(gSend), MAPVK_VK_TO_VSC));
        keybd_event(static_cast<BYTE>(gSend), scan, 0, 0);
        keybd_event(static_cast<BYTE>(gSend), scan, KEYEVENTF_KEYUP, 0);
    }
    gLatched = down;
}

void CALLBACK IdleTick(HWND, UINT, UINT_PTR, DWORD) {}

int RunTimerLoop(TIMERPROC tick) {
    SetTimer(nullptr, 0, 10, tick);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}

// The same kind of timer the engine asks for first.
HANDLE CreateTimer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    return timer ? timer : CreateWaitableTimerW(nullptr, FALSE, nullptr);
}

void Wait(HANDLE timer, int ms) {
    if (ms <= 0)
        return;
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // relative, in 100 ns
    SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
    WaitForSingleObject(timer, INFINITE);
}

void Send(int vk, DWORD flags) {
    const BYTE scan = static_cast<BYTE>(MapVirtualKeyA(static_cast<UINT>(vk), MAPVK_VK_TO_VSC));
    keybd_event(static_cast<BYTE>(vk), scan, flags, 0);
}

int RunCombo(int argc, wchar_t** argv) {
    HANDLE timer = CreateTimer();
    if (!timer)
        return 3;
    Wait(timer, _wtoi(argv[2]));
    for (int i = 3; i + 1 < argc; i += 2) {
        const int vk = _wtoi(argv[i]);
        Send(vk, 0);
        Wait(timer, 50);
        Send(vk, KEYEVENTF_KEYUP);
        Wait(timer, 50);
        Wait(timer, _wtoi(argv[i + 1]));
    }
    CloseHandle(timer);
    return 0;
}

}  // namespace

// A GUI program like the real one, so neither has a console to pay for.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const int argc = __argc;
    wchar_t** argv = __wargv;
    if (argc >= 2 && std::wcscmp(argv[1], L"timer") == 0) {
        // A process with a shown window also answers the X server, as the program does.
        if (argc >= 3 && std::wcscmp(argv[2], L"window") == 0)
            CreateWindowExW(0, L"STATIC", L"bare timer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 400,
                            320, 200, nullptr, nullptr, nullptr, nullptr);
        return RunTimerLoop(IdleTick);
    }
    if (argc >= 4 && std::wcscmp(argv[1], L"poll") == 0) {
        gWatched = _wtoi(argv[2]);
        gSend = _wtoi(argv[3]);
        for (int i = 4; i < argc; ++i)
            gAlsoPolled.push_back(_wtoi(argv[i]));
        return RunTimerLoop(PollTick);
    }
    if (argc >= 5 && std::wcscmp(argv[1], L"combo") == 0)
        return RunCombo(argc, argv);
    return 2;
}
