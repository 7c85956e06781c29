// The window-created handler: the skin, Home then End, and key.ini. In a program of its own,
// since the skin it attaches stays with the process.
#include "app/HotkeyBox.h"
#include "app/ProgramStart.h"
#include "app/Settings.h"
#include "app/StartStop.h"
#include "tests/app/WindowTestSupport.h"

namespace {

UINT_PTR WINAPI NoTimer(HWND, UINT_PTR, UINT, TIMERPROC) { return 1; }

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteFileW(SettingsPath().c_str()); }
    void TearDown() override {
        if (MainWindowHandle())
            DestroyWindow(MainWindowHandle());
        DeleteFileW(SettingsPath().c_str());
    }
};

}  // namespace

TEST_F(StartupTest, WatchesHomeThenEndAndLoadsKeyIni) {
    ReplaceFileContent(SettingsPath(), "66|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n"
              "0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n"
              "0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n"
              "0|0|0|0|0|1|2|3|4|007");
    const TimerStarter savedTimer = StartTimer;
    StartTimer = NoTimer;
    CreateHotkeyWatchList();
    MainWindowEvents events;
    events.created = OnWindowCreated;
    ASSERT_NE(CreateMainWindow(GetModuleHandleW(nullptr), events), nullptr);
    ASSERT_EQ(HotkeyCount(), 2u);
    EXPECT_EQ(HotkeyAt(1)->keyCode, VK_HOME);
    EXPECT_EQ(HotkeyAt(1)->callback, OnHomeKey);
    EXPECT_EQ(HotkeyAt(2)->keyCode, VK_END);
    EXPECT_EQ(HotkeyAt(2)->callback, OnEndKey);
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框触发1")), 66);
    EXPECT_EQ(ReadText(FormControl(L"编辑框35")), L"007");
    EXPECT_EQ(ReadText(FormControl(L"按钮1")), L"开启");  // a loaded file arms nothing
    DestroyWindow(MainWindowHandle());
    FreeHotkeyWatchList();
    StartTimer = savedTimer;
}

TEST_F(StartupTest, WithoutKeyIniTheFormValuesStay) {
    const TimerStarter savedTimer = StartTimer;
    StartTimer = NoTimer;
    CreateHotkeyWatchList();
    MainWindowEvents events;
    events.created = OnWindowCreated;
    ASSERT_NE(CreateMainWindow(GetModuleHandleW(nullptr), events), nullptr);
    EXPECT_EQ(HotkeyCount(), 2u);
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框触发1")), 0);
    EXPECT_EQ(ReadText(FormControl(L"编辑框1")), L"0");
    EXPECT_EQ(GetFileAttributesW(SettingsPath().c_str()), INVALID_FILE_ATTRIBUTES);
    DestroyWindow(MainWindowHandle());
    FreeHotkeyWatchList();
    StartTimer = savedTimer;
}
