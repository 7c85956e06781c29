// A keyboard of 256 keys that tests script and the code under test queries through its seams.
// A sent key-down makes the key read as down and marks it pressed, as the system does.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace fake {

struct KeyEvent {
    BYTE vk;
    BYTE scan;
    DWORD flags;
    double ms; // since Reset()
};

void Reset();
void Down(int vk); // down and marked pressed
void Up(int vk);
void Tap(int vk); // a press and release that both fall between two queries

// GetAsyncKeyState's answer: bit 15 while down, bit 0 when pressed since this key's last query.
SHORT WINAPI KeyState(int vk);
// keybd_event's stand-in: records the event and changes the state like a real key.
void WINAPI SendKey(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extra);

int Queries(int vk); // how often KeyState was asked for this key
const std::vector<KeyEvent>& Events();
double NowMs(); // the clock of Events()

// Runs after each recorded event, so a test can act in the middle of a run.
void OnEvent(std::function<void(const KeyEvent&)> hook);

} // namespace fake
