/*
 * Checks PressKey against a recording keyboard: each test presses keys in some mode, then reads
 * back the events for their order, flags, scan codes and timestamps. A second thread of checks
 * follows the record of keys left down, which KeysHeldDown reports and ReleaseHeldKeys empties.
 * Callbacks set with OnEvent run while an event is being sent, so tests can look at that record,
 * or press again, in the middle of a press. The last test checks the choice of extended keys by
 * itself, without the fixture.
 */
#include "macro/KeyPress.h"
#include "tests/macro/MacroTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using macrotest::EventFlags;
using macrotest::EventText;

class KeyPressTest : public macrotest::MacroFixture {};

// In flags, 1 is KEYEVENTF_EXTENDEDKEY and 2 is KEYEVENTF_KEYUP, so an extended key-up reads 3.
struct ModeCase {
    KeyPressMode mode;
    std::int32_t extended;
    const char* events;
    std::vector<DWORD> flags;
    double holdMs; // at least, from the down to the up event
    double gapMs;  // at least, from the up event to the return
};

TEST_F(KeyPressTest, SendsWhatItsModeSays) {
    // Mode 0 waits 50 ms, a positive mode such as 20 waits its own number, and a negative one
    // waits nothing. Modes 3 and 4 send only the down or only the up, so their times stay 0. Any
    // nonzero extended value, 7 or -1 here, sets just the one flag bit.
    const ModeCase cases[] = {
        {0, 0, "K+ K-", {0, 2}, 50, 50}, {1, 0, "K+ K-", {0, 2}, 1, 1},
        {2, 0, "K+ K-", {0, 2}, 2, 2},   {20, 7, "K+ K-", {1, 3}, 20, 20},
        {-5, 0, "K+ K-", {0, 2}, 0, 0},  {3, 0, "K+", {0}, 0, 0},
        {3, 1, "K+", {1}, 0, 0},         {4, 0, "K-", {2}, 0, 0},
        {4, -1, "K-", {3}, 0, 0},
    };
    for (const ModeCase& c : cases) {
        fake::Reset();
        const double start = fake::NowMs();
        PressKey('K', c.mode, c.extended);
        const double end = fake::NowMs();
        const auto& events = fake::Events();
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " extended " << c.extended);
        ASSERT_EQ(EventText(events), c.events);
        EXPECT_EQ(EventFlags(events), c.flags);
        if (events.size() == 2) {
            EXPECT_GE(events[1].ms - events[0].ms, c.holdMs);
            EXPECT_GE(end - events[1].ms, c.gapMs);
        }
        // Hold and gap are equal in every row, so twice the hold is the whole wait: mode 0 must
        // end within 2 * 50 + 200 = 300 ms.
        EXPECT_LT(end - start, 2 * c.holdMs + 200.0);
        // Mode 3 leaves K down; without this release it would still be held in the next row. The
        // Reset there drops the key-up sent here.
        ReleaseHeldKeys();
    }
}

// The table above bounds only from below; here a hold or gap of 50 ms must fail. The fastest of
// three presses is judged: a stall of a loaded machine slows one press, a 50 ms wait every one.
TEST_F(KeyPressTest, ShortModesHoldTheirOwnTimeAndNegativeModesDoNotWait) {
    constexpr double kWellUnderFiftyMs = 40.0;
    for (KeyPressMode mode : {1, 2, -5, -400}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        double hold = 1e9, gap = 1e9;
        for (int attempt = 0; attempt < 3; ++attempt) {
            fake::Reset();
            PressKey('K', mode);
            const double end = fake::NowMs();
            const auto& events = fake::Events();
            ASSERT_EQ(EventText(events), "K+ K-");
            // Hold and gap keep separate minimums, so the two may come from different attempts.
            hold = std::min(hold, events[1].ms - events[0].ms);
            gap = std::min(gap, end - events[1].ms);
        }
        EXPECT_LT(hold, kWellUnderFiftyMs);
        EXPECT_LT(gap, kWellUnderFiftyMs);
    }
}

TEST_F(KeyPressTest, CarriesTheScanCodeAndTheLowByteOfTheKey) {
    PressKey('A', -1);
    PressKey(0x141, -1); // bits above the low byte reach the scan-code lookup only
    PressKey(VK_LEFT, -1, 1);
    const auto& e = fake::Events();
    ASSERT_EQ(EventText(e), "A+ A- A+ A- 25+ 25-");
    const BYTE scanA = LOBYTE(MapVirtualKeyA('A', MAPVK_VK_TO_VSC));
    // A lookup that gave 0 would let the comparisons below pass even if no scan code were sent.
    EXPECT_NE(scanA, 0);
    EXPECT_EQ(e[0].scan, scanA);
    EXPECT_EQ(e[1].scan, scanA);
    EXPECT_EQ(e[2].scan, LOBYTE(MapVirtualKeyA(0x141, MAPVK_VK_TO_VSC)));
    EXPECT_EQ(e[4].scan, LOBYTE(MapVirtualKeyA(VK_LEFT, MAPVK_VK_TO_VSC)));
}

TEST_F(KeyPressTest, RecordsKeysLeftDownAndReleasesThem) {
    std::vector<VirtualKeyCode> heldDuringPress;
    fake::OnEvent([&](const fake::KeyEvent& e) {
        if (e.vk == 'P' && !(e.flags & KEYEVENTF_KEYUP))
            heldDuringPress = KeysHeldDown();
    });
    PressKey('P', 1);
    // P is already listed while its down event is going out, so the key is recorded before it is
    // sent.
    EXPECT_EQ(heldDuringPress, std::vector<VirtualKeyCode>{'P'});
    EXPECT_TRUE(KeysHeldDown().empty());
    fake::OnEvent(nullptr);

    PressKey('A', 3);
    PressKey(VK_LEFT, 3, 1);
    PressKey('A', 3); // already down: the system holds it once
    PressKey('B', 3);
    // Keys stand in the order they were first pressed, and the second A adds no entry.
    EXPECT_EQ(KeysHeldDown(), (std::vector<VirtualKeyCode>{'A', VK_LEFT, 'B'}));
    // The low byte of 0x141 is 0x41, which is 'A', so this takes A off the list.
    PressKey(0x141, 4); // the same virtual key goes up
    EXPECT_EQ(KeysHeldDown(), (std::vector<VirtualKeyCode>{VK_LEFT, 'B'}));

    fake::Reset();
    ReleaseHeldKeys();
    EXPECT_EQ(EventText(fake::Events()), "25- B-");
    EXPECT_EQ(EventFlags(fake::Events()), (std::vector<DWORD>{3, 2})); // Left keeps its flag
    EXPECT_TRUE(KeysHeldDown().empty());
    ReleaseHeldKeys();
    // Still the two events from the first release: with nothing held, a second call sends none.
    EXPECT_TRUE(fake::Events().size() == 2);
}

TEST_F(KeyPressTest, AKeyReleasedByANestedPressIsNoLongerHeld) {
    bool nested = false;
    fake::OnEvent([&](const fake::KeyEvent& e) {
        if (!nested && !(e.flags & KEYEVENTF_KEYUP)) {
            // Set before the nested press, whose own down event comes back into this callback and
            // would otherwise nest without end.
            nested = true;
            PressKey('N', -1); // the same key, pressed and released inside the outer hold
        }
    });
    std::vector<VirtualKeyCode> afterNested;
    PressKey('N', 3);
    afterNested = KeysHeldDown();
    // The outer N+ comes first, then the nested N+ N-. Recording N only after sending it would put
    // it back on the list once the nested press had released it.
    EXPECT_EQ(EventText(fake::Events()), "N+ N+ N-");
    EXPECT_TRUE(afterNested.empty());
}

TEST(NeedsExtendedFlagTest, MarksTheKeysThatShareScanCodesWithTheKeypad) {
    // 0x125 has the low byte of VK_LEFT, 0x25, so higher bits do not change the answer.
    const VirtualKeyCode extended[] = {VK_LEFT,     VK_UP,    VK_RIGHT,  VK_DOWN,    VK_INSERT,
                                       VK_DELETE,   VK_HOME,  VK_END,    VK_PRIOR,   VK_NEXT,
                                       VK_RCONTROL, VK_RMENU, VK_DIVIDE, VK_NUMLOCK, VK_LWIN,
                                       VK_RWIN,     VK_APPS,  0x125};
    for (VirtualKeyCode key : extended)
        EXPECT_TRUE(NeedsExtendedFlag(key)) << std::hex << key;
    // The keypad's Enter shares VK_RETURN with the main one, so the key code alone cannot mark it
    // as extended.
    const VirtualKeyCode plain[] = {0,          'A',         '4',       VK_NUMPAD4, VK_NUMPAD0,
                                    VK_DECIMAL, VK_MULTIPLY, VK_RETURN, VK_CONTROL, VK_LCONTROL,
                                    VK_MENU,    VK_LMENU,    VK_SHIFT,  VK_RSHIFT,  VK_SPACE,
                                    VK_F1,      VK_ESCAPE,   0x141};
    for (VirtualKeyCode key : plain)
        EXPECT_FALSE(NeedsExtendedFlag(key)) << std::hex << key;
}

} // namespace
