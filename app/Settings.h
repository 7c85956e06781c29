// key.ini: four lines joined by CR LF, fields joined by "|", in the ANSI code page.
#pragma once

#include "app/FormTable.h"
#include "hotkeys/HotkeyWatch.h"
#include "skin/PathBesideProgram.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

struct SettingsField {
    int line;             // 1 to 4
    int position;         // 1-based within the line
    const FormRow* box;   // a hot-key box gives a key field, an edit box a delay field
    bool IsKey() const { return box->kind == FormKind::HotkeyBox; }
};

inline constexpr std::size_t kSettingsFieldCount = 73;
// The one ordered list of fields that both the writer and the reader walk.
const std::array<SettingsField, kSettingsFieldCount>& SettingsFields();

struct SettingsValue {
    VirtualKeyCode key = 0;  // key fields
    std::wstring text;       // delay fields, unchanged
};
using SettingsValues = std::array<SettingsValue, kSettingsFieldCount>;
using LoadedSettings = std::array<std::optional<SettingsValue>, kSettingsFieldCount>;

// Always 4 lines of 21, 21, 21 and 10 fields: a delay text goes out as it is, less any "|" or
// LF in it.
std::wstring FormatSettings(const SettingsValues& values);
// Lines end at CR LF or at LF alone; any other CR is part of its field. A field that is missing
// (short file, short line) stays empty; extra lines and fields are ignored; a key field reads as
// its leading integer, saturating.
LoadedSettings ParseSettings(std::wstring_view text);

// The file boundary: bytes in the ANSI code page. A leading UTF-8 byte-order mark is dropped.
std::string ToAnsi(std::wstring_view text);
std::wstring FromAnsi(std::string_view bytes);

std::wstring SettingsPath();  // key.ini beside the program, in the form that takes any length

// The window's 73 boxes to key.ini and back.
SettingsValues ReadSettingsBoxes();
void WriteSettingsBoxes(const LoadedSettings& values);
void SaveSettings();
void LoadSettings();
