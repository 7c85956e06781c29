// The window the end-to-end tests type into: it stands in for the game. Every key message
// it receives goes to a log file, one line each, stamped with QueryPerformanceCounter, which
// is one monotonic clock for every Wine process, so its times compare with other logs.
//
//   keylog_target.exe <log file> [title] [left top]
//
// Log lines: "<microseconds> <event> <vk> <lParam as hex>", event one of ready, down, up,
// focus, unfocus. A key-down with bit 30 of lParam set is the keyboard's own repeat.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HANDLE gLog = INVALID_HANDLE_VALUE;
LARGE_INTEGER gFrequency;

long long NowMicroseconds() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Split to keep the product inside 64 bits for any uptime.
    const long long seconds = now.QuadPart / gFrequency.QuadPart;
    const long long rest = now.QuadPart % gFrequency.QuadPart;
    return seconds * 1000000 + rest * 1000000 / gFrequency.QuadPart;
}

void Log(const char* event, unsigned vk, unsigned lParam) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%lld %s %u %08x\n", NowMicroseconds(), event,
                                vk, lParam);
    DWORD written = 0;
    // One write per line, no buffering of our own: the harness tails the file while we run.
    WriteFile(gLog, line, static_cast<DWORD>(n), &written, nullptr);
}

LRESULT CALLBACK TargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        Log("down", static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
        return 0;  // no DefWindowProc: Alt or F10 would enter the menu loop
    case WM_KEYUP:
    case WM_SYSKEYUP:
        Log("up", static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
        return 0;
    case WM_SYSCHAR:
        return 0;
    case WM_SETFOCUS:
        Log("focus", 0, 0);
        return 0;
    case WM_KILLFOCUS:
        Log("unfocus", 0, 0);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 2;
    QueryPerformanceFrequency(&gFrequency);
    gLog = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (gLog == INVALID_HANDLE_VALUE)
        return 3;
    const std::wstring title = argc >= 3 ? argv[2] : L"VantrelKeyTarget";
    const int left = argc >= 5 ? _wtoi(argv[3]) : 720;
    const int top = argc >= 5 ? _wtoi(argv[4]) : 50;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TargetProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"VantrelKeyTarget";
    if (!RegisterClassExW(&wc))
        return 4;
    HWND window = CreateWindowExW(0, wc.lpszClassName, title.c_str(),
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, left, top,
                                  320, 200, nullptr, nullptr, instance, nullptr);
    LocalFree(argv);
    if (!window)
        return 5;
    Log("ready", GetCurrentProcessId(), 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    CloseHandle(gLog);
    return 0;
}
