#include "hotkeys/HotkeyWatch.h"

#include <gtest/gtest.h>

namespace {

int timerStarts = 0;
UINT_PTR requestedTimerId = 0;
UINT requestedPeriod = 0;
TIMERPROC requestedProc = nullptr;

UINT_PTR WINAPI CountingSetTimer(HWND, UINT_PTR id, UINT period, TIMERPROC proc) {
    ++timerStarts;
    requestedTimerId = id;
    requestedPeriod = period;
    requestedProc = proc;
    return 1;
}

LRESULT CALLBACK RoutineA(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}
LRESULT CALLBACK RoutineB(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

class HotkeyWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        timerStarts = 0;
        // Set before any watch, since the first one starts the timer.
        StartTimer = CountingSetTimer;
        CreateHotkeyWatchList();
    }
    void TearDown() override {
        FreeHotkeyWatchList();
        StartTimer = SetTimer;
    }
};

TEST_F(HotkeyWatchTest, FirstWatchGetsFirstIdAndStartsTheOnlyTimer) {
    EXPECT_EQ(WatchHotkey(RoutineA, VK_HOME), 1000001);
    EXPECT_EQ(timerStarts, 1);
    EXPECT_EQ(requestedTimerId, 6665u);
    EXPECT_EQ(requestedPeriod, 10u);
    EXPECT_EQ(requestedProc, &PollTimerProc);

    EXPECT_EQ(WatchHotkey(RoutineB, VK_END), 1000002);
    EXPECT_EQ(WatchHotkey(RoutineB, 'A'), 1000003);
    EXPECT_EQ(timerStarts, 1);
}

TEST_F(HotkeyWatchTest, SameRoutineAndTripleGivesSameIdWithoutGrowth) {
    const HotkeyId id = WatchHotkey(RoutineA, 'A', 2, 'B');
    EXPECT_EQ(WatchHotkey(RoutineA, 'A', 2, 'B'), id);
    EXPECT_EQ(HotkeyCount(), 1u);
}

// A key, modifier and extra-key triple stays with the routine that first watched it, even while
// switched off; another routine gets 0 and the record is unchanged.
TEST_F(HotkeyWatchTest, TripleOfAnotherRoutineIsRefusedEvenWhenSwitchedOff) {
    const HotkeyId id = WatchHotkey(RoutineA, 'A');
    EXPECT_EQ(WatchHotkey(RoutineB, 'A'), 0);
    ASSERT_EQ(UnwatchHotkey(id), 1);
    EXPECT_EQ(WatchHotkey(RoutineB, 'A'), 0);
    EXPECT_EQ(HotkeyCount(), 1u);
    EXPECT_EQ(HotkeyAt(1)->id, 0); // the refusal did not switch it on
    EXPECT_EQ(HotkeyAt(1)->callback, &RoutineA);
}

TEST_F(HotkeyWatchTest, OtherModifiersOrExtraKeyMakeSeparateRecords) {
    struct Case {
        ModifierMask modifiers;
        VirtualKeyCode extraKey;
        HotkeyCallback routine;
    };
    // All four use A as the key, and neither routine is refused, because every triple differs in
    // its modifiers or extra key.
    const Case cases[] = {
        {0, 0, RoutineA}, {1, 0, RoutineB}, {0, 'C', RoutineB}, {1, 'C', RoutineA}};
    HotkeyId expected = 1000001;
    for (const Case& c : cases)
        EXPECT_EQ(WatchHotkey(c.routine, 'A', c.modifiers, c.extraKey), expected++);
    EXPECT_EQ(HotkeyCount(), 4u);
}

TEST_F(HotkeyWatchTest, KeyCodeAndItsNegativeAreDifferentTriples) {
    // The sign picks the state test (down, or pressed since the last query): another hot key.
    EXPECT_EQ(WatchHotkey(RoutineA, 'A'), 1000001);
    EXPECT_EQ(WatchHotkey(RoutineA, -'A'), 1000002);
    EXPECT_EQ(WatchHotkey(RoutineB, -'B'), 1000003);
    EXPECT_EQ(WatchHotkey(RoutineA, 'B'), 1000004);
    EXPECT_EQ(HotkeyCount(), 4u);
    EXPECT_EQ(HotkeyAt(2)->keyCode, -'A');
}

TEST_F(HotkeyWatchTest, ReleaseThenRewatchGivesTheOldId) {
    WatchHotkey(RoutineA, VK_HOME);
    const HotkeyId end = WatchHotkey(RoutineB, VK_END);
    EXPECT_EQ(UnwatchHotkey(end), 1);
    // The record's id is already 0, so a second release finds nothing.
    EXPECT_EQ(UnwatchHotkey(end), 0);
    EXPECT_EQ(HotkeyAt(1)->id, 1000001);
    // The id follows from the record's place in the list: the second record gets 1000002 again.
    EXPECT_EQ(WatchHotkey(RoutineB, VK_END), end);
    EXPECT_EQ(HotkeyCount(), 2u);
}

TEST_F(HotkeyWatchTest, ReleaseOfZeroSwitchesEverythingOff) {
    // Zero means every entry, and counts as success even with none to switch off.
    EXPECT_EQ(UnwatchHotkey(0), 1); // empty list
    WatchHotkey(RoutineA, VK_HOME);
    WatchHotkey(RoutineB, VK_END);
    EXPECT_EQ(UnwatchHotkey(), 1);
    EXPECT_EQ(HotkeyAt(1)->id, 0);
    EXPECT_EQ(HotkeyAt(2)->id, 0);
    EXPECT_EQ(HotkeyCount(), 2u);
}

TEST_F(HotkeyWatchTest, IdNeverGivenOutIsNotFound) {
    WatchHotkey(RoutineA, VK_HOME);
    // With one record, 1000000 and 1000002 lie just either side of the only valid id.
    for (HotkeyId id : {5, 1000000, 1000002, -1000001})
        EXPECT_EQ(UnwatchHotkey(id), 0) << id;
    EXPECT_EQ(HotkeyAt(1)->id, 1000001);
}

TEST_F(HotkeyWatchTest, ChangedTriggerKeyAddsOneRecordAndLeavesTheOldOneOff) {
    // Start with A, Stop, Start with B, Stop, Start with A again.
    HotkeyId a = WatchHotkey(RoutineA, 'A');
    UnwatchHotkey(a);
    HotkeyId b = WatchHotkey(RoutineA, 'B');
    UnwatchHotkey(b);
    EXPECT_EQ(HotkeyAt(1)->id, 0);
    // The triple with A finds its first record again, so three starts leave two records.
    EXPECT_EQ(WatchHotkey(RoutineA, 'A'), a);
    EXPECT_EQ(HotkeyCount(), 2u);
}

TEST_F(HotkeyWatchTest, ReleaseKeepsTheLatch) {
    const HotkeyId id = WatchHotkey(RoutineA, 'A');
    // Only the poll writes the latch; a release and re-watch must leave it alone.
    const_cast<HotkeyEntry*>(HotkeyAt(1))->latched = 1;
    UnwatchHotkey(id);
    WatchHotkey(RoutineA, 'A');
    EXPECT_EQ(HotkeyAt(1)->latched, 1);
}

// Callers may hold a record's address while the list grows. Keys 1 to 199 make 199 records;
// positions count from 1, so 0 and 200 both give null.
TEST_F(HotkeyWatchTest, RecordsNeverMoveWhenTheListGrows) {
    WatchHotkey(RoutineA, 1);
    const HotkeyEntry* first = HotkeyAt(1);
    for (int key = 2; key < 200; ++key)
        WatchHotkey(RoutineA, key);
    EXPECT_EQ(HotkeyAt(1), first);
    EXPECT_EQ(HotkeyAt(199)->id, 1000199);
    EXPECT_EQ(HotkeyAt(0), nullptr);
    EXPECT_EQ(HotkeyAt(200), nullptr);
}

} // namespace
