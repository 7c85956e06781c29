// One synthetic key press, or its down or up half, with the key's scan code.
#pragma once

#include "hotkeys/HotkeyWatch.h"

#include <cstdint>
#include <vector>

// 0 stands for 50; 3 sends only the down half, 4 only the up half; N: down, N ms, up, N ms.
using KeyPressMode = std::int32_t;

// Seam for tests; the default is keybd_event.
using KeySender = void(WINAPI*)(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo);
extern KeySender SendKeyEvent;

void PressKey(VirtualKeyCode key, KeyPressMode mode = 0, std::int32_t extended = 0);

// Keys whose scan code needs the extended prefix (arrows, navigation keys, right Ctrl/Alt...).
bool NeedsExtendedFlag(VirtualKeyCode key);

// Keys whose down half has been sent and whose up half has not, oldest first.
std::vector<VirtualKeyCode> KeysHeldDown();
// Sends the up half of every key in KeysHeldDown(), so nothing stays held when the program ends.
void ReleaseHeldKeys();
