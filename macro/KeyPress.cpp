#include "macro/KeyPress.h"

#include "macro/PreciseDelay.h"

#include <array>

KeySender SendKeyEvent = keybd_event;

namespace {

struct HeldKey {
    VirtualKeyCode key; // as given; the event carried its low byte
    DWORD baseFlags;    // the up half must carry the same extended flag
};

// At most one record per virtual key (the low byte that went out): the system holds a key
// down once however many downs it was sent, and a single up releases it. Fixed storage, so
// a press never allocates.
std::array<HeldKey, 256> held;
std::size_t heldCount = 0;

void MarkDown(VirtualKeyCode key, DWORD baseFlags) {
    for (std::size_t i = 0; i < heldCount; ++i)
        if (LOBYTE(held[i].key) == LOBYTE(key))
            return;
    held[heldCount++] = {key, baseFlags};
}

void MarkUp(VirtualKeyCode key) {
    for (std::size_t i = 0; i < heldCount; ++i) {
        if (LOBYTE(held[i].key) != LOBYTE(key))
            continue;
        for (std::size_t j = i + 1; j < heldCount; ++j)
            held[j - 1] = held[j];
        --heldCount;
        return;
    }
}

// The scan code is looked up afresh right before each event, from the whole key value.
void Send(VirtualKeyCode key, DWORD flags) {
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    SendKeyEvent(LOBYTE(key), LOBYTE(scan), flags, 0);
}

void SendDown(VirtualKeyCode key, DWORD baseFlags) {
    MarkDown(key, baseFlags);
    Send(key, baseFlags);
}

void SendUp(VirtualKeyCode key, DWORD baseFlags) {
    MarkUp(key);
    Send(key, baseFlags | KEYEVENTF_KEYUP);
}

} // namespace

void PressKey(VirtualKeyCode key, KeyPressMode mode, std::int32_t extended) {
    if (mode == 0)
        mode = 50;
    const DWORD baseFlags = extended != 0 ? KEYEVENTF_EXTENDEDKEY : 0;
    if (mode == 3) {
        SendDown(key, baseFlags);
        return;
    }
    if (mode == 4) {
        SendUp(key, baseFlags);
        return;
    }
    SendDown(key, baseFlags);
    PreciseDelay(mode);
    SendUp(key, baseFlags);
    PreciseDelay(mode);
}

bool NeedsExtendedFlag(VirtualKeyCode key) {
    // These keys share their scan codes with the numeric keypad (or with left Ctrl/Alt); without
    // the E0 prefix a game that reads scan codes sees an arrow as numpad 4, right Ctrl as left.
    switch (LOBYTE(key)) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
        return true;
    default:
        return false;
    }
}

std::vector<VirtualKeyCode> KeysHeldDown() {
    std::vector<VirtualKeyCode> keys;
    for (std::size_t i = 0; i < heldCount; ++i)
        keys.push_back(held[i].key);
    return keys;
}

void ReleaseHeldKeys() {
    while (heldCount > 0) {
        const HeldKey oldest = held[0];
        SendUp(oldest.key, oldest.baseFlags);
    }
}
