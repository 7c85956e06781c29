#include "macro/PreciseDelay.h"
#include "macro/Runners.h"
#include "tests/macro/MacroTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using macrotest::EventFlags;
using macrotest::EventText;
using macrotest::FakeBoxes;
using macrotest::RunOnOwnThread;

class ComboRunnerTest : public macrotest::MacroFixture {
  protected:
    void SetUp() override {
        MacroFixture::SetUp();
        for (int n = 1; n <= 30; ++n)
            boxes.edit[n] = L"0";
    }
};

TEST_F(ComboRunnerTest, RoadOfOneEvent) {
    boxes.trigger[1] = 'A';
    boxes.hotkey[1] = 'B';
    boxes.hotkey[2] = 'C';
    boxes.edit[2] = L"100";
    ASSERT_NE(WatchHotkey(OnComboTrigger[0], 'A'), 0);
    fake::Down('A');

    const double fired = fake::NowMs();
    PollHotkeys(); // A down, latch clear, no modifier: the combo runs inside this tick
    const double returned = fake::NowMs();

    const auto& e = fake::Events();
    ASSERT_EQ(EventText(e), "B+ B- C+ C-");
    EXPECT_EQ(EventFlags(e), (std::vector<DWORD>{0, 2, 0, 2}));
    EXPECT_EQ(e[0].scan, LOBYTE(MapVirtualKeyA('B', MAPVK_VK_TO_VSC)));
    EXPECT_EQ(e[2].scan, LOBYTE(MapVirtualKeyA('C', MAPVK_VK_TO_VSC)));
    EXPECT_GE(e[0].ms, fired);
    EXPECT_GE(e[1].ms - e[0].ms, 50.0);
    EXPECT_GE(e[2].ms - e[1].ms, 150.0); // the press's 50 ms, then delay 2
    EXPECT_GE(e[3].ms - e[2].ms, 50.0);
    EXPECT_GE(returned - e[3].ms, 50.0);
    EXPECT_LT(returned - fired, 1000.0);
    // The trigger box is Start's business; 编辑框4 to 编辑框10 are never reached.
    EXPECT_EQ(boxes.Reads(), "E1 H1 E2 H2 E3 H3 H4 H5 H6 H7 H8 H9 H10");
    EXPECT_TRUE(KeysHeldDown().empty());

    PollHotkeys(); // A still held: latched, no second run
    EXPECT_EQ(e.size(), 4u);
}

struct StepsCase {
    const char* name;
    const char* keys; // key box k holds keys[k-1]; '.' leaves it empty
    const wchar_t* delays[11];
    const char* events;
    const char* reads;
    double atLeastMs;
};

TEST_F(ComboRunnerTest, ReadsAndWaitsOnlyWhatItsStepsNeed) {
    const StepsCase cases[] = {
        {"every key box empty",
         "..........",
         {nullptr, L"500"},
         "",
         "E1 H1 H2 H3 H4 H5 H6 H7 H8 H9 H10",
         500},
        {"step 5 empty skips delay 6",
         "ABCD.FGHIJ",
         {nullptr, L"0", L"0", L"0", L"0", L"0", L"900", L"0", L"0", L"0", L"0"},
         "A+ A- B+ B- C+ C- D+ D- F+ F- G+ G- H+ H- I+ I- J+ J-",
         "E1 H1 E2 H2 E3 H3 E4 H4 E5 H5 H6 E7 H7 E8 H8 E9 H9 E10 H10",
         900},
        {"step 9 empty, step 10 set",
         "ABCDEFGH.J",
         {nullptr, L"0", L"0", L"0", L"0", L"0", L"0", L"0", L"0", L"0", L"900"},
         "A+ A- B+ B- C+ C- D+ D- E+ E- F+ F- G+ G- H+ H- J+ J-",
         "E1 H1 E2 H2 E3 H3 E4 H4 E5 H5 E6 H6 E7 H7 E8 H8 E9 H9 H10",
         900},
        {"empty and negative delays do not wait",
         "XY........",
         {nullptr, L"", L"-400", L""},
         "X+ X- Y+ Y-",
         "E1 H1 E2 H2 E3 H3 H4 H5 H6 H7 H8 H9 H10",
         200},
    };
    for (const StepsCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBoxes fresh;
        for (int k = 1; k <= 10; ++k)
            fresh.hotkey[k] = c.keys[k - 1] == '.' ? 0 : c.keys[k - 1];
        for (int d = 1; d <= 10; ++d)
            fresh.edit[d] = c.delays[d] ? c.delays[d] : L"0";
        SetMacroBoxes(&fresh);
        fake::Reset();
        const double start = fake::NowMs();
        RunCombo(1);
        const double elapsed = fake::NowMs() - start;
        EXPECT_EQ(EventText(fake::Events()), c.events);
        EXPECT_EQ(fresh.Reads(), c.reads);
        EXPECT_GE(elapsed, c.atLeastMs);
        EXPECT_LT(elapsed, c.atLeastMs + 800.0);
        SetMacroBoxes(&boxes);
    }
}

TEST_F(ComboRunnerTest, NegativeDelayDoesNotWaitItsMagnitude) {
    // Delay 1 comes before the first press, delay 2 after step 1.
    boxes.edit[1] = L"-3000";
    boxes.hotkey[1] = 'B';
    boxes.edit[2] = L"-3000";
    boxes.hotkey[2] = 'C';
    const double start = fake::NowMs();
    RunCombo(1);
    const auto& e = fake::Events();
    ASSERT_EQ(EventText(e), "B+ B- C+ C-");
    // Loose bounds for Wine, far below the 3 s that the magnitude would take.
    EXPECT_LT(e[0].ms - start, 1000.0);
    EXPECT_LT(e[2].ms - e[1].ms, 50.0 + 1000.0);
}

TEST_F(ComboRunnerTest, SlotsReadTheirOwnBoxes) {
    boxes.hotkey[11] = 'S';
    boxes.hotkey[30] = 'T';
    RunCombo(2);
    RunCombo(3);
    EXPECT_EQ(EventText(fake::Events()), "S+ S- T+ T-");
    EXPECT_EQ(boxes.Reads(), "E11 H11 E12 H12 H13 H14 H15 H16 H17 H18 H19 H20 "
                             "E21 H21 H22 H23 H24 H25 H26 H27 H28 H29 H30");
    RunCombo(0);
    RunCombo(4);
    EXPECT_EQ(fake::Events().size(), 4u);
}

TEST_F(ComboRunnerTest, DelayEditedDuringAnEarlierWaitIsUsed) {
    boxes.hotkey[1] = 'B';
    boxes.hotkey[2] = 'C';
    fake::OnEvent([&](const fake::KeyEvent& e) {
        if (e.vk == 'B' && !(e.flags & KEYEVENTF_KEYUP))
            boxes.edit[2] = L"250"; // typed while B is held
    });
    RunCombo(1);
    const auto& e = fake::Events();
    ASSERT_EQ(EventText(e), "B+ B- C+ C-");
    EXPECT_GE(e[2].ms - e[1].ms, 300.0);
}

TEST_F(ComboRunnerTest, ExtendedKeysGoOutWithTheExtendedFlag) {
    boxes.hotkey[1] = VK_LEFT;
    boxes.hotkey[2] = 'A';
    boxes.hotkey[3] = VK_RCONTROL;
    boxes.hotkey[4] = VK_NUMPAD4; // same scan code as Left, but no prefix
    boxes.hotkey[5] = VK_DELETE;
    RunCombo(1);
    EXPECT_EQ(EventText(fake::Events()), "25+ 25- A+ A- A3+ A3- 64+ 64- 2E+ 2E-");
    EXPECT_EQ(EventFlags(fake::Events()), (std::vector<DWORD>{1, 3, 0, 2, 1, 3, 0, 2, 1, 3}));
}

TEST_F(ComboRunnerTest, NewPressOfTheTriggerStartsANestedRunOfTheSameSlot) {
    boxes.hotkey[1] = 'B';
    boxes.hotkey[2] = 'C';
    boxes.edit[2] = L"100";
    WatchHotkey(OnComboTrigger[0], 'A');
    // The player lets A go while B is held and presses it again as B goes up; the 10 ms
    // poll inside the runner's waits sees both.
    int seen = 0;
    fake::OnEvent([&](const fake::KeyEvent&) {
        if (seen == 0)
            fake::Up('A');
        else if (seen == 1)
            fake::Down('A');
        ++seen;
    });
    fake::Down('A');
    PollHotkeys();
    EXPECT_EQ(EventText(fake::Events()), "B+ B- B+ B- C+ C- C+ C-");
    // The second run plays whole inside the gap after the first run's B; then the first goes on.
    EXPECT_EQ(boxes.Reads(), "E1 H1 E1 H1 E2 H2 E3 H3 H4 H5 H6 H7 H8 H9 H10 "
                             "E2 H2 E3 H3 H4 H5 H6 H7 H8 H9 H10");
}

// Every run of slot 1 begins by reading delay box 1.
std::size_t RunsStarted(const std::string& reads) {
    std::size_t runs = 0;
    for (std::size_t at = reads.find("E1 "); at != std::string::npos;
         at = reads.find("E1 ", at + 1))
        ++runs;
    return runs;
}

TEST_F(ComboRunnerTest, ComboThatTriggersItselfStopsAtTheDepthBound) {
    boxes.hotkey[1] = 'A';
    boxes.hotkey[2] = 'A';
    WatchHotkey(OnComboTrigger[0], 'A');
    // Every sent event is seen by a poll at once: each run's second A fires the slot again.
    fake::OnEvent([](const fake::KeyEvent&) { PollHotkeys(); });
    fake::Down('A');
    PollHotkeys();

    EXPECT_EQ(RunsStarted(boxes.Reads()), static_cast<std::size_t>(kMaxRunDepth));
    std::size_t downs = 0, ups = 0;
    for (const fake::KeyEvent& e : fake::Events())
        ++((e.flags & KEYEVENTF_KEYUP) ? ups : downs);
    EXPECT_EQ(downs, 2u * kMaxRunDepth);
    EXPECT_EQ(ups, downs);
    EXPECT_TRUE(KeysHeldDown().empty());

    // The program goes on: the next firing plays normally.
    fake::OnEvent(nullptr);
    fake::Reset();
    boxes.hotkey[1] = 'B';
    boxes.hotkey[2] = 0;
    PollHotkeys(); // sees A up: latch cleared
    fake::Down('A');
    PollHotkeys();
    EXPECT_EQ(EventText(fake::Events()), "B+ B-");
}

TEST_F(ComboRunnerTest, NestingThroughTheRealPollToTheBoundStaysWellInsideTheStack) {
    boxes.hotkey[1] = 'A';
    boxes.hotkey[2] = 'A';
    WatchHotkey(OnComboTrigger[0], 'A');
    // Here the runs nest as in the program: the 10 ms poll, dispatched inside each wait, sees
    // the second A of every run and fires the slot again, one level deeper each time.
    char outermost = 0;
    std::uintptr_t lowest = reinterpret_cast<std::uintptr_t>(&outermost);
    fake::OnEvent([&](const fake::KeyEvent&) {
        char here = 0;
        lowest = std::min(lowest, reinterpret_cast<std::uintptr_t>(&here));
    });
    fake::Down('A');
    PollHotkeys();

    EXPECT_EQ(RunsStarted(boxes.Reads()), static_cast<std::size_t>(kMaxRunDepth));
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    const std::uintptr_t used = reinterpret_cast<std::uintptr_t>(&outermost) - lowest;
    EXPECT_LT(used, (high - low) / 4) << used << " of " << (high - low) << " bytes";
    EXPECT_TRUE(KeysHeldDown().empty());
}

TEST_F(ComboRunnerTest, WindowGoneDuringAWaitEndsTheRunAndTheRunsAroundIt) {
    boxes.hotkey[1] = 'X'; // slot 1's first step fires slot 2 inside its hold
    boxes.hotkey[2] = 'C';
    boxes.hotkey[11] = 'D';
    boxes.hotkey[12] = 'E';
    WatchHotkey(OnComboTrigger[1], 'X');
    std::size_t readsWhenGone = 0;
    fake::OnEvent([&](const fake::KeyEvent& e) {
        if (e.vk == 'D' && !(e.flags & KEYEVENTF_KEYUP)) {
            boxes.exists = false;
            readsWhenGone = boxes.ReadCount();
        }
    });
    RunCombo(1);
    // Presses already begun still send their key-up, so nothing stays held.
    EXPECT_EQ(EventText(fake::Events()), "X+ D+ D- X-");
    EXPECT_EQ(boxes.ReadCount(), readsWhenGone);
    EXPECT_TRUE(KeysHeldDown().empty());
}

TEST_F(ComboRunnerTest, NoBoxesNoRun) {
    boxes.hotkey[1] = 'B';
    boxes.trigger[4] = 'Q';
    SetMacroBoxes(nullptr);
    RunCombo(1);
    RunAutoRepeat(1);
    boxes.exists = false;
    SetMacroBoxes(&boxes);
    RunCombo(1);
    RunAutoRepeat(1);
    EXPECT_TRUE(fake::Events().empty());
    EXPECT_EQ(boxes.ReadCount(), 0u);
}

void CALLBACK PostQuitThree(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    PostQuitMessage(3);
}

TEST_F(ComboRunnerTest, WmQuitDuringARunStopsItAndTheLoopStillEnds) {
    boxes.hotkey[1] = 'B';
    boxes.hotkey[2] = 'C';
    boxes.edit[2] = L"1000";
    double runMs = 0;
    int exitCode = -1;
    bool sawQuit = false;
    RunOnOwnThread([&] {
        SetTimer(nullptr, 0, 20, PostQuitThree); // comes while B is held
        const double start = fake::NowMs();
        RunCombo(1);
        runMs = fake::NowMs() - start;
        sawQuit = QuitPending();
        exitCode = macrotest::LoopUntilQuit(2000);
    });
    EXPECT_EQ(EventText(fake::Events()), "B+ B-");
    EXPECT_TRUE(sawQuit);
    EXPECT_LT(runMs, 800.0);
    EXPECT_EQ(exitCode, 3);
    EXPECT_TRUE(KeysHeldDown().empty());
}

} // namespace
