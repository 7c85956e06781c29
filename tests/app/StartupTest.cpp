// The window-created handler: the skin, Home then End, and key.ini. In a program of its own,
// since the skin it attaches stays with the process.
#include "app/HotkeyBox.h"
#include "app/ProgramStart.h"
#include "app/FileSwap.h"
#include "app/Settings.h"
#include "app/StartStop.h"
#include "macro/KeyPress.h"
#include "skin/EmbeddedSkinData.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/FakeKeyboard.h"

namespace {

UINT_PTR WINAPI NoTimer(HWND, UINT_PTR, UINT, TIMERPROC) {
    return 1;
}

// What the window looked like when the skin was handed to the kit.
struct SkinCall {
    int calls = 0;
    int size = -1;
    std::size_t watched = 99;
    VirtualKeyCode trigger1 = -1;
};
SkinCall g_skin;

void RecordSkinCall(const std::wstring&, const unsigned char*, int size, const char*, int, int,
                    int) {
    ++g_skin.calls;
    g_skin.size = size;
    g_skin.watched = HotkeyCount();
    g_skin.trigger1 = GetHotkeyBoxKey(FormControl(L"热键框触发1"));
}

// Every seam is put back in TearDown, so a test that stops at a failed ASSERT leaves none of
// its fakes to the next one.
class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DeleteFileW(SettingsPath().c_str());
        StartTimer = NoTimer;
        CreateHotkeyWatchList();
    }
    void TearDown() override {
        if (MainWindowHandle())
            DestroyWindow(MainWindowHandle());
        fake::OnEvent(nullptr);
        FreeHotkeyWatchList();
        CallSkinKit = CallLoadedSkinKit;
        SendKeyEvent = keybd_event;
        StartTimer = SetTimer;
        DeleteFileW(SettingsPath().c_str());
    }
    // The program's window with the program's own created (and, when asked, closing) handler.
    static HWND CreateProgramWindow(bool withClosing = false) {
        MainWindowEvents events;
        events.created = OnWindowCreated;
        if (withClosing)
            events.closing = OnWindowClosing;
        return CreateMainWindow(GetModuleHandleW(nullptr), events);
    }
};

} // namespace

TEST_F(StartupTest, WatchesHomeThenEndAndLoadsKeyIni) {
    ReplaceFileContent(SettingsPath(), "66|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n"
                                       "0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n"
                                       "0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n"
                                       "0|0|0|0|0|1|2|3|4|007");
    ASSERT_NE(CreateProgramWindow(), nullptr);
    ASSERT_EQ(HotkeyCount(), 2u);
    EXPECT_EQ(HotkeyAt(1)->keyCode, VK_HOME);
    EXPECT_EQ(HotkeyAt(1)->callback, OnHomeKey);
    EXPECT_EQ(HotkeyAt(2)->keyCode, VK_END);
    EXPECT_EQ(HotkeyAt(2)->callback, OnEndKey);
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框触发1")), 66);
    EXPECT_EQ(ReadText(FormControl(L"编辑框35")), L"007");
    EXPECT_EQ(ReadText(FormControl(L"按钮1")), L"开启"); // a loaded file arms nothing
}

TEST_F(StartupTest, WithoutKeyIniTheFormValuesStay) {
    ASSERT_NE(CreateProgramWindow(), nullptr);
    EXPECT_EQ(HotkeyCount(), 2u);
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框触发1")), 0);
    EXPECT_EQ(ReadText(FormControl(L"编辑框1")), L"0");
    EXPECT_EQ(GetFileAttributesW(SettingsPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(StartupTest, SkinComesFirstBeforeHomeEndAndTheFile) {
    ReplaceFileContent(SettingsPath(), "66");
    CallSkinKit = RecordSkinCall;
    g_skin = {};
    ASSERT_NE(CreateProgramWindow(), nullptr);
    EXPECT_EQ(g_skin.calls, 1);
    EXPECT_EQ(g_skin.size, static_cast<int>(EmbeddedSkins(20).size()));
    EXPECT_EQ(g_skin.watched, 0u); // Home and End come after the skin
    EXPECT_EQ(g_skin.trigger1, 0); // and key.ini after them
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框触发1")), 66);
}

// A runner cut off between a key's halves: the close saves first, then lets the key go, and a
// program not named VantrelVer1.0.exe goes on to leave through its loop.
TEST_F(StartupTest, ClosingSavesThenLetsGoOfHeldKeys) {
    SendKeyEvent = fake::SendKey;
    CallSkinKit = RecordSkinCall;
    fake::Reset();
    ASSERT_NE(CreateProgramWindow(true), nullptr);
    SetHotkeyBoxKey(FormControl(L"热键框触发1"), 'E');
    PressKey('Q', 3);
    static std::string fileAtRelease;
    fileAtRelease = "<no key-up>";
    fake::OnEvent([](const fake::KeyEvent& e) {
        if (e.vk == 'Q' && (e.flags & KEYEVENTF_KEYUP))
            fileAtRelease = ReadWholeFile(SettingsPath()).value_or("<missing>");
    });
    DestroyWindow(MainWindowHandle());
    fake::OnEvent(nullptr);
    EXPECT_EQ(MainWindowHandle(), nullptr);
    EXPECT_EQ(fileAtRelease.substr(0, 3), "69|");
    EXPECT_EQ(fileAtRelease.size(), 149u);
    EXPECT_TRUE(KeysHeldDown().empty());
    ASSERT_FALSE(fake::Events().empty());
    EXPECT_EQ(fake::Events().back().vk, 'Q');
    EXPECT_TRUE(fake::Events().back().flags & KEYEVENTF_KEYUP);
}
