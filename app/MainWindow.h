// The program's one window, built from the form table, and the operations on its controls.
#pragma once

#include "app/FormTable.h"
#include "hotkeys/HotkeyWatch.h"

#include <string>
#include <string_view>

// What the window's three events run; any may be null (tests build the bare window).
struct MainWindowEvents {
    void (*created)() = nullptr;   // after all 92 controls exist with their initial values
    void (*closing)() = nullptr;   // about to be destroyed; every control still holds its value
    void (*clicked)() = nullptr;   // 按钮1
    bool endsMessageLoop = false;  // posts WM_QUIT once the window is gone
};

// Creates and shows the window at 50,50; null when it cannot be created. One at a time.
HWND CreateMainWindow(HINSTANCE instance, const MainWindowEvents& events);
HWND MainWindowHandle();  // null once destroyed

HWND FormControl(std::wstring_view name);  // null for an unknown name or without the window
HWND FormControl(const FormRow& row);

// Every read goes to the control itself; nothing is cached.
VirtualKeyCode ReadKeyBox(const FormRow& row);
void WriteKeyBox(const FormRow& row, VirtualKeyCode key);
std::wstring ReadText(HWND control);  // empty for no control or no text
void WriteText(const FormRow& row, std::wstring_view text);
