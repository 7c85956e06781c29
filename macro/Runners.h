// The combo and auto-repeat runners and the callbacks the watcher reaches them through.
#pragma once

#include "hotkeys/HotkeyWatch.h"

inline constexpr int kComboSlots = 3;
inline constexpr int kRepeatRows = 5;
// Injected presses of watched keys nest runs inside each other; beyond this depth a firing
// returns at once, so a combo that triggers itself ends instead of exhausting the stack.
inline constexpr int kMaxRunDepth = 32;

void RunCombo(int slot);     // 1 to 3
void RunAutoRepeat(int row); // 1 to 5

// One distinct routine per slot and per row: the watcher tells owners apart by routine.
extern const HotkeyCallback OnComboTrigger[kComboSlots];    // [0] is slot 1
extern const HotkeyCallback OnRepeatTrigger[kRepeatRows];   // [0] is row 1
