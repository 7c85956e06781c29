// Start/Stop, Home and End over the real window and the real watch list, with a scripted
// keyboard (its key state and its key sender) and no timer.
#include "app/HotkeyBox.h"
#include "app/StartStop.h"
#include "macro/KeyPress.h"
#include "macro/Runners.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/FakeKeyboard.h"

#include <array>
#include <string>

namespace {

// Works the button, Home and End in a real window and checks what becomes of the watch list.
// Starting registers the keys found in the eight trigger boxes and keeps their ids in
// TriggerIdSlots. Stopping sets the entries' ids to 0 but leaves entries and slots in place, so
// the same key gets its old id back at the next start. Each test begins with cleared slots and
// with Home and End at positions 1 and 2. The timer never fires, so the list is polled only when
// Press does it.
UINT_PTR WINAPI NoTimer(HWND, UINT_PTR, UINT, TIMERPROC) { return 1; }

class StartStopTest : public MainWindowTest {
protected:
    void SetUp() override {
        fake::Reset();
        savedQuery_ = QueryKeyState;
        savedTimer_ = StartTimer;
        QueryKeyState = fake::KeyState;
        SendKeyEvent = fake::SendKey;
        StartTimer = NoTimer;
        CreateHotkeyWatchList();
        TriggerIdSlots = {};
        MainWindowEvents events;
        events.clicked = OnStartStop;
        Open(events);
        ASSERT_EQ(WatchHotkey(OnHomeKey, VK_HOME), 1000001);
        ASSERT_EQ(WatchHotkey(OnEndKey, VK_END), 1000002);
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        FreeHotkeyWatchList();
        ReleaseHeldKeys();  // into the fake
        fake::OnEvent(nullptr);
        SendKeyEvent = keybd_event;
        QueryKeyState = savedQuery_;
        StartTimer = savedTimer_;
    }
    static void SetTrigger(int k, VirtualKeyCode key) {
        SetHotkeyBoxKey(FormControl(NumberedName(L"热键框触发", k)), key);
    }
    static std::wstring Caption() { return ReadText(FormControl(L"按钮1")); }
    static HotkeyId IdAtPosition(std::size_t p) {
        const HotkeyEntry* e = HotkeyAt(p);
        return e ? e->id : -1;
    }
    static void Press(int vk) {
        fake::Down(vk);
        PollHotkeys();
        fake::Up(vk);
        PollHotkeys();
    }

    KeyStateQuery savedQuery_ = nullptr;
    TimerStarter savedTimer_ = nullptr;
};

}  // namespace

TEST_F(StartStopTest, AllBoxesEmptyWatchesNothing) {
    OnStartStop();
    EXPECT_EQ(Caption(), L"停止");
    EXPECT_EQ(HotkeyCount(), 2u);
    EXPECT_EQ(TriggerIdSlots, (std::array<HotkeyId, 8>{}));
    OnStartStop();
    EXPECT_EQ(Caption(), L"开启");
    EXPECT_EQ(IdAtPosition(1), 1000001);
    EXPECT_EQ(IdAtPosition(2), 1000002);
}

TEST_F(StartStopTest, EightKeysTakePositions3To10AndComeBack) {
    for (int k = 1; k <= 8; ++k)
        SetTrigger(k, 'A' + k - 1);
    OnStartStop();
    const std::array<HotkeyId, 8> ids = {1000003, 1000004, 1000005, 1000006,
                                         1000007, 1000008, 1000009, 1000010};
    EXPECT_EQ(TriggerIdSlots, ids);
    for (int k = 1; k <= 8; ++k) {
        const HotkeyEntry* e = HotkeyAt(static_cast<std::size_t>(k + 2));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->keyCode, 'A' + k - 1);
        EXPECT_EQ(e->modifiers, 0);
        EXPECT_EQ(e->extraKey, 0);
        // Triggers 1 to 3 use the combo routines 0 to 2, and triggers 4 to 8 the repeat routines 0
        // to 4.
        EXPECT_EQ(e->callback, k <= 3 ? OnComboTrigger[k - 1] : OnRepeatTrigger[k - 4]);
    }
    OnStartStop();
    EXPECT_EQ(Caption(), L"开启");
    for (std::size_t p = 3; p <= 10; ++p)
        EXPECT_EQ(IdAtPosition(p), 0) << p;
    EXPECT_EQ(IdAtPosition(1), 1000001);  // Home and End are never released
    EXPECT_EQ(IdAtPosition(2), 1000002);
    EXPECT_EQ(TriggerIdSlots, ids);       // Stop keeps the ids
    OnStartStop();
    EXPECT_EQ(TriggerIdSlots, ids);
    // Still Home, End and eight triggers: the second start revived the old entries instead of
    // adding new ones.
    EXPECT_EQ(HotkeyCount(), 10u);
    for (std::size_t p = 3; p <= 10; ++p)
        EXPECT_EQ(IdAtPosition(p), static_cast<HotkeyId>(1000000 + p));
}

TEST_F(StartStopTest, DuplicateKeyStaysRefusedForTheLaterTrigger) {
    SetTrigger(2, 'Q');
    SetTrigger(5, 'Q');
    OnStartStop();
    EXPECT_EQ(TriggerIdSlots[1], 1000003);
    // Triggers are taken in order, so 2 gets Q and 5 is refused, which leaves its slot at 0.
    EXPECT_EQ(TriggerIdSlots[4], 0);
    OnStartStop();
    SetTrigger(2, 'W');
    OnStartStop();
    EXPECT_EQ(TriggerIdSlots[1], 1000004);
    EXPECT_EQ(TriggerIdSlots[4], 0);  // Q still belongs to trigger 2's routine
    OnStartStop();
    // Even with trigger 2 empty, the switched-off Q entry keeps its routine and blocks trigger 5.
    // The list then holds Home, End, Q and W.
    SetTrigger(2, 0);
    OnStartStop();
    EXPECT_EQ(TriggerIdSlots[4], 0);
    EXPECT_EQ(HotkeyCount(), 4u);
}

TEST_F(StartStopTest, HomeOrEndInATriggerBoxIsNeverArmed) {
    SetTrigger(1, VK_HOME);
    SetTrigger(8, VK_END);
    OnStartStop();
    EXPECT_EQ(TriggerIdSlots[0], 0);
    EXPECT_EQ(TriggerIdSlots[7], 0);
    EXPECT_EQ(HotkeyCount(), 2u);
    EXPECT_EQ(Caption(), L"停止");
    Press(VK_HOME);  // Home still stops
    EXPECT_EQ(Caption(), L"开启");
    Press(VK_END);
    EXPECT_FALSE(IsWindowVisible(window_));
}

TEST_F(StartStopTest, BoxChangedWhileStartedTakesEffectAtNextStart) {
    SetTrigger(3, 'A');
    OnStartStop();
    SetTrigger(3, 'B');
    EXPECT_EQ(HotkeyCount(), 3u);
    // Stopping goes by the id in the slot, not by the key now in the box, so A is switched off
    // although the box says B. The next start adds B as a new entry at position 4.
    OnStartStop();
    EXPECT_EQ(IdAtPosition(3), 0);  // the old key's entry switched off through the slot
    OnStartStop();
    EXPECT_EQ(TriggerIdSlots[2], 1000004);
    EXPECT_EQ(HotkeyAt(4)->keyCode, 'B');
    EXPECT_EQ(IdAtPosition(3), 0);
}

TEST_F(StartStopTest, BoxEmptiedWhileStoppedKeepsItsOldId) {
    SetTrigger(6, 'Z');
    OnStartStop();
    OnStartStop();
    SetTrigger(6, 0);
    // An empty box is passed over at start, so its slot keeps 1000003 although that entry is off.
    // The stop after it meets this old id and must leave the other entries alone.
    OnStartStop();
    EXPECT_EQ(TriggerIdSlots[5], 1000003);
    EXPECT_EQ(IdAtPosition(3), 0);
    OnStartStop();
    EXPECT_EQ(IdAtPosition(3), 0);
    EXPECT_EQ(IdAtPosition(1), 1000001);
    EXPECT_EQ(Caption(), L"开启");
}

TEST_F(StartStopTest, OnlyTheExactStartCaptionStarts) {
    SetTrigger(1, 'A');
    // Any caption but the exact one counts as started, so the click stops, puts the start caption
    // back and registers nothing, although trigger 1 has a key.
    for (const wchar_t* caption : {L"开启 ", L" 开启", L"", L"停止", L"开"}) {
        SetWindowTextW(FormControl(L"按钮1"), caption);
        OnStartStop();
        EXPECT_EQ(Caption(), L"开启");
        EXPECT_EQ(HotkeyCount(), 2u);
    }
}

TEST_F(StartStopTest, ButtonClickAndHomeKeyBothStartAndStop) {
    SetTrigger(1, 'A');
    // Sent to the real button, so the click reaches OnStartStop through the window's event instead
    // of a direct call.
    SendMessageW(FormControl(L"按钮1"), BM_CLICK, 0, 0);
    EXPECT_EQ(Caption(), L"停止");
    EXPECT_EQ(IdAtPosition(3), 1000003);
    Press(VK_HOME);
    EXPECT_EQ(Caption(), L"开启");
    EXPECT_EQ(IdAtPosition(3), 0);
    Press(VK_HOME);
    EXPECT_EQ(Caption(), L"停止");
}

TEST_F(StartStopTest, EndHidesAndShowsAndKeepsEveryValue) {
    // Set before hiding, so that values lost by hiding or showing the window would be noticed at
    // the end.
    SetTrigger(4, VK_F7);
    SetWindowTextW(FormControl(L"编辑框31"), L"250");
    Press(VK_END);
    EXPECT_FALSE(IsWindowVisible(window_));
    Press(VK_HOME);  // Home works while hidden
    EXPECT_EQ(Caption(), L"停止");
    ToggleWindowVisible();
    EXPECT_TRUE(IsWindowVisible(window_));
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框触发4")), VK_F7);
    EXPECT_EQ(ReadText(FormControl(L"编辑框31")), L"250");
}

TEST_F(StartStopTest, HomeDuringAComboStopsAndLeavesItsRemainingStepsPlaying) {
    SetTrigger(1, 'A');
    for (int k = 1; k <= 3; ++k)
        SetHotkeyBoxKey(FormControl(NumberedName(L"热键框", k)), 'B' + k - 1);
    OnStartStop();
    std::string sent;
    fake::OnEvent([&](const fake::KeyEvent& e) {
        sent += static_cast<char>(e.vk);
        sent += (e.flags & KEYEVENTF_KEYUP) ? '-' : '+';
        if (e.vk == 'B' && !(e.flags & KEYEVENTF_KEYUP))
            Press(VK_HOME);  // while B is held
    });
    fake::Down('A');
    PollHotkeys();
    EXPECT_EQ(sent, "B+B-C+C-D+D-");
    EXPECT_EQ(Caption(), L"开启");
    EXPECT_EQ(IdAtPosition(3), 0);
}
