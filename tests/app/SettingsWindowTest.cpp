// key.ini written from the window's boxes and read back into them.
#include "app/HotkeyBox.h"
#include "app/FileSwap.h"
#include "app/Settings.h"
#include "tests/app/WindowTestSupport.h"

namespace {

// Drives saving and loading through a real window. Tests fill the boxes, call SaveSettings and
// look at the file's bytes, or write a file, call LoadSettings and look at the boxes. The tests
// share the one file at SettingsPath(), so it is deleted before the window opens and again after
// the window is torn down.
class SettingsWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        DeleteFileW(SettingsPath().c_str());
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        DeleteFileW(SettingsPath().c_str());
    }
    // A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
    static void WriteFile(const std::string& bytes) {
        ASSERT_EQ(ReplaceFileContent(SettingsPath(), bytes), 1);
    }
    static std::string FileBytes() { return ReadWholeFile(SettingsPath()).value_or("<missing>"); }
    static HWND Box(const FormRow* row) { return FormControl(*row); }
};

}  // namespace

TEST_F(SettingsWindowTest, UntouchedWindowSaves148Bytes) {
    SaveSettings();
    const std::string bytes = FileBytes();
    EXPECT_EQ(bytes.size(), 148u);
    EXPECT_EQ(bytes.substr(0, 8), "0|0|0|0|");
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "|0|0");
}

TEST_F(SettingsWindowTest, AllValuesComeBackIntoTheirBoxes) {
    const auto& fields = SettingsFields();
    SettingsValues written;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const HWND h = Box(fields[i].box);
        if (fields[i].IsKey()) {
            // Every fourth index gets the empty key 0, the others 0x30 + i, so that neighbouring
            // boxes differ and a swap would show.
            written[i].key = static_cast<VirtualKeyCode>(i % 4 == 0 ? 0 : 0x30 + i);
            SetHotkeyBoxKey(h, written[i].key);
        } else {
            written[i].text = i % 6 == 0 ? L"" : (i % 6 == 1 ? L"007" : std::to_wstring(i * 11));
            SetWindowTextW(h, written[i].text.c_str());
        }
    }
    SaveSettings();
    // The expected bytes come from the same formatter, so this checks that each box was read into
    // its own field.
    EXPECT_EQ(FileBytes(), ToAnsi(FormatSettings(written)));

    // Neither key 1 nor the text x was saved, so each box must really be set by the load, those
    // saved as 0 or empty included.
    for (const SettingsField& f : fields) {
        if (f.IsKey())
            SetHotkeyBoxKey(Box(f.box), 1);
        else
            SetWindowTextW(Box(f.box), L"x");
    }
    LoadSettings();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        const HWND h = Box(fields[i].box);
        if (fields[i].IsKey())
            EXPECT_EQ(GetHotkeyBoxKey(h), written[i].key);
        else
            EXPECT_EQ(ReadText(h), written[i].text);
    }
}

TEST_F(SettingsWindowTest, MissingFieldsKeepTheBoxValues) {
    SetHotkeyBoxKey(FormControl(L"热键框1"), 'K');
    SetWindowTextW(FormControl(L"编辑框35"), L"42");
    SetHotkeyBoxKey(FormControl(L"热键框触发2"), 'L');
    WriteFile("65\r\n7|8");  // line 1 stops after its first field, line 2 after its second
    LoadSettings();
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框触发1")), 65);
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框1")), 'K');
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框触发2")), 7);
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框11")), 8);
    EXPECT_EQ(ReadText(FormControl(L"编辑框35")), L"42");
    EXPECT_EQ(ReadText(FormControl(L"编辑框1")), L"0");
}

TEST_F(SettingsWindowTest, NonNumbersGoIntoTheBoxesAsTheyAre) {
    // 36 and 35 are the codes of Home and End, which a key box takes from the file like other
    // keys. The text abc becomes 0 in a key field but stays as it is in a delay field.
    WriteFile("abc|36|35|0|0|0|0|0|0|0|0|abc| 5|0|0|0|0|0|0|0|0");
    LoadSettings();
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框触发1")), 0);
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框1")), VK_HOME);
    EXPECT_EQ(GetHotkeyBoxKey(FormControl(L"热键框2")), VK_END);
    EXPECT_EQ(ReadText(FormControl(L"编辑框1")), L"abc");
    EXPECT_EQ(ReadText(FormControl(L"编辑框2")), L" 5");
}

TEST_F(SettingsWindowTest, SavingReplacesExtraLinesAndFields) {
    // Longer than the 148 bytes to be saved, so a tail of the old file would show in the size.
    WriteFile(std::string(148, '9') + "\r\nmore|lines\r\n");
    SaveSettings();
    EXPECT_EQ(FileBytes().size(), 148u);
}
