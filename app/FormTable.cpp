#include "app/FormTable.h"

namespace {

// The tab stop is the only bit a hot-key row adds. The box claims Tab itself once focused, so Tab
// can lead into it but not out again.
constexpr DWORD kKeyBox = WS_TABSTOP;
// ES_NUMBER refuses every typed character but digits, a minus sign included: delays and
// intervals are never negative. The window refuses a paste that is not all digits the same way;
// loaded text still goes in unchanged.
constexpr DWORD kNumberBox = WS_TABSTOP | ES_NUMBER | ES_CENTER | ES_AUTOHSCROLL;
// Captions inside the combo columns: disabled and without a tab stop, so neither the mouse nor the
// Tab key can land on them.
constexpr DWORD kCaptionBox = WS_DISABLED | ES_READONLY | ES_CENTER;
// Read-only but still a tab stop, so the text can be selected and copied. Without ES_AUTOHSCROLL a
// multi-line edit box wraps lines that are too long for it.
constexpr DWORD kHelpBox = WS_TABSTOP | ES_READONLY | ES_MULTILINE;

// Lines end in CR LF because a multi-line edit control does not break at a bare LF. The leading
// blanks indent the continuation lines under each heading.
constexpr const wchar_t* kHelpText =
    L"按键组合:用于游戏连技.可设置3个按键组合\r\n"
    L"         左边是按键.右边是间隔时间.毫秒\r\n"
    L"         每个组合的第一个按键是触发按键\r\n"
    L"         按下触发键就会执行该按键组操作\r\n"
    L"按键连发:设置要连发的按键和间隔时间即可\r\n"
    L"         按键设置完成后点击【开启】按钮";

}  // namespace

// Row order is creation order and so the Tab order: each combo column top to bottom, key
// then delay, then the repeat rows, the help, the notes and the button.
const std::array<FormRow, kFormRowCount> kForm = {{
    {L"分组框4", FormKind::GroupBox, nullptr, 8, 8, 344, 384, L"按键组合", 0},
    {L"分组框1", FormKind::GroupBox, nullptr, 20, 25, 48, 35, L"", 0},
    {L"分组框2", FormKind::GroupBox, nullptr, 132, 25, 48, 35, L"", 0},
    {L"分组框3", FormKind::GroupBox, nullptr, 244, 25, 48, 35, L"", 0},
    {L"热键框触发1", FormKind::HotkeyBox, nullptr, 24, 32, 40, 24, L"", kKeyBox},
    {L"编辑框1", FormKind::EditBox, nullptr, 72, 32, 40, 24, L"0", kNumberBox},
    {L"热键框1", FormKind::HotkeyBox, nullptr, 24, 64, 40, 24, L"", kKeyBox},
    {L"编辑框2", FormKind::EditBox, nullptr, 72, 64, 40, 24, L"0", kNumberBox},
    {L"热键框2", FormKind::HotkeyBox, nullptr, 24, 96, 40, 24, L"", kKeyBox},
    {L"编辑框3", FormKind::EditBox, nullptr, 72, 96, 40, 24, L"0", kNumberBox},
    {L"热键框3", FormKind::HotkeyBox, nullptr, 24, 128, 40, 24, L"", kKeyBox},
    {L"编辑框4", FormKind::EditBox, nullptr, 72, 128, 40, 24, L"0", kNumberBox},
    {L"热键框4", FormKind::HotkeyBox, nullptr, 24, 160, 40, 24, L"", kKeyBox},
    {L"编辑框5", FormKind::EditBox, nullptr, 72, 160, 40, 24, L"0", kNumberBox},
    {L"热键框5", FormKind::HotkeyBox, nullptr, 24, 192, 40, 24, L"", kKeyBox},
    {L"编辑框6", FormKind::EditBox, nullptr, 72, 192, 40, 24, L"0", kNumberBox},
    {L"热键框6", FormKind::HotkeyBox, nullptr, 24, 224, 40, 24, L"", kKeyBox},
    {L"编辑框7", FormKind::EditBox, nullptr, 72, 224, 40, 24, L"0", kNumberBox},
    {L"热键框7", FormKind::HotkeyBox, nullptr, 24, 256, 40, 24, L"", kKeyBox},
    {L"编辑框8", FormKind::EditBox, nullptr, 72, 256, 40, 24, L"0", kNumberBox},
    {L"热键框8", FormKind::HotkeyBox, nullptr, 24, 288, 40, 24, L"", kKeyBox},
    {L"编辑框9", FormKind::EditBox, nullptr, 72, 288, 40, 24, L"0", kNumberBox},
    {L"热键框9", FormKind::HotkeyBox, nullptr, 24, 320, 40, 24, L"", kKeyBox},
    {L"编辑框10", FormKind::EditBox, nullptr, 72, 320, 40, 24, L"0", kNumberBox},
    {L"热键框10", FormKind::HotkeyBox, nullptr, 24, 352, 40, 24, L"", kKeyBox},
    {L"编辑框组合1", FormKind::EditBox, nullptr, 72, 352, 40, 24, L"组合1", kCaptionBox},
    {L"热键框触发2", FormKind::HotkeyBox, nullptr, 136, 32, 40, 24, L"", kKeyBox},
    {L"编辑框11", FormKind::EditBox, nullptr, 184, 32, 40, 24, L"0", kNumberBox},
    {L"热键框11", FormKind::HotkeyBox, nullptr, 136, 64, 40, 24, L"", kKeyBox},
    {L"编辑框12", FormKind::EditBox, nullptr, 184, 64, 40, 24, L"0", kNumberBox},
    {L"热键框12", FormKind::HotkeyBox, nullptr, 136, 96, 40, 24, L"", kKeyBox},
    {L"编辑框13", FormKind::EditBox, nullptr, 184, 96, 40, 24, L"0", kNumberBox},
    {L"热键框13", FormKind::HotkeyBox, nullptr, 136, 128, 40, 24, L"", kKeyBox},
    {L"编辑框14", FormKind::EditBox, nullptr, 184, 128, 40, 24, L"0", kNumberBox},
    {L"热键框14", FormKind::HotkeyBox, nullptr, 136, 160, 40, 24, L"", kKeyBox},
    {L"编辑框15", FormKind::EditBox, nullptr, 184, 160, 40, 24, L"0", kNumberBox},
    {L"热键框15", FormKind::HotkeyBox, nullptr, 136, 192, 40, 24, L"", kKeyBox},
    {L"编辑框16", FormKind::EditBox, nullptr, 184, 192, 40, 24, L"0", kNumberBox},
    {L"热键框16", FormKind::HotkeyBox, nullptr, 136, 224, 40, 24, L"", kKeyBox},
    {L"编辑框17", FormKind::EditBox, nullptr, 184, 224, 40, 24, L"0", kNumberBox},
    {L"热键框17", FormKind::HotkeyBox, nullptr, 136, 256, 40, 24, L"", kKeyBox},
    {L"编辑框18", FormKind::EditBox, nullptr, 184, 256, 40, 24, L"0", kNumberBox},
    {L"热键框18", FormKind::HotkeyBox, nullptr, 136, 288, 40, 24, L"", kKeyBox},
    {L"编辑框19", FormKind::EditBox, nullptr, 184, 288, 40, 24, L"0", kNumberBox},
    {L"热键框19", FormKind::HotkeyBox, nullptr, 136, 320, 40, 24, L"", kKeyBox},
    {L"编辑框20", FormKind::EditBox, nullptr, 184, 320, 40, 24, L"0", kNumberBox},
    {L"热键框20", FormKind::HotkeyBox, nullptr, 136, 352, 40, 24, L"", kKeyBox},
    {L"编辑框组合2", FormKind::EditBox, nullptr, 184, 352, 40, 24, L"组合2", kCaptionBox},
    {L"热键框触发3", FormKind::HotkeyBox, nullptr, 248, 32, 40, 24, L"", kKeyBox},
    {L"编辑框21", FormKind::EditBox, nullptr, 296, 32, 40, 24, L"0", kNumberBox},
    {L"热键框21", FormKind::HotkeyBox, nullptr, 248, 64, 40, 24, L"", kKeyBox},
    {L"编辑框22", FormKind::EditBox, nullptr, 296, 64, 40, 24, L"0", kNumberBox},
    {L"热键框22", FormKind::HotkeyBox, nullptr, 248, 96, 40, 24, L"", kKeyBox},
    {L"编辑框23", FormKind::EditBox, nullptr, 296, 96, 40, 24, L"0", kNumberBox},
    {L"热键框23", FormKind::HotkeyBox, nullptr, 248, 128, 40, 24, L"", kKeyBox},
    {L"编辑框24", FormKind::EditBox, nullptr, 296, 128, 40, 24, L"0", kNumberBox},
    {L"热键框24", FormKind::HotkeyBox, nullptr, 248, 160, 40, 24, L"", kKeyBox},
    {L"编辑框25", FormKind::EditBox, nullptr, 296, 160, 40, 24, L"0", kNumberBox},
    {L"热键框25", FormKind::HotkeyBox, nullptr, 248, 192, 40, 24, L"", kKeyBox},
    {L"编辑框26", FormKind::EditBox, nullptr, 296, 192, 40, 24, L"0", kNumberBox},
    {L"热键框26", FormKind::HotkeyBox, nullptr, 248, 224, 40, 24, L"", kKeyBox},
    {L"编辑框27", FormKind::EditBox, nullptr, 296, 224, 40, 24, L"0", kNumberBox},
    {L"热键框27", FormKind::HotkeyBox, nullptr, 248, 256, 40, 24, L"", kKeyBox},
    {L"编辑框28", FormKind::EditBox, nullptr, 296, 256, 40, 24, L"0", kNumberBox},
    {L"热键框28", FormKind::HotkeyBox, nullptr, 248, 288, 40, 24, L"", kKeyBox},
    {L"编辑框29", FormKind::EditBox, nullptr, 296, 288, 40, 24, L"0", kNumberBox},
    {L"热键框29", FormKind::HotkeyBox, nullptr, 248, 320, 40, 24, L"", kKeyBox},
    {L"编辑框30", FormKind::EditBox, nullptr, 296, 320, 40, 24, L"0", kNumberBox},
    {L"热键框30", FormKind::HotkeyBox, nullptr, 248, 352, 40, 24, L"", kKeyBox},
    {L"编辑框组合3", FormKind::EditBox, nullptr, 296, 352, 40, 24, L"组合3", kCaptionBox},
    {L"分组框5", FormKind::GroupBox, nullptr, 360, 8, 256, 192, L"按键连发", 0},
    {L"透明标签3", FormKind::Label, nullptr, 376, 32, 224, 24, L"按键1：         连发间隔：       毫秒", 0},
    {L"热键框触发4", FormKind::HotkeyBox, nullptr, 416, 32, 40, 24, L"", kKeyBox},
    {L"编辑框31", FormKind::EditBox, nullptr, 528, 32, 40, 24, L"0", kNumberBox},
    {L"透明标签4", FormKind::Label, nullptr, 376, 64, 224, 24, L"按键2：         连发间隔：       毫秒", 0},
    {L"热键框触发5", FormKind::HotkeyBox, nullptr, 416, 64, 40, 24, L"", kKeyBox},
    {L"编辑框32", FormKind::EditBox, nullptr, 528, 64, 40, 24, L"0", kNumberBox},
    {L"透明标签5", FormKind::Label, nullptr, 376, 96, 224, 24, L"按键3：         连发间隔：       毫秒", 0},
    {L"热键框触发6", FormKind::HotkeyBox, nullptr, 416, 96, 40, 24, L"", kKeyBox},
    {L"编辑框33", FormKind::EditBox, nullptr, 528, 96, 40, 24, L"0", kNumberBox},
    {L"透明标签6", FormKind::Label, nullptr, 376, 128, 224, 24, L"按键4：         连发间隔：       毫秒", 0},
    {L"热键框触发7", FormKind::HotkeyBox, nullptr, 416, 128, 40, 24, L"", kKeyBox},
    {L"编辑框34", FormKind::EditBox, nullptr, 528, 128, 40, 24, L"0", kNumberBox},
    {L"透明标签7", FormKind::Label, nullptr, 376, 160, 224, 24, L"按键5：         连发间隔：       毫秒", 0},
    {L"热键框触发8", FormKind::HotkeyBox, nullptr, 416, 160, 40, 24, L"", kKeyBox},
    {L"编辑框35", FormKind::EditBox, nullptr, 528, 160, 40, 24, L"0", kNumberBox},
    {L"分组框6", FormKind::GroupBox, nullptr, 360, 208, 256, 112, L"使用说明", WS_CLIPCHILDREN},
    {L"编辑框36", FormKind::EditBox, L"分组框6", 8, 16, 240, 88, kHelpText, kHelpBox},
    {L"分组框7", FormKind::GroupBox, nullptr, 360, 328, 128, 64, L"快捷键", 0},
    {L"透明标签2", FormKind::Label, nullptr, 368, 344, 112, 16, L"End键:隐藏/显示", 0},
    {L"透明标签1", FormKind::Label, nullptr, 368, 368, 112, 16, L"Home键:开启/停止", 0},
    {L"按钮1", FormKind::PushButton, nullptr, 496, 328, 120, 64, L"开启", WS_TABSTOP},
}};

// Linear search over the names; the whole name must match, so 热键框1 does not find 热键框10. The
// position returned is also the index into the window's handle array and, with kFirstControlId
// added, the control id: 按钮1 is the last of 92 rows, so it has position 91 and id 191.
std::size_t FormRowIndex(std::wstring_view name) {
    for (std::size_t i = 0; i < kForm.size(); ++i)
        if (name == kForm[i].name)
            return i;
    // One past the last row stands for "not found", so a result has to be compared with the table
    // size before it is used as an index.
    return kForm.size();
}

// Gives a pointer into kForm itself, never to a copy. That matters because FormControl works out a
// row's position from its address. The table is constant and lives as long as the program, so the
// pointer can be kept and needs no release.
const FormRow* FindFormRow(std::wstring_view name) {
    const std::size_t i = FormRowIndex(name);
    return i < kForm.size() ? &kForm[i] : nullptr;
}

// Appends the number in plain decimal with no padding, matching the way the table spells its
// names: 编辑框 and 7 give 编辑框7. The result is only a string; whether a row has that name is settled
// by the lookup.
std::wstring NumberedName(std::wstring_view prefix, int number) {
    std::wstring name(prefix);
    name += std::to_wstring(number);
    return name;
}

// Collects one combo column by composing its names. Each column has eleven key boxes, the trigger
// and ten steps, but only ten delays, because the last step shares its line with the caption. The
// slot is not checked: 4 would find the trigger of the first repeat row and null steps, so callers
// must stay within 1 to 3.
ComboSlot ComboSlotOf(int slot) {
    // Steps and delays are numbered straight through the three columns, ten to a column. Slot 1
    // has base 0 and boxes 1 to 10, slot 2 has base 10 and boxes 11 to 20, slot 3 has base 20 and
    // boxes 21 to 30.
    const int base = 10 * (slot - 1);
    ComboSlot s{};
    s.trigger = FindFormRow(NumberedName(L"热键框触发", slot));
    // n counts from 1 like the control names, while the arrays count from 0. For slot 2 and n = 1
    // this stores 热键框11 in steps[0] and 编辑框11 in delays[0].
    for (int n = 1; n <= 10; ++n) {
        s.steps[n - 1] = FindFormRow(NumberedName(L"热键框", base + n));
        // On the form this delay stands one line above the step with the same number: 编辑框12 is
        // beside 热键框11, and 热键框12 is on the line below. So delays[i] is the wait before steps[i].
        s.delays[n - 1] = FindFormRow(NumberedName(L"编辑框", base + n));
    }
    return s;
}

// The repeat rows carry on the numbering of the combo columns, after three triggers and thirty
// delays. Row 1 is 热键框触发4 with 编辑框31, row 5 is 热键框触发8 with 编辑框35. Row 6 would give a null key and
// the help text box as its interval, so callers must keep to the five rows.
RepeatSlot RepeatSlotOf(int row) {
    return {FindFormRow(NumberedName(L"热键框触发", row + 3)),
            FindFormRow(NumberedName(L"编辑框", row + 30))};
}
