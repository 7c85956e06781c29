#include "macro/PreciseDelay.h"
#include "tests/macro/MacroTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using macrotest::RunOnOwnThread;

struct DueTimeCase {
    std::int32_t amount;
    DelayUnit unit;
    std::int64_t due;
};

// Due times count in 100 ns steps, and a negative one is relative to now: 1 ms is 10000 steps, so
// it gives -10000. Units 0 to 5 are milliseconds, microseconds, seconds, minutes, hours and days.
// Unit 7 makes 2 into 2 * 7 = 14 ms, or -140000.
TEST(DelayDueTimeTest, FollowsTheUnitTable) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    const DueTimeCase cases[] = {
        {0, 0, 0},
        {1, 0, -10000},
        {100, 0, -1000000},
        {-5, 0, 50000}, // positive: an absolute time long past
        {25, 1, -250},
        {-7, 1, 70},
        {3, 2, -30000000},
        {-1, 2, 10000000},
        {2, 3, -1200000000},
        {1, 4, -36000000000},
        {1, 5, -864000000000},
        {2, 7, -140000}, // an unlisted unit counts as that many milliseconds
        {2, -3, 60000},
        {0, 5, 0},
        {std::numeric_limits<std::int32_t>::max(), 0, -21474836470000},
        {std::numeric_limits<std::int32_t>::min(), 0, 21474836480000},
        {10000000, 5, -8640000000000000000},                 // exact where it fits
        {std::numeric_limits<std::int32_t>::max(), 5, kMin}, // beyond 64 bits: saturates
        {std::numeric_limits<std::int32_t>::min(), 5, kMax},
    };
    for (const DueTimeCase& c : cases)
        EXPECT_EQ(DelayDueTime(c.amount, c.unit), c.due) << c.amount << " in unit " << c.unit;
}

// A timer callback gets no pointer from the test, so the count is a global.
int ticks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) {
    ++ticks;
}

// The callback runs only when its WM_TIMER is dispatched, so a wait that merely slept would leave
// ticks at 0.
TEST(PreciseDelayTest, DispatchesA10msTimerAndEndsAfterItsTime) {
    ticks = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, CountTick);
    const double start = fake::NowMs();
    PreciseDelay(100);
    const double elapsed = fake::NowMs() - start;
    KillTimer(nullptr, timer);
    EXPECT_GE(elapsed, 100.0);
    EXPECT_LT(elapsed, 1000.0);
    EXPECT_GE(ticks, 3); // about 10; few on a busy machine, but never none
}

struct ShortCase {
    std::int32_t amount;
    DelayUnit unit;
    double atLeastMs;
};

TEST(PreciseDelayTest, WaitsItsUnitsAndNotAtAllForZeroOrNegative) {
    // A negative amount gives a positive due time, which is an absolute time long past, so the
    // wait ends at once: -1 in unit 2 must not take a second.
    const ShortCase cases[] = {
        {0, 0, 0.0}, {-50, 0, 0.0}, {-1, 2, 0.0}, {25, 1, 0.025}, {2, 7, 14.0}, {30, 0, 30.0},
    };
    for (const ShortCase& c : cases) {
        const double start = fake::NowMs();
        PreciseDelay(c.amount, c.unit);
        const double elapsed = fake::NowMs() - start;
        EXPECT_GE(elapsed, c.atLeastMs) << c.amount << " in unit " << c.unit;
        EXPECT_LT(elapsed, c.atLeastMs + 100.0) << c.amount << " in unit " << c.unit;
    }
}

int nestedRuns = 0;
void CALLBACK RunLongDelayOnce(HWND, UINT, UINT_PTR timer, DWORD) {
    // Killed first, because the nested delay dispatches timers too and would run this handler
    // again.
    KillTimer(nullptr, timer);
    if (nestedRuns++ == 0)
        PreciseDelay(300);
}

// The handler starts at about 10 ms and keeps the thread for 300 ms, so the outer 100 ms run out
// inside it. The outer delay should then return at about 310 ms.
TEST(PreciseDelayTest, RunningOutDuringANestedHandlerEndsWithoutWaitingAgain) {
    nestedRuns = 0;
    SetTimer(nullptr, 0, 10, RunLongDelayOnce);
    const double start = fake::NowMs();
    PreciseDelay(100);
    const double elapsed = fake::NowMs() - start;
    EXPECT_EQ(nestedRuns, 1);
    EXPECT_GE(elapsed, 300.0);
    // Waiting its 100 ms again after the handler would take it past 400.
    EXPECT_LT(elapsed, 390.0);
}

double postedAt = -1;
double sentAt = -1;
double innerDelayEnd = -1;
double queuedBehindAt = -1;
constexpr UINT kRunsADelay = WM_APP + 2;
constexpr UINT kQueuedBehind = WM_APP + 3;
LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        postedAt = fake::NowMs();
        return 0;
    }
    if (message == WM_APP + 1) {
        sentAt = fake::NowMs();
        return 42;
    }
    if (message == kRunsADelay) {
        PreciseDelay(300);
        innerDelayEnd = fake::NowMs();
        return 0;
    }
    if (message == kQueuedBehind) {
        queuedBehindAt = fake::NowMs();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateProbe() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DelayProbe";
    RegisterClassW(&wc); // a second time fails harmlessly: the class is there
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
}

struct Sender {
    HWND probe;
    DWORD_PTR answer;
};
DWORD WINAPI PostThenSend(LPVOID param) {
    auto* sender = static_cast<Sender*>(param);
    // The two sleeps put the post at about 40 ms and the send at about 80 ms, well inside the 400
    // ms delay.
    Sleep(40);
    PostMessageW(sender->probe, WM_APP, 0, 0);
    Sleep(40);
    // Blocks until the probe's thread handles the message; the 5 s limit lets this thread end
    // within the test's 10 s wait even without an answer.
    SendMessageTimeoutW(sender->probe, WM_APP + 1, 0, 0, SMTO_NORMAL, 5000, &sender->answer);
    return 0;
}

TEST(PreciseDelayTest, PostedAndSentMessagesAreHandledWhileItWaits) {
    HWND probe = CreateProbe();
    ASSERT_NE(probe, nullptr);
    postedAt = sentAt = -1;
    Sender sender{probe, 0};
    const double start = fake::NowMs();
    HANDLE thread = CreateThread(nullptr, 0, PostThenSend, &sender, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    PreciseDelay(400);
    const double end = fake::NowMs();
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    DestroyWindow(probe);
    EXPECT_GE(end - start, 400.0);
    // Neither kind of message wakes the wait unless the mask names it; nothing else wakes it here.
    EXPECT_GT(postedAt, start);
    EXPECT_LT(postedAt, end);
    EXPECT_GT(sentAt, postedAt);
    EXPECT_LT(sentAt, end);
    EXPECT_EQ(sender.answer, 42u);
}

void CALLBACK PostQuitSeven(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    PostQuitMessage(7);
}

TEST(PreciseDelayTest, WmQuitEndsTheDelayAndStillReachesTheLoop) {
    // The starting values are the opposite of what is expected, so the test fails if the thread's
    // function never runs.
    struct Seen {
        bool pendingBefore = true;
        double delayMs = 0;
        bool pendingAfter = false;
        double secondDelayMs = 0;
        int loopExitCode = -1;
        double loopMs = 0;
    } seen;
    RunOnOwnThread([&] {
        seen.pendingBefore = QuitPending();
        // Fires at about 20 ms, so the 5000 ms delay below has to be cut short by the quit.
        SetTimer(nullptr, 0, 20, PostQuitSeven);
        double start = fake::NowMs();
        PreciseDelay(5000);
        seen.delayMs = fake::NowMs() - start;
        seen.pendingAfter = QuitPending();
        start = fake::NowMs();
        PreciseDelay(5000); // the program is ending: no more waiting
        seen.secondDelayMs = fake::NowMs() - start;
        // The thread's own loop, as the program's: it must still get WM_QUIT and end.
        start = fake::NowMs();
        seen.loopExitCode = macrotest::LoopUntilQuit(2000);
        seen.loopMs = fake::NowMs() - start;
    });
    EXPECT_FALSE(seen.pendingBefore);
    EXPECT_GE(seen.delayMs, 20.0);
    EXPECT_LT(seen.delayMs, 2000.0);
    EXPECT_TRUE(seen.pendingAfter);
    EXPECT_LT(seen.secondDelayMs, 100.0);
    EXPECT_EQ(seen.loopExitCode, 7);
    EXPECT_LT(seen.loopMs, 1000.0);
    EXPECT_FALSE(QuitPending()); // another thread's quit is not this one's
}

// The calls behind the delay's seam: the real ones, except where a case makes them fail.
// Timers get names, so a test can see whether any is still open however handle values are
// reused.
struct Failing {
    bool create;
    bool arm;
    bool timerWait;
};
Failing failing{};
std::vector<std::wstring> timerNames;
int fallbackWaits = 0;

// A name is never used twice: a timer left open would be opened again under it.
LPCWSTR NextTimerName() {
    static int made = 0;
    timerNames.push_back(L"DelayTestTimer" + std::to_wstring(GetCurrentProcessId()) + L"." +
                         std::to_wstring(made++));
    return timerNames.back().c_str();
}
HANDLE WINAPI NamedTimerEx(LPSECURITY_ATTRIBUTES security, LPCWSTR, DWORD flags, DWORD access) {
    return failing.create ? nullptr
                          : CreateWaitableTimerExW(security, NextTimerName(), flags, access);
}
HANDLE WINAPI NamedTimer(LPSECURITY_ATTRIBUTES security, BOOL manualReset, LPCSTR) {
    return failing.create ? nullptr : CreateWaitableTimerW(security, manualReset, NextTimerName());
}
BOOL WINAPI ArmUnlessFailing(HANDLE timer, const LARGE_INTEGER* due, LONG period,
                             PTIMERAPCROUTINE routine, LPVOID arg, BOOL resume) {
    return failing.arm ? FALSE : SetWaitableTimer(timer, due, period, routine, arg, resume);
}
DWORD WINAPI CountingWait(DWORD count, const HANDLE* handles, DWORD ms, DWORD mask, DWORD flags) {
    if (count == 0)
        ++fallbackWaits;
    else if (failing.timerWait)
        return WAIT_FAILED;
    return MsgWaitForMultipleObjectsEx(count, handles, ms, mask, flags);
}

double ThreadCpuMs() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return static_cast<double>(k.QuadPart + u.QuadPart) / 10000.0;
}

class DelaySeamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        failing = Failing{};
        timerNames.clear();
        fallbackWaits = 0;
        DelayPlatform = DelayCalls{NamedTimerEx, NamedTimer, ArmUnlessFailing, CountingWait};
    }
    void TearDown() override {
        DelayPlatform = real_;
        failing = Failing{};
    }

    static void ExpectEveryTimerClosed() {
        for (const std::wstring& name : timerNames) {
            HANDLE left = OpenWaitableTimerW(SYNCHRONIZE, FALSE, name.c_str());
            EXPECT_EQ(left, nullptr) << "timer left open";
            if (left)
                CloseHandle(left);
        }
    }

  private:
    const DelayCalls real_ = DelayPlatform;
};

struct FallbackCase {
    const char* what;
    Failing failing;
};

TEST_F(DelaySeamTest, WithoutAUsableTimerItStillWaitsItsTimeAndDispatchesWithoutSpinning) {
    const FallbackCase cases[] = {
        {"no timer can be made", {true, false, false}},
        {"no timer can be armed", {false, true, false}},
        {"the wait on the timer fails", {false, false, true}},
    };
    HWND probe = CreateProbe();
    ASSERT_NE(probe, nullptr);
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.what);
        failing = c.failing;
        timerNames.clear();
        fallbackWaits = 0;
        ticks = 0;
        postedAt = sentAt = -1;
        Sender sender{probe, 0};
        const UINT_PTR tick = SetTimer(nullptr, 0, 10, CountTick);
        HANDLE thread = CreateThread(nullptr, 0, PostThenSend, &sender, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        const double cpuStart = ThreadCpuMs();
        const double start = fake::NowMs();
        PreciseDelay(300);
        const double end = fake::NowMs();
        const double cpuMs = ThreadCpuMs() - cpuStart;
        KillTimer(nullptr, tick);
        EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        CloseHandle(thread);

        EXPECT_GE(end - start, 300.0);
        EXPECT_LT(end - start, 2000.0);
        EXPECT_GE(ticks, 3);
        EXPECT_GT(postedAt, start);
        EXPECT_LT(postedAt, end);
        EXPECT_GT(sentAt, postedAt);
        EXPECT_LT(sentAt, end);
        EXPECT_EQ(sender.answer, 42u);
        // Asleep in the kernel between messages: a polling loop burns a good part of the time
        // (PeekMessage alone takes about a third of it under Wine) or makes a wait per pass.
        EXPECT_LT(cpuMs, (end - start) / 5);
        EXPECT_GE(fallbackWaits, 1);
        EXPECT_LE(fallbackWaits, 2 * ticks + 10);
        EXPECT_EQ(timerNames.empty(), c.failing.create);
        ExpectEveryTimerClosed();
    }
    DestroyWindow(probe);
}

struct QueuedCase {
    const char* what;
    bool withTimer;
    bool nested;
};

// The loop that dispatched the handler starting the delay has already seen the message queued
// behind that handler's: it is not new input when the delay's wait begins.
TEST_F(DelaySeamTest, AMessageQueuedBehindTheHandlerThatStartsItIsHandledAtOnce) {
    const QueuedCase cases[] = {
        {"from the thread's own loop", true, false},
        {"nested in another delay", true, true},
        {"from the thread's own loop, without a timer", false, false},
        {"nested in another delay, without a timer", false, true},
    };
    HWND probe = CreateProbe();
    ASSERT_NE(probe, nullptr);
    for (const QueuedCase& c : cases) {
        SCOPED_TRACE(c.what);
        failing = Failing{!c.withTimer, false, false};
        innerDelayEnd = queuedBehindAt = -1;
        const double start = fake::NowMs();
        PostMessageW(probe, kRunsADelay, 0, 0);
        PostMessageW(probe, kQueuedBehind, 0, 0);
        if (c.nested) {
            PreciseDelay(500);
        } else {
            MSG msg;
            ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
            ASSERT_EQ(msg.message, kRunsADelay);
            DispatchMessageW(&msg);
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        EXPECT_GE(innerDelayEnd - start, 300.0);
        EXPECT_GT(queuedBehindAt, start);
        // Handled inside the 300 ms delay, not left until it ends.
        EXPECT_LT(queuedBehindAt, innerDelayEnd);
    }
    DestroyWindow(probe);
}

} // namespace
