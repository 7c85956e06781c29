#include "hotkeys/HotkeyWatch.h"
#include "tests/support/FakeKeyboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Call {
    char routine;
    HotkeyId id;
};
std::vector<Call> calls;
std::function<void()> duringA; // lets a test act inside a callback

// The entry's id arrives in the window parameter; the other three arguments must be zero.
LRESULT CALLBACK RoutineA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    EXPECT_EQ(msg, 0u);
    EXPECT_EQ(wp, 0u);
    EXPECT_EQ(lp, 0);
    calls.push_back({'A', static_cast<HotkeyId>(reinterpret_cast<INT_PTR>(hwnd))});
    if (duringA) {
        // Copied and cleared before it runs, because the action may poll again and come back here;
        // the copy also stays alive while duringA is emptied.
        auto action = duringA;
        duringA = nullptr;
        action();
    }
    return 0;
}

LRESULT CALLBACK RoutineB(HWND hwnd, UINT, WPARAM, LPARAM) {
    calls.push_back({'B', static_cast<HotkeyId>(reinterpret_cast<INT_PTR>(hwnd))});
    return 0;
}

// Reports success with a non-zero id, yet nothing will ever tick.
UINT_PTR WINAPI NoTimer(HWND, UINT_PTR, UINT, TIMERPROC) {
    return 1;
}

class HotkeyPollTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        duringA = nullptr;
        fake::Reset();
        QueryKeyState = fake::KeyState;
        StartTimer = NoTimer;
        CreateHotkeyWatchList();
    }
    void TearDown() override {
        FreeHotkeyWatchList();
        // Both pointers are globals that outlive the fixture, so the real functions are put back
        // for later tests.
        QueryKeyState = GetAsyncKeyState;
        StartTimer = SetTimer;
    }
    static void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            PollHotkeys();
    }
};

TEST_F(HotkeyPollTest, HeldKeyFiresOnceAndAgainAfterRelease) {
    const HotkeyId id = WatchHotkey(RoutineA, 'A');
    fake::Down('A');
    Ticks(20);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, id);
    fake::Up('A');
    // This tick must see the key up to clear the latch; without it the second press would look
    // like the first one still held.
    Ticks(1);
    fake::Down('A');
    Ticks(3);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(HotkeyPollTest, PressBetweenTicksIsMissedAndClearsTheLatch) {
    WatchHotkey(RoutineA, 'A');
    fake::Down('A');
    Ticks(1);
    ASSERT_EQ(calls.size(), 1u);
    // At the tick the key is up and only its pressed-since-last-query mark is left. A positive
    // code ignores that mark, so nothing fires and the latch clears.
    fake::Tap('A'); // released, pressed and released again before the next tick
    Ticks(1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(HotkeyAt(1)->latched, 0);
}

// The first tick uses up the press even though Shift blocks the call. Letting go of Shift does not
// revive it; a tick with A up has to come first.
TEST_F(HotkeyPollTest, PressStartedWithShiftNeverFiresThatPress) {
    WatchHotkey(RoutineA, 'A');
    fake::Down(VK_SHIFT);
    fake::Down('A');
    Ticks(2);
    fake::Up(VK_SHIFT);
    Ticks(5);
    EXPECT_TRUE(calls.empty());
    fake::Up('A');
    Ticks(1);
    fake::Down('A');
    Ticks(1);
    EXPECT_EQ(calls.size(), 1u);
}

// The held modifiers are summed and compared for equality, so extra ones block as surely as
// missing ones. Alt plus Ctrl gives 3, and adding Shift overshoots it. All four give 15, so masks
// 16 and -1 can never match.
TEST_F(HotkeyPollTest, ModifierSumMustMatchExactly) {
    struct Case {
        ModifierMask mask;
        std::vector<int> held;
        bool fires;
    };
    const Case cases[] = {
        {0, {}, true},
        {0, {VK_RWIN}, true}, // the right Windows key takes no part
        {0, {VK_LWIN}, false},
        {0, {VK_CONTROL}, false},
        {3, {VK_MENU, VK_CONTROL}, true},
        {3, {VK_MENU}, false},
        {3, {VK_MENU, VK_CONTROL, VK_SHIFT}, false},
        {3, {VK_MENU, VK_CONTROL, VK_LWIN}, false},
        {15, {VK_MENU, VK_CONTROL, VK_SHIFT, VK_LWIN}, true},
        {16, {VK_MENU, VK_CONTROL, VK_SHIFT, VK_LWIN}, false},
        {-1, {}, false},
    };
    for (const Case& c : cases) {
        // Each case needs an empty list, a clear latch and released keys, so the fixture's steps
        // are run again around it.
        SetUp();
        WatchHotkey(RoutineA, 'A', c.mask);
        for (int key : c.held)
            fake::Down(key);
        fake::Down('A');
        Ticks(2);
        EXPECT_EQ(calls.size(), c.fires ? 1u : 0u) << "mask " << c.mask;
        TearDown();
    }
}

// fake::Tap leaves a key up with only its pressed-since-the-last-query bit set.
TEST_F(HotkeyPollTest, ModifierOnlyPressedSinceTheLastQueryIsNotHeld) {
    struct Case {
        ModifierMask mask;
        int tapped;
        bool fires;
    };
    const Case cases[] = {
        {0, VK_MENU, true},  {0, VK_CONTROL, true},  {0, VK_SHIFT, true},  {0, VK_LWIN, true},
        {1, VK_MENU, false}, {2, VK_CONTROL, false}, {4, VK_SHIFT, false}, {8, VK_LWIN, false},
    };
    for (const Case& c : cases) {
        SetUp();
        WatchHotkey(RoutineA, 'A', c.mask);
        fake::Tap(c.tapped);
        fake::Down('A');
        Ticks(1);
        EXPECT_EQ(calls.size(), c.fires ? 1u : 0u) << "mask " << c.mask << " key " << c.tapped;
        TearDown();
    }
}

TEST_F(HotkeyPollTest, ModifiersAreQueriedOnlyForAnEntryThatReachesTheTest) {
    WatchHotkey(RoutineA, 'A');
    Ticks(3); // A up: no modifier query
    EXPECT_EQ(fake::Queries(VK_SHIFT), 0);
    fake::Down('A');
    Ticks(3); // latched after the first: one set of queries
    EXPECT_EQ(fake::Queries(VK_MENU), 1);
    EXPECT_EQ(fake::Queries(VK_LWIN), 1);
    EXPECT_EQ(fake::Queries(VK_RWIN), 0);
}

// The press is spent on its first tick, when B is still up, so pressing B later does nothing. B
// stays down into the second press of A, which therefore fires.
TEST_F(HotkeyPollTest, ExtraKeyMustBeDownOnTheFirstTickOfThePress) {
    WatchHotkey(RoutineA, 'A', 0, 'B');
    fake::Down('A');
    Ticks(1);
    fake::Down('B');
    Ticks(3);
    EXPECT_TRUE(calls.empty());
    fake::Up('A');
    Ticks(1);
    fake::Down('A');
    Ticks(1);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(HotkeyPollTest, ExtraKeyOnlyPressedSinceTheLastQueryIsNotDown) {
    WatchHotkey(RoutineA, 'A', 0, 'B');
    fake::Tap('B');
    fake::Down('A');
    Ticks(1);
    EXPECT_TRUE(calls.empty());
    fake::Up('A');
    Ticks(1);
    fake::Down('B');
    fake::Down('A');
    Ticks(1);
    EXPECT_EQ(calls.size(), 1u);
}

// A negative code goes by the mark of a press since the last query, not by the key being down. The
// tick between the two taps finds no mark and clears the latch, which lets the second tap fire.
TEST_F(HotkeyPollTest, NegativeCodeFiresOnAPressThatFellBetweenQueries) {
    WatchHotkey(RoutineA, -'A');
    fake::Tap('A');
    Ticks(1);
    EXPECT_EQ(calls.size(), 1u);
    Ticks(1); // the mark is gone: out of the firing state, latch cleared
    fake::Tap('A');
    Ticks(1);
    EXPECT_EQ(calls.size(), 2u);

    // A press during which a query finds the key down takes the mark with it.
    fake::Down('A');
    Ticks(1);
    fake::Up('A');
    Ticks(2);
    EXPECT_EQ(calls.size(), 2u);
}

// Code 0 accepts either sign: the tap fires through its mark, the later press through the down
// state. The quiet tick between them clears the latch.
TEST_F(HotkeyPollTest, ZeroCodeFiresOnDownOrPressed) {
    WatchHotkey(RoutineA, 0);
    fake::Tap(0);
    Ticks(1);
    EXPECT_EQ(calls.size(), 1u);
    Ticks(1);
    fake::Down(0);
    Ticks(1);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(HotkeyPollTest, InactiveEntryIsNotQueriedAndKeepsItsLatch) {
    const HotkeyId id = WatchHotkey(RoutineA, 'A');
    fake::Down('A');
    Ticks(1);
    ASSERT_EQ(calls.size(), 1u);
    UnwatchHotkey(id);
    // The count is already above zero from the first tick, so the test compares against this
    // snapshot.
    const int queries = fake::Queries('A');
    Ticks(5);
    EXPECT_EQ(fake::Queries('A'), queries);
    EXPECT_EQ(HotkeyAt(1)->latched, 1);

    WatchHotkey(RoutineA, 'A');
    Ticks(3); // still held: stays latched
    EXPECT_EQ(calls.size(), 1u);
    // While the entry was off no release could be seen, so the old latch holds until a tick finds
    // A up.
    fake::Up('A');
    Ticks(1);
    fake::Down('A');
    Ticks(1);
    EXPECT_EQ(calls.size(), 2u);
}

// B is already down when its entry is added, but the running tick must stop at the entries it
// began with. On the second tick A is latched, so the new call is B's.
TEST_F(HotkeyPollTest, EntryAppendedDuringATickWaitsForTheNextTick) {
    WatchHotkey(RoutineA, 'A');
    duringA = [] { WatchHotkey(RoutineB, 'B'); };
    fake::Down('A');
    fake::Down('B');
    Ticks(1);
    ASSERT_EQ(calls.size(), 1u);
    Ticks(1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].routine, 'B');
}

// Whether an entry is on is checked when the tick reaches it, not when the tick starts; B is not
// even queried.
TEST_F(HotkeyPollTest, LaterEntrySwitchedOffDuringATickIsSkipped) {
    WatchHotkey(RoutineA, 'A');
    const HotkeyId b = WatchHotkey(RoutineB, 'B');
    duringA = [b] { UnwatchHotkey(b); };
    fake::Down('A');
    fake::Down('B');
    Ticks(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].routine, 'A');
    EXPECT_EQ(fake::Queries('B'), 0);
}

TEST_F(HotkeyPollTest, OlderEntriesAfterTheFiringOneAreStillLookedAt) {
    WatchHotkey(RoutineA, 'A');
    WatchHotkey(RoutineB, 'B');
    duringA = [] {
        // Adds 24 records while the tick stands at the first of two; it must still reach the
        // second, whose id is 1000002.
        for (int key = 'C'; key <= 'Z'; ++key) // grows the list under the running tick
            WatchHotkey(RoutineA, key);
    };
    fake::Down('A');
    fake::Down('B');
    Ticks(1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].routine, 'B');
    EXPECT_EQ(calls[1].id, 1000002);
}

// The latch has to be set before the callback is called, or the nested ticks would see A down and
// call it again. The starting -1 would show that the action never ran.
TEST_F(HotkeyPollTest, NestedTickDoesNotRefireTheRunningEntry) {
    WatchHotkey(RoutineA, 'A');
    int nestedCalls = -1;
    duringA = [&] {
        Ticks(3); // a runner's wait dispatches further ticks
        nestedCalls = static_cast<int>(calls.size());
    };
    fake::Down('A');
    Ticks(1);
    EXPECT_EQ(nestedCalls, 1);
}

// Every state query of a tick in the order made; a routine's call shows as kCalled.
constexpr int kCalled = 1000;
std::vector<int> asked;
// Logs the query, then passes on the fake's answer, so the poll behaves as in the other tests.
SHORT WINAPI RecordingState(int vk) {
    asked.push_back(vk);
    return fake::KeyState(vk);
}
LRESULT CALLBACK MarkCall(HWND, UINT, WPARAM, LPARAM) {
    asked.push_back(kCalled);
    return 0;
}

TEST_F(HotkeyPollTest, QueriesKeysInTheOrderOfTheTick) {
    QueryKeyState = RecordingState;
    WatchHotkey(MarkCall, 'A', 0, 'E');
    WatchHotkey(MarkCall, 'B');
    UnwatchHotkey(WatchHotkey(MarkCall, 'C')); // off: never queried
    WatchHotkey(MarkCall, 'D');                // up: no modifier query
    WatchHotkey(MarkCall, 'F', 0, -'E');       // the extra key is queried as given
    for (int key : {'A', 'B', 'C', 'E', 'F'})
        fake::Down(key);
    constexpr int M = VK_MENU, C = VK_CONTROL, S = VK_SHIFT, W = VK_LWIN;

    asked.clear();
    PollHotkeys();
    EXPECT_EQ(asked, (std::vector<int>{'A', M, C, S, W, 'E',     kCalled, //
                                       'B', M, C, S, W, kCalled,          //
                                       'D',                               //
                                       'F', M, C, S, W, -'E'}));          // not down: no call

    // F made no call, yet only its key is asked here: a press refused for its extra key is latched
    // too.
    asked.clear();
    PollHotkeys(); // all latched: only their keys
    EXPECT_EQ(asked, (std::vector<int>{'A', 'B', 'D', 'F'}));

    // A wrong modifier: still all four queried, and no extra-key query after the mismatch.
    fake::Up('A');
    // Clears A's latch, so the next press goes through the modifier test again.
    PollHotkeys();
    fake::Down('A');
    fake::Down(VK_MENU);
    asked.clear();
    PollHotkeys();
    EXPECT_EQ(asked, (std::vector<int>{'A', M, C, S, W, 'B', 'D', 'F'}));
}

// The real windowless timer, dispatched by a message loop, reaches the callback.
TEST_F(HotkeyPollTest, RealTimerTicksInsideAMessageLoop) {
    // Must come before WatchHotkey, because the first watch is what starts the timer.
    StartTimer = SetTimer;
    WatchHotkey(RoutineA, 'A');
    fake::Down('A');
    const DWORD start = GetTickCount();
    MSG msg;
    // Gives up after two seconds; the unsigned subtraction stays right if the tick count wraps.
    while (calls.empty() && GetTickCount() - start < 2000) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 1000001);
}

} // namespace
