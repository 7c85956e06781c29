/*
 * Keeps the state of 256 keys and a log of sent events in file-level variables shared by the test
 * script and the Windows-style entry points. Down, Up and Tap change a key; KeyState reads it and
 * uses up its pressed mark. SendKey goes through Down or Up, then logs. Reset comes first, as it
 * clears everything and sets the clock's zero.
 */
#include "tests/support/FakeKeyboard.h"

#include <array>

namespace fake {
namespace {

struct Key {
    bool down = false;
    bool pressed = false;
    int queries = 0;
};

std::array<Key, 256> keys;
std::vector<KeyEvent> events;
std::function<void(const KeyEvent&)> eventHook;
LARGE_INTEGER start;

// Null outside 0 to 255; callers then do nothing or return 0.
Key* Find(int vk) {
    return vk >= 0 && vk < 256 ? &keys[static_cast<size_t>(vk)] : nullptr;
}

} // namespace

double NowMs() {
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 /
           static_cast<double>(freq.QuadPart);
}

void Reset() {
    keys = {};
    events.clear();
    eventHook = nullptr;
    QueryPerformanceCounter(&start);
}

void Down(int vk) {
    if (Key* k = Find(vk)) {
        k->down = true;
        k->pressed = true;
    }
}

void Up(int vk) {
    if (Key* k = Find(vk))
        k->down = false;
}

void Tap(int vk) {
    if (Key* k = Find(vk)) {
        k->down = false;
        k->pressed = true;
    }
}

SHORT WINAPI KeyState(int vk) {
    Key* k = Find(vk);
    if (!k)
        return 0;
    ++k->queries;
    const SHORT state = static_cast<SHORT>((k->down ? 0x8000 : 0) | (k->pressed ? 1 : 0));
    // After Down, the first query gives bits 0x8001 and the next 0x8000; after Tap, 1 and then 0.
    k->pressed = false;
    return state;
}

void WINAPI SendKey(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) {
    if (flags & KEYEVENTF_KEYUP)
        Up(vk);
    else
        Down(vk);
    // State and log are updated before the hook runs, so it sees both.
    events.push_back({vk, scan, flags, NowMs()});
    if (eventHook) {
        auto hook = eventHook; // the hook may replace itself
        hook(events.back());
    }
}

int Queries(int vk) {
    const Key* k = Find(vk);
    return k ? k->queries : 0;
}

const std::vector<KeyEvent>& Events() {
    return events;
}

void OnEvent(std::function<void(const KeyEvent&)> hook) {
    eventHook = std::move(hook);
}

} // namespace fake
