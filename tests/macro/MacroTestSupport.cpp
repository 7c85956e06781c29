/*
 * Sets up and clears away the engine's surroundings for each macro test, and gives tests message
 * loops and a thread to run on. SetUp points the engine's seams at the fakes before it creates the
 * watch list; TearDown releases keys and kills timers before it puts the real functions back.
 */
#include "tests/macro/MacroTestSupport.h"

#include "macro/PreciseDelay.h"

namespace macrotest {
namespace {

std::vector<UINT_PTR> pollTimers;

// Keeps the returned id, not the one passed in: for a timer without a window the system picks the
// id, and KillTimer needs that one.
UINT_PTR WINAPI RecordingSetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
    const UINT_PTR timer = SetTimer(hwnd, id, ms, proc);
    pollTimers.push_back(timer);
    return timer;
}

DWORD WINAPI ThreadMain(LPVOID fn) {
    (*static_cast<const std::function<void()>*>(fn))();
    return 0;
}

} // namespace

void PumpFor(double ms) {
    const double end = fake::NowMs() + ms;
    for (double now = fake::NowMs(); now < end; now = fake::NowMs()) {
        // The cast drops the fraction, so 0.4 ms left would become a zero timeout and a busy loop;
        // the 1 added prevents that.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now) + 1,
                                  QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

int LoopUntilQuit(double maxMs) {
    const double end = fake::NowMs() + maxMs;
    for (double now = fake::NowMs(); now < end; now = fake::NowMs()) {
        // MWMO_INPUTAVAILABLE also wakes the wait for messages that an earlier peek saw but left
        // in the queue.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now) + 1, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return static_cast<int>(msg.wParam);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return -1;
}

void RunOnOwnThread(const std::function<void()>& fn) {
    // The thread gets the address of fn, not a copy, so fn must stay alive until the thread ends.
    HANDLE thread =
        CreateThread(nullptr, 0, ThreadMain, const_cast<std::function<void()>*>(&fn), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
}

void MacroFixture::SetUp() {
    fake::Reset();
    SendKeyEvent = fake::SendKey;
    QueryKeyState = fake::KeyState;
    StartTimer = RecordingSetTimer;
    CreateHotkeyWatchList();
    SetMacroBoxes(&boxes);
}

void MacroFixture::TearDown() {
    ReleaseHeldKeys(); // into the fake, so no test leaves the record to the next
    SetMacroBoxes(nullptr);
    for (UINT_PTR timer : pollTimers)
        KillTimer(nullptr, timer);
    pollTimers.clear();
    FreeHotkeyWatchList();
    fake::OnEvent(nullptr);
    // Comes after ReleaseHeldKeys, whose key-ups would otherwise go to the real keyboard.
    SendKeyEvent = keybd_event;
    QueryKeyState = GetAsyncKeyState;
    StartTimer = SetTimer;
    // The quit hand-back is tested on threads of their own; this one must never see it.
    EXPECT_FALSE(QuitPending());
}

} // namespace macrotest
