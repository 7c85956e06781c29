#include "macro/Runners.h"
#include "tests/macro/MacroTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using macrotest::EventFlags;
using macrotest::EventText;
using macrotest::PumpFor;

// A key state whose answers the test counts out: a key reads nonzeroState (pressed, unless a
// test says otherwise) for as many queries as it has left, then 0. The auto-repeat test goes
// through the same seam as the watcher.
std::array<int, 256> nonzeroLeft;
std::array<int, 256> queries;
SHORT nonzeroState = 1;
SHORT WINAPI ScriptedState(int vk) {
    if (vk < 0 || vk > 255)
        return 0;
    ++queries[vk];
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LWIN)
        return static_cast<SHORT>(0x8000); // modifiers held all along
    if (nonzeroLeft[vk] > 0) {
        --nonzeroLeft[vk];
        return nonzeroState;
    }
    return 0;
}

class AutoRepeatRunnerTest : public macrotest::MacroFixture {
  protected:
    void SetUp() override {
        MacroFixture::SetUp();
        nonzeroLeft = {};
        queries = {};
        nonzeroState = 1;
        boxes.trigger[4] = 'Q';
        boxes.edit[31] = L"0";
    }
    static std::vector<double> DownTimes() {
        std::vector<double> times;
        for (const fake::KeyEvent& e : fake::Events())
            if (!(e.flags & KEYEVENTF_KEYUP))
                times.push_back(e.ms);
        return times;
    }
};

struct IntervalCase {
    const wchar_t* interval;
    double periodMs; // at least, from one press to the next
};

TEST_F(AutoRepeatRunnerTest, PressesWhileTheStateIsNotZeroOnePeriodApart) {
    const IntervalCase cases[] = {{L"0", 100}, {L"-20", 100}, {L"", 100}, {L"40", 140}};
    QueryKeyState = ScriptedState;
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval \"" << c.interval << '"');
        fake::Reset();
        boxes.edit[31] = c.interval;
        nonzeroLeft['Q'] = 2;
        const double start = fake::NowMs();
        RunAutoRepeat(1);
        const double elapsed = fake::NowMs() - start;
        ASSERT_EQ(EventText(fake::Events()), "Q+ Q- Q+ Q- Q+ Q-");
        const std::vector<double> downs = DownTimes();
        EXPECT_GE(downs[1] - downs[0], c.periodMs);
        EXPECT_GE(downs[2] - downs[1], c.periodMs);
        EXPECT_GE(elapsed, 3 * c.periodMs);
        // Loose: the first waits of a fresh Wine session have cost 800 ms more than their time.
        EXPECT_LT(elapsed, 3 * c.periodMs + 2000.0);
    }
    // One state query per repetition, after its wait.
    EXPECT_EQ(queries['Q'], 12);
}

TEST_F(AutoRepeatRunnerTest, GoesOnWhileTheKeyReadsDownOrPressedAndEndsAtZero) {
    QueryKeyState = ScriptedState;
    // 0x8000 is a held key whose pressed mark the watcher's tick has already taken.
    for (int state : {0x8000, 0x8001, 0x0001}) {
        SCOPED_TRACE(testing::Message() << "state 0x" << std::hex << state);
        fake::Reset();
        queries = {};
        nonzeroState = static_cast<SHORT>(state);
        nonzeroLeft['Q'] = 2;
        RunAutoRepeat(1);
        EXPECT_EQ(EventText(fake::Events()), "Q+ Q- Q+ Q- Q+ Q-");
        EXPECT_EQ(queries['Q'], 3);
    }
}

TEST_F(AutoRepeatRunnerTest, ReadsEachBoxAtItsStep) {
    QueryKeyState = ScriptedState;
    nonzeroLeft['Q'] = 1;
    RunAutoRepeat(1);
    EXPECT_EQ(boxes.Reads(), "T4 E31 T4 T4 E31 T4");
    boxes.ClearReads();
    boxes.trigger[8] = 'R';
    RunAutoRepeat(5);
    EXPECT_EQ(boxes.Reads(), "T8 E35 T8");
    EXPECT_EQ(EventText(fake::Events()), "Q+ Q- Q+ Q- R+ R-");
}

TEST_F(AutoRepeatRunnerTest, IntervalEditedDuringAPressIsWaited) {
    QueryKeyState = ScriptedState;
    nonzeroLeft['Q'] = 1;
    fake::OnEvent([&](const fake::KeyEvent& e) {
        if (!(e.flags & KEYEVENTF_KEYUP))
            boxes.edit[31] = L"150";
    });
    RunAutoRepeat(1);
    const auto& e = fake::Events();
    ASSERT_EQ(EventText(e), "Q+ Q- Q+ Q-");
    EXPECT_GE(e[2].ms - e[1].ms, 200.0); // the gap's 50 ms, then the new interval
}

TEST_F(AutoRepeatRunnerTest, KeyBoxChangedMidRunIsTestedAndSent) {
    QueryKeyState = ScriptedState;
    boxes.trigger[4] = 'A';
    nonzeroLeft['A'] = 3; // would keep a runner going that tested a stale key
    nonzeroLeft['B'] = 1;
    bool changed = false;
    fake::OnEvent([&](const fake::KeyEvent&) {
        if (!changed) {
            changed = true;
            boxes.trigger[4] = 'B';
        }
    });
    RunAutoRepeat(1);
    EXPECT_EQ(EventText(fake::Events()), "A+ A- B+ B-");
    EXPECT_EQ(queries['A'], 0);
    EXPECT_EQ(queries['B'], 2);
}

TEST_F(AutoRepeatRunnerTest, ModifiersHeldDoNotEndARunningRow) {
    QueryKeyState = ScriptedState; // Shift, Ctrl, Alt and left Win read as down
    nonzeroLeft['Q'] = 2;
    RunAutoRepeat(1);
    EXPECT_EQ(EventText(fake::Events()), "Q+ Q- Q+ Q- Q+ Q-");
}

TEST_F(AutoRepeatRunnerTest, ExtendedKeysGoOutWithTheExtendedFlag) {
    QueryKeyState = ScriptedState;
    boxes.trigger[4] = VK_UP;
    boxes.trigger[5] = VK_NUMPAD8;
    RunAutoRepeat(1);
    RunAutoRepeat(2);
    EXPECT_EQ(EventText(fake::Events()), "26+ 26- 68+ 68-");
    EXPECT_EQ(EventFlags(fake::Events()), (std::vector<DWORD>{1, 3, 0, 2}));
}

macrotest::FakeBoxes* editedBoxes = nullptr;
UINT_PTR switchTimer = 0;
void CALLBACK SwitchRowKeyToB(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (editedBoxes)
        editedBoxes->trigger[4] = 'B';
}

TEST_F(AutoRepeatRunnerTest, KeyBoxChangedDuringTheIntervalIsWhatGetsTested) {
    QueryKeyState = ScriptedState;
    boxes.trigger[4] = 'A';
    boxes.edit[31] = L"300";
    nonzeroLeft['A'] = 3; // a test of A would go on
    editedBoxes = &boxes;
    fake::OnEvent([](const fake::KeyEvent& e) {
        if (e.flags & KEYEVENTF_KEYUP) // 50 ms gap, then the interval: lands inside the interval
            switchTimer = SetTimer(nullptr, 0, 150, SwitchRowKeyToB);
    });
    RunAutoRepeat(1);
    KillTimer(nullptr, switchTimer); // a run that ended early must not leave it to a later test
    editedBoxes = nullptr;
    EXPECT_EQ(EventText(fake::Events()), "A+ A-");
    EXPECT_EQ(queries['A'], 0);
    EXPECT_EQ(queries['B'], 1);
}

// The window's end as the boxes see it; the reads made until then are kept.
macrotest::FakeBoxes* closedBoxes = nullptr;
std::size_t readsWhenClosed = 0;
void CloseTheWindow() {
    closedBoxes->exists = false;
    readsWhenClosed = closedBoxes->ReadCount();
}
void CALLBACK CloseTheWindowOnTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (closedBoxes)
        CloseTheWindow();
}

TEST_F(AutoRepeatRunnerTest, WindowGoneDuringTheRunEndsTheRow) {
    struct Case {
        const char* name;
        bool duringThePress; // else during the interval
    };
    const Case cases[] = {{"during the press", true}, {"during the interval", false}};
    QueryKeyState = ScriptedState;
    boxes.edit[31] = L"300";
    closedBoxes = &boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        boxes.exists = true;
        boxes.ClearReads();
        queries = {};
        nonzeroLeft['Q'] = 5; // the row would go on
        readsWhenClosed = 0;
        UINT_PTR timer = 0;
        fake::OnEvent([&](const fake::KeyEvent& e) {
            const bool up = (e.flags & KEYEVENTF_KEYUP) != 0;
            if (c.duringThePress && !up)
                CloseTheWindow();
            else if (!c.duringThePress && up) // the gap's 50 ms, then 100 ms into the interval
                timer = SetTimer(nullptr, 0, 150, CloseTheWindowOnTimer);
        });
        RunAutoRepeat(1);
        KillTimer(nullptr, timer);
        fake::OnEvent(nullptr);
        EXPECT_FALSE(boxes.exists);
        EXPECT_EQ(EventText(fake::Events()), "Q+ Q-"); // the press begun still sends its key-up
        EXPECT_EQ(boxes.ReadCount(), readsWhenClosed) << boxes.Reads();
        EXPECT_EQ(queries['Q'], 0);
        EXPECT_TRUE(KeysHeldDown().empty());
    }
    closedBoxes = nullptr;
}

TEST_F(AutoRepeatRunnerTest, StopDuringARunLeavesItGoingUntilTheNextStart) {
    const HotkeyId id = WatchHotkey(OnRepeatTrigger[0], 'Q');
    ASSERT_NE(id, 0);
    int downs = 0;
    fake::OnEvent([&](const fake::KeyEvent& e) {
        if (e.flags & KEYEVENTF_KEYUP)
            return;
        ++downs;
        if (downs == 1)
            UnwatchHotkey(id); // Stop: nothing but the runner queries Q now
        else if (downs == 3)
            WatchHotkey(OnRepeatTrigger[0], 'Q'); // Start: the poll takes the marks again
    });
    fake::Down('Q');
    PollHotkeys(); // the player's press; the runner's own key-up releases it
    // Each test after Stop finds the mark of the runner's own key-down and goes on.
    EXPECT_GE(downs, 3);
    EXPECT_LE(downs, 6);
    const std::size_t ups = fake::Events().size() - static_cast<std::size_t>(downs);
    EXPECT_EQ(ups, static_cast<std::size_t>(downs));
}

// The player's keyboard, played on a 10 ms timer of its own beside the watcher's poll.
struct PlayerStep {
    double atMs;
    enum { kDown, kUp } action;
};
std::vector<PlayerStep> playerScript;
std::size_t playerNext = 0;
double firstRepeatMs = -1;
void CALLBACK PlayPlayer(HWND, UINT, UINT_PTR, DWORD) {
    const double now = fake::NowMs();
    while (playerNext < playerScript.size() && playerScript[playerNext].atMs <= now) {
        const PlayerStep& s = playerScript[playerNext++];
        if (s.action == PlayerStep::kDown) {
            fake::Down('Q');
            if (playerNext > 1 && firstRepeatMs < 0)
                firstRepeatMs = now;
        } else {
            fake::Up('Q');
        }
    }
}

class PlayerHoldsTheKey : public AutoRepeatRunnerTest {
  protected:
    void SetUp() override {
        AutoRepeatRunnerTest::SetUp();
        playerScript.clear();
        playerNext = 0;
        firstRepeatMs = -1;
        ASSERT_NE(WatchHotkey(OnRepeatTrigger[0], 'Q'), 0);
    }
    // Plays the script while the thread dispatches its messages, as the program's loop does;
    // every runner the poll starts has ended when this returns.
    void Play(double forMs) {
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, PlayPlayer);
        PumpFor(forMs);
        KillTimer(nullptr, timer);
    }
};

TEST_F(PlayerHoldsTheKey, TapOrHoldWithoutKeyboardRepeatSendsOnePress) {
    struct Case {
        const char* name;
        double releaseMs;
    };
    const Case cases[] = {{"tap", 40}, {"hold", 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        playerScript = {{0, PlayerStep::kDown}, {c.releaseMs, PlayerStep::kUp}};
        playerNext = 0;
        Play(900);
        EXPECT_EQ(EventText(fake::Events()), "Q+ Q-");
    }
}

TEST_F(PlayerHoldsTheKey, HoldWithKeyboardRepeatPressesUntilRelease) {
    playerScript.push_back({0, PlayerStep::kDown});
    for (double t = 300; t < 800; t += 30) // the keyboard's repeat, after its delay
        playerScript.push_back({t, PlayerStep::kDown});
    playerScript.push_back({800, PlayerStep::kUp});
    Play(1800);

    const std::vector<double> downs = DownTimes();
    ASSERT_GE(downs.size(), 4u) << EventText(fake::Events());
    ASSERT_GT(firstRepeatMs, 0);
    EXPECT_LT(downs[0], 100.0);
    // Nothing between the first press and the keyboard's first repeat.
    EXPECT_GE(downs[1], firstRepeatMs);
    EXPECT_LT(downs.back(), 800 + 500.0);
    std::size_t ups = fake::Events().size() - downs.size();
    EXPECT_EQ(ups, downs.size());
    EXPECT_TRUE(KeysHeldDown().empty());
}

} // namespace
