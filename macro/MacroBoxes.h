// What the runners read from the main window; every value is read afresh when its step comes.
#pragma once

#include "hotkeys/HotkeyWatch.h"

#include <string>

struct MacroBoxes {
    virtual ~MacroBoxes() = default;
    virtual bool Exists() const = 0;                        // false once the window is gone
    virtual VirtualKeyCode HotkeyBox(int number) const = 0;  // 热键框1 to 热键框30
    virtual VirtualKeyCode TriggerBox(int number) const = 0; // 热键框触发1 to 热键框触发8
    virtual std::wstring EditText(int number) const = 0;     // 编辑框1 to 编辑框35
};

// The boxes the runners read; with none set, or once they no longer exist, runners return at once.
void SetMacroBoxes(const MacroBoxes* boxes);
const MacroBoxes* CurrentMacroBoxes();
