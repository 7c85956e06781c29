#include "macro/Runners.h"

#include "macro/KeyPress.h"
#include "macro/MacroBoxes.h"
#include "macro/PreciseDelay.h"
#include "macro/TextToInt.h"

namespace {

// Runner calls active on the stack, combos and auto-repeat rows together.
int runDepth = 0;

class RunDepthGuard {
  public:
    RunDepthGuard() { ++runDepth; }
    ~RunDepthGuard() { --runDepth; }
    RunDepthGuard(const RunDepthGuard&) = delete;
    RunDepthGuard& operator=(const RunDepthGuard&) = delete;
};

// Looked up again after every wait: the window may have gone, or the thread been told to quit,
// while the wait dispatched messages. Then this runner, and each runner it is nested in,
// returns without reading another box or pressing another key.
const MacroBoxes* LiveBoxes() {
    const MacroBoxes* boxes = CurrentMacroBoxes();
    if (!boxes || !boxes->Exists() || QuitPending())
        return nullptr;
    return boxes;
}

void PressRunnerKey(VirtualKeyCode key) {
    PressKey(key, 0, NeedsExtendedFlag(key) ? 1 : 0);
}

template <int Slot> LRESULT CALLBACK ComboTrigger(HWND, UINT, WPARAM, LPARAM) noexcept {
    RunCombo(Slot);
    return 0;
}

template <int Row> LRESULT CALLBACK RepeatTrigger(HWND, UINT, WPARAM, LPARAM) noexcept {
    RunAutoRepeat(Row);
    return 0;
}

} // namespace

const HotkeyCallback OnComboTrigger[kComboSlots] = {ComboTrigger<1>, ComboTrigger<2>,
                                                    ComboTrigger<3>};
const HotkeyCallback OnRepeatTrigger[kRepeatRows] = {
    RepeatTrigger<1>, RepeatTrigger<2>, RepeatTrigger<3>, RepeatTrigger<4>, RepeatTrigger<5>};

void RunCombo(int slot) {
    if (slot < 1 || slot > kComboSlots || runDepth >= kMaxRunDepth)
        return;
    RunDepthGuard depth;
    // Key box k is 热键框(base + k), delay box d is 编辑框(base + d).
    const int base = 10 * (slot - 1);

    const MacroBoxes* boxes = LiveBoxes();
    if (!boxes)
        return;
    PreciseDelay(TextToInt(boxes->EditText(base + 1)));

    for (int step = 1; step <= 10; ++step) {
        if (!(boxes = LiveBoxes()))
            return;
        const VirtualKeyCode key = boxes->HotkeyBox(base + step);
        // An empty step is skipped together with the delay beside it.
        if (key == 0)
            continue;
        PressRunnerKey(key);
        if (step == 10 || !(boxes = LiveBoxes()))
            return;
        PreciseDelay(TextToInt(boxes->EditText(base + step + 1)));
    }
}

void RunAutoRepeat(int row) {
    if (row < 1 || row > kRepeatRows || runDepth >= kMaxRunDepth)
        return;
    RunDepthGuard depth;
    const int keyBox = 3 + row;       // 热键框触发4 to 热键框触发8
    const int intervalBox = 30 + row; // 编辑框31 to 编辑框35

    for (;;) {
        const MacroBoxes* boxes = LiveBoxes();
        if (!boxes)
            return;
        PressRunnerKey(boxes->TriggerBox(keyBox));
        if (!(boxes = LiveBoxes()))
            return;
        PreciseDelay(TextToInt(boxes->EditText(intervalBox)));
        if (!(boxes = LiveBoxes()))
            return;
        // The whole state counts: down, or pressed since the previous query. The key is read
        // again, so an edit during the press or the wait is what gets tested.
        if (QueryKeyState(boxes->TriggerBox(keyBox)) == 0)
            return;
    }
}
