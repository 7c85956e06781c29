// The hot-key box: takes one key press and holds its virtual-key code as a full 32-bit value.
// The system's hot-key control is no use here: it keeps only a byte of key and refuses keys
// a game needs (Tab, Enter, Esc, a modifier alone).
#pragma once

#include "hotkeys/HotkeyWatch.h"

#include <string>

inline constexpr wchar_t kHotkeyBoxClass[] = L"VantrelHotkeyBox";
inline constexpr UINT HKM_SETKEY = WM_APP + 1;  // wParam: the VirtualKeyCode, as 32 bits
inline constexpr UINT HKM_GETKEY = WM_APP + 2;  // result: the VirtualKeyCode

bool RegisterHotkeyBoxClass(HINSTANCE instance);

VirtualKeyCode GetHotkeyBoxKey(HWND box);
void SetHotkeyBoxKey(HWND box, VirtualKeyCode key);

// What the box shows: "" for 0, letters and digits as themselves, short names for the other
// keys, and the number for anything that is not a plain key code (outside 1 to 254).
std::wstring KeyName(VirtualKeyCode key);
