#include "hotkeys/HotkeyWatch.h"

#include <limits>
#include <memory>
#include <new>
#include <vector>

KeyStateQuery QueryKeyState = GetAsyncKeyState;
TimerStarter StartTimer = SetTimer;

namespace {

// Records are allocated one by one and never move: a callback may grow the list while a
// tick still walks it, and the tick looks each record up again by position.
std::vector<std::unique_ptr<HotkeyEntry>>* HotkeyWatchList = nullptr;

// The id is 1000000 plus the position and must stay a signed 32-bit value.
constexpr std::size_t kMaxEntries =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - (kFirstHotkeyId - 1);

HotkeyId IdAt(std::size_t position) {
    return static_cast<HotkeyId>(kFirstHotkeyId - 1 + position);
}

HotkeyEntry& EntryAt(std::size_t position) {
    return *(*HotkeyWatchList)[position - 1];
}

bool IsDown(SHORT state) {
    return state < 0;
}

// The key queried is the code's absolute value; done in unsigned so INT_MIN cannot overflow.
int KeyOf(VirtualKeyCode keyCode) {
    const auto bits = static_cast<std::uint32_t>(keyCode);
    return static_cast<int>(keyCode < 0 ? 0u - bits : bits);
}

bool InFiringState(VirtualKeyCode keyCode, SHORT state) {
    if (keyCode > 0)
        return state < 0;
    if (keyCode < 0)
        return state > 0;
    return state != 0;
}

ModifierMask HeldModifiers() {
    struct Modifier {
        int key;
        ModifierMask value;
    };
    // Only the left Windows key counts; the right one takes no part.
    static constexpr Modifier kModifiers[] = {
        {VK_MENU, 1}, {VK_CONTROL, 2}, {VK_SHIFT, 4}, {VK_LWIN, 8}};
    ModifierMask held = 0;
    for (const Modifier& m : kModifiers)
        if (IsDown(QueryKeyState(m.key)))
            held += m.value;
    return held;
}

} // namespace

void CreateHotkeyWatchList() {
    FreeHotkeyWatchList();
    HotkeyWatchList = new std::vector<std::unique_ptr<HotkeyEntry>>();
}

void FreeHotkeyWatchList() {
    delete HotkeyWatchList;
    HotkeyWatchList = nullptr;
}

std::size_t HotkeyCount() {
    return HotkeyWatchList ? HotkeyWatchList->size() : 0;
}

const HotkeyEntry* HotkeyAt(std::size_t position) {
    if (position < 1 || position > HotkeyCount())
        return nullptr;
    return &EntryAt(position);
}

HotkeyId WatchHotkey(HotkeyCallback callback, VirtualKeyCode keyCode, ModifierMask modifiers,
                     VirtualKeyCode extraKey) {
    if (!HotkeyWatchList)
        return 0;
    const std::size_t count = HotkeyWatchList->size();
    for (std::size_t p = 1; p <= count; ++p) {
        HotkeyEntry& e = EntryAt(p);
        if (e.keyCode != keyCode || e.modifiers != modifiers || e.extraKey != extraKey)
            continue;
        // A triple once watched stays its first routine's, switched on or off.
        if (e.callback != callback)
            return 0;
        if (e.id == 0)
            e.id = IdAt(p);
        return e.id;
    }

    if (count >= kMaxEntries)
        return 0;
    std::unique_ptr<HotkeyEntry> entry(
        new (std::nothrow) HotkeyEntry{IdAt(count + 1), callback, keyCode, modifiers, extraKey, 0});
    if (!entry)
        return 0;
    try {
        HotkeyWatchList->push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return 0;
    }

    const HotkeyId id = IdAt(count + 1);
    if (id == kFirstHotkeyId)
        StartTimer(nullptr, kPollTimerId, kPollPeriodMs, PollTimerProc);
    return id;
}

int UnwatchHotkey(HotkeyId id) {
    const std::size_t count = HotkeyCount();
    if (id == 0) {
        for (std::size_t p = 1; p <= count; ++p)
            EntryAt(p).id = 0;
        return 1;
    }
    for (std::size_t p = 1; p <= count; ++p) {
        HotkeyEntry& e = EntryAt(p);
        if (e.id == id) {
            e.id = 0;
            return 1;
        }
    }
    return 0;
}

void PollHotkeys() {
    // Entries appended by a callback during this tick wait for the next one.
    const std::size_t count = HotkeyCount();
    for (std::size_t p = 1; p <= count && HotkeyWatchList; ++p) {
        if (EntryAt(p).id == 0)
            continue;
        const SHORT state = QueryKeyState(KeyOf(EntryAt(p).keyCode));
        if (!InFiringState(EntryAt(p).keyCode, state)) {
            EntryAt(p).latched = 0;
            continue;
        }
        if (EntryAt(p).latched)
            continue;
        // Latch before the modifier test: a press that starts with a wrong modifier held
        // must be released and pressed again, not fire once the modifier goes up.
        EntryAt(p).latched = 1;
        if (HeldModifiers() != EntryAt(p).modifiers)
            continue;
        if (EntryAt(p).extraKey != 0 && !IsDown(QueryKeyState(EntryAt(p).extraKey)))
            continue;
        CallWindowProcA(EntryAt(p).callback,
                        reinterpret_cast<HWND>(static_cast<INT_PTR>(EntryAt(p).id)), 0, 0, 0);
    }
}

void CALLBACK PollTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    PollHotkeys();
}
