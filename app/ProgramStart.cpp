#include "app/ProgramStart.h"

#include "app/MainWindow.h"
#include "app/ProcessEnd.h"
#include "app/Settings.h"
#include "app/StartStop.h"
#include "hotkeys/HotkeyWatch.h"
#include "macro/KeyPress.h"
#include "skin/EmbeddedSkin.h"

#include <windows.h>

namespace {

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void InitGlobals() { CreateHotkeyWatchList(); }

void ReleaseGlobals() { FreeHotkeyWatchList(); }

void OnWindowCreated() {
    AttachEmbeddedSkin(20);
    // Home first: the first watch starts the poll timer.
    WatchHotkey(OnHomeKey, VK_HOME);
    WatchHotkey(OnEndKey, VK_END);
    if (FileExists(SettingsPath()))
        LoadSettings();
}

void OnWindowClosing() {
    SaveSettings();
    // A runner cut off between a key's down and up halves would leave it held in the game.
    ReleaseHeldKeys();
    EndOwnProcess();
}

int ProgramStart() {
    InitGlobals();
    MainWindowEvents events;
    events.created = OnWindowCreated;
    events.closing = OnWindowClosing;
    events.clicked = OnStartStop;
    events.endsMessageLoop = true;
    const HWND window = CreateMainWindow(GetModuleHandleW(nullptr), events);
    if (window) {
        MSG msg;
        BOOL got;
        while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
            // Tab moves between the boxes; Enter and Esc reach the window as IDOK and
            // IDCANCEL, which it ignores, and a hot-key box takes them as keys itself.
            if (IsWindow(window) && IsDialogMessageW(window, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Reached only through the loop: when the close ended this process, nothing runs here.
    ReleaseGlobals();
    return 0;
}
