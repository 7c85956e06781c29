#include "app/StartStop.h"

#include "app/MainWindow.h"
#include "macro/Runners.h"

std::array<HotkeyId, 8> TriggerIdSlots{};

namespace {

HotkeyCallback TriggerCallback(int k) {
    return k <= kComboSlots ? OnComboTrigger[k - 1] : OnRepeatTrigger[k - kComboSlots - 1];
}

void Start() {
    for (int k = 1; k <= 8; ++k) {
        const FormRow* box = FindFormRow(NumberedName(L"热键框触发", k));
        if (ReadKeyBox(*box) == 0)
            continue;  // the slot keeps whatever an earlier Start left in it
        TriggerIdSlots[k - 1] = WatchHotkey(TriggerCallback(k), ReadKeyBox(*box));
    }
}

void Stop() {
    // 0 would switch off every entry, Home's and End's included.
    for (const HotkeyId id : TriggerIdSlots)
        if (id != 0)
            UnwatchHotkey(id);
}

}  // namespace

void OnStartStop() {
    const HWND button = FormControl(L"按钮1");
    // Compared whole: an added blank or an empty caption is not "开启" and stops.
    const bool stopped = ReadText(button) == kStartCaption;
    if (stopped)
        Start();
    else
        Stop();
    if (button)
        SetWindowTextW(button, stopped ? kStopCaption : kStartCaption);
}

void ToggleWindowVisible() {
    const HWND window = MainWindowHandle();
    if (!window)
        return;
    ShowWindow(window, IsWindowVisible(window) ? SW_HIDE : SW_SHOW);
}

LRESULT CALLBACK OnHomeKey(HWND, UINT, WPARAM, LPARAM) {
    OnStartStop();
    return 0;
}

LRESULT CALLBACK OnEndKey(HWND, UINT, WPARAM, LPARAM) {
    ToggleWindowVisible();
    return 0;
}
