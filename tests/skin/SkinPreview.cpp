// skin_preview N: a window laid out like the program's, with its colours for edit boxes and
// labels, skinned with skin N (20 when none is given) through the real kit.
#include "skin/EmbeddedSkinData.h"

#include <windows.h>

#include <commctrl.h> // after windows.h, which it needs

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr COLORREF kBlue = RGB(0, 136, 255);

LRESULT CALLBACK PreviewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CTLCOLOREDIT:
    // Both messages share one branch because read-only and disabled edit boxes ask through
    // WM_CTLCOLORSTATIC. The control's class name, not the message, tells an edit box from a
    // label.
    case WM_CTLCOLORSTATIC: {
        const auto dc = reinterpret_cast<HDC>(wParam);
        wchar_t cls[16] = {};
        GetClassNameW(reinterpret_cast<HWND>(lParam), cls, 16);
        SetTextColor(dc, kBlue);
        if (_wcsicmp(cls, L"Edit") == 0) {
            SetBkColor(dc, RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        }
        // Group boxes ask through this message too; they leave the switch and get the default
        // brush.
        if (_wcsicmp(cls, L"Static") != 0)
            break;
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND Add(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w,
         int h) {
    // Building a std::wstring makes this compare the characters and not the two pointers.
    const HWND child = CreateWindowExW(cls == std::wstring(L"Edit") ? WS_EX_CLIENTEDGE : 0, cls,
                                       text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
    // A control created this way starts with the old system font. The stock font needs no
    // deletion.
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    return child;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    // atoi gives 0 for text that is not a number. No skin has that number, so the kit is called
    // with null and the window keeps its plain look.
    const int n = *commandLine ? std::atoi(commandLine) : 20;
    // The hot key class has to be registered before the first HOTKEY_CLASSW control is created, or
    // that creation fails.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_HOTKEY_CLASS};
    InitCommonControlsEx(&controls);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = PreviewProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = L"SkinPreview";
    RegisterClassW(&wc);
    const HWND w = CreateWindowExW(0, L"SkinPreview", L"Vantrel Ver1.0",
                                   WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 50, 50,
                                   630, 427, nullptr, nullptr, instance, nullptr);

    Add(w, L"Button", L"按键组合", BS_GROUPBOX, 8, 8, 344, 384);
    // Three columns 112 apart, with hot key boxes at x 24, 136 and 248. Rows are 32 apart, from y
    // 32 for row 0 to y 352 for row 10.
    for (int s = 0; s < 3; ++s) {
        Add(w, L"Button", L"", BS_GROUPBOX, 20 + 112 * s, 25, 48, 35);
        for (int r = 0; r <= 10; ++r) {
            Add(w, HOTKEY_CLASSW, L"", WS_TABSTOP, 24 + 112 * s, 32 + 32 * r, 40, 24);
            const std::wstring caption = L"组合" + std::to_wstring(s + 1);
            // Row 10 holds the column's caption in a disabled read-only box; the rows above it
            // take numbers and can be reached with Tab.
            Add(w, L"Edit", r == 10 ? caption.c_str() : L"0",
                ES_CENTER | (r == 10 ? WS_DISABLED | ES_READONLY : WS_TABSTOP | ES_NUMBER),
                72 + 112 * s, 32 + 32 * r, 40, 24);
        }
    }
    Add(w, L"Button", L"按键连发", BS_GROUPBOX, 360, 8, 256, 192);
    for (int r = 1; r <= 5; ++r) {
        // The runs of spaces leave room for the hot key box at x 416 and the edit box at x 528,
        // which lie over this label.
        const std::wstring label =
            L"按键" + std::to_wstring(r) + L"：         连发间隔：       毫秒";
        Add(w, L"Static", label.c_str(), SS_CENTERIMAGE, 376, 32 * r, 224, 24);
        Add(w, HOTKEY_CLASSW, L"", WS_TABSTOP, 416, 32 * r, 40, 24);
        Add(w, L"Edit", L"0", ES_CENTER | ES_NUMBER | WS_TABSTOP, 528, 32 * r, 40, 24);
    }
    Add(w, L"Button", L"使用说明", BS_GROUPBOX, 360, 208, 256, 112);
    Add(w, L"Edit",
        L"按键组合:用于游戏连技.可设置3个按键组合\r\n         左边是按键.右边是间隔时间.毫秒\r\n"
        L"         每个组合的第一个按键是触发按键\r\n         按下触发键就会执行该按键组操作\r\n"
        L"按键连发:设置要连发的按键和间隔时间即可\r\n         按键设置完成后点击【开启】按钮",
        ES_MULTILINE | ES_READONLY, 368, 224, 240, 88);
    Add(w, L"Button", L"快捷键", BS_GROUPBOX, 360, 328, 128, 64);
    Add(w, L"Static", L"End键:隐藏/显示", 0, 368, 344, 112, 16);
    Add(w, L"Static", L"Home键:开启/停止", 0, 368, 368, 112, 16);
    Add(w, L"Button", L"开启", BS_PUSHBUTTON | WS_TABSTOP, 496, 328, 120, 64);
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // One folder for each skin number. A library left there by an earlier run is used again, since
    // deployment keeps an existing file.
    const std::wstring folder = std::wstring(temp) + L"vantrel-preview-" + std::to_wstring(n);
    // The result is ignored because the call also fails when the folder already exists, which is
    // the usual case from the second run on.
    CreateDirectoryW(folder.c_str(), nullptr);
    // Runs on the thread that made the window, as the kit skins only the calling thread's windows.
    AttachEmbeddedSkin(n, folder + L"\\SkinH_EL.dll");

    MSG msg;
    // GetMessageW returns 0 for the quit message and -1 on an error, so testing for more than 0
    // ends the loop in both cases.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Lets Tab move between the WS_TABSTOP controls. A message it has handled must not be
        // dispatched a second time.
        if (!IsDialogMessageW(w, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return 0;
}
