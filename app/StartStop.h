// Start/Stop of the eight trigger keys, and hiding and showing the window.
#pragma once

#include "hotkeys/HotkeyWatch.h"

#include <array>

// Slot k holds the id the last Start got for 热键框触发k; Stop does not clear it.
extern std::array<HotkeyId, 8> TriggerIdSlots;

inline constexpr wchar_t kStartCaption[] = L"开启";
inline constexpr wchar_t kStopCaption[] = L"停止";

// The caption of 按钮1 is the only state: "开启" means stopped.
void OnStartStop();
void ToggleWindowVisible();

LRESULT CALLBACK OnHomeKey(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK OnEndKey(HWND, UINT, WPARAM, LPARAM);
