// The main window's form: one row per control, walked by the one loop that creates them.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

enum class FormKind { HotkeyBox, EditBox, GroupBox, PushButton, Label };

struct FormRow {
    const wchar_t* name;    // the form name, e.g. 热键框触发1
    FormKind kind;
    const wchar_t* parent;  // null: the window's client area; else the form name of the parent
    int left, top, width, height;
    const wchar_t* text;    // initial text; empty for hot-key boxes
    DWORD style;            // the row's own style bits; the kind adds its class and frame bits
};

inline constexpr std::size_t kFormRowCount = 92;
extern const std::array<FormRow, kFormRowCount> kForm;

inline constexpr wchar_t kWindowTitle[] = L"Vantrel Ver1.0";
inline constexpr int kWindowLeft = 50, kWindowTop = 50, kWindowWidth = 630, kWindowHeight = 427;

// Control ids are the row's position plus this, clear of IDOK and IDCANCEL, which the dialog
// keyboard handling sends for Enter and Esc.
inline constexpr int kFirstControlId = 100;

std::size_t FormRowIndex(std::wstring_view name);  // kFormRowCount when no row has the name
const FormRow* FindFormRow(std::wstring_view name);
std::wstring NumberedName(std::wstring_view prefix, int number);

// The combo and auto-repeat slots as views of the table.
struct ComboSlot {
    const FormRow* trigger;
    std::array<const FormRow*, 10> steps;
    std::array<const FormRow*, 10> delays;  // delay 1 follows the trigger, n+1 follows step n
};
ComboSlot ComboSlotOf(int slot);  // 1 to 3

struct RepeatSlot {
    const FormRow* key;       // watched and sent
    const FormRow* interval;  // milliseconds
};
RepeatSlot RepeatSlotOf(int row);  // 1 to 5
