// What the macro tests share: boxes filled by hand that log every read, a fixture that puts the
// fake keyboard behind the engine's seams, and short texts for event and read sequences.
#pragma once

#include "hotkeys/HotkeyWatch.h"
#include "macro/KeyPress.h"
#include "macro/MacroBoxes.h"
#include "tests/support/FakeKeyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace macrotest {

class FakeBoxes : public MacroBoxes {
  public:
    VirtualKeyCode hotkey[31] = {}; // [n] is 热键框n
    VirtualKeyCode trigger[9] = {}; // [n] is 热键框触发n
    std::wstring edit[36];          // [n] is 编辑框n
    bool exists = true;

    bool Exists() const override { return exists; }
    VirtualKeyCode HotkeyBox(int number) const override {
        Log('H', number);
        return number >= 1 && number <= 30 ? hotkey[number] : 0;
    }
    VirtualKeyCode TriggerBox(int number) const override {
        Log('T', number);
        return number >= 1 && number <= 8 ? trigger[number] : 0;
    }
    std::wstring EditText(int number) const override {
        Log('E', number);
        return number >= 1 && number <= 35 ? edit[number] : std::wstring();
    }

    // "E1 H1 E2 ...": H a key box, T a trigger box, E an edit box.
    std::string Reads() const { return reads_; }
    std::size_t ReadCount() const { return count_; }
    void ClearReads() const {
        reads_.clear();
        count_ = 0;
    }

  private:
    void Log(char kind, int number) const {
        if (!reads_.empty())
            reads_ += ' ';
        reads_ += kind + std::to_string(number);
        ++count_;
    }
    mutable std::string reads_;
    mutable std::size_t count_ = 0;
};

// "A+ A- 25+": letters and digits as themselves, other keys in hex; + down, - up.
inline std::string EventText(const std::vector<fake::KeyEvent>& events) {
    std::string text;
    for (const fake::KeyEvent& e : events) {
        if (!text.empty())
            text += ' ';
        if ((e.vk >= 'A' && e.vk <= 'Z') || (e.vk >= '0' && e.vk <= '9')) {
            text += static_cast<char>(e.vk);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "%02X", e.vk);
            text += hex;
        }
        text += (e.flags & KEYEVENTF_KEYUP) ? '-' : '+';
    }
    return text;
}

inline std::vector<DWORD> EventFlags(const std::vector<fake::KeyEvent>& events) {
    std::vector<DWORD> flags;
    for (const fake::KeyEvent& e : events)
        flags.push_back(e.flags);
    return flags;
}

// Dispatches the thread's messages for the given time, as the program's loop would.
void PumpFor(double ms);

// The program's own loop: dispatches until WM_QUIT and gives its exit code, or -1 when none
// came within the time (a swallowed WM_QUIT would leave the real loop waiting for ever).
int LoopUntilQuit(double maxMs);

// Runs fn on a thread of its own (with its own message queue) and waits for it.
void RunOnOwnThread(const std::function<void()>& fn);

// The engine behind the fake keyboard, the boxes above and an empty watch list. The watch
// list's 10 ms poll timer is real, so ticks run inside the engine's waits as in the program.
class MacroFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    FakeBoxes boxes;
};

} // namespace macrotest
