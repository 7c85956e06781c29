/*
 * Keeps one unowned pointer to the boxes, null until set.
 */
#include "macro/MacroBoxes.h"

namespace {
const MacroBoxes* currentBoxes = nullptr;
}

void SetMacroBoxes(const MacroBoxes* boxes) {
    currentBoxes = boxes;
}
const MacroBoxes* CurrentMacroBoxes() {
    return currentBoxes;
}
