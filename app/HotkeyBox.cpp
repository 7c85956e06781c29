#include "app/HotkeyBox.h"

#include <imm.h>

#include <iterator>

namespace {

constexpr int kKeyOffset = 0;  // window extra bytes: the key
constexpr int kFontOffset = sizeof(LONG_PTR);
constexpr COLORREF kTextColour = RGB(0, 136, 255);

struct NamedKey {
    VirtualKeyCode key;
    const wchar_t* name;
};

// Short enough for a 40-pixel box.
constexpr NamedKey kKeyNames[] = {
    {VK_LBUTTON, L"LMB"},      {VK_RBUTTON, L"RMB"},      {VK_MBUTTON, L"MMB"},
    {VK_XBUTTON1, L"XMB1"},    {VK_XBUTTON2, L"XMB2"},    {VK_BACK, L"Bksp"},
    {VK_TAB, L"Tab"},          {VK_CLEAR, L"Clear"},      {VK_RETURN, L"Enter"},
    {VK_SHIFT, L"Shift"},      {VK_CONTROL, L"Ctrl"},     {VK_MENU, L"Alt"},
    {VK_PAUSE, L"Pause"},      {VK_CAPITAL, L"Caps"},     {VK_ESCAPE, L"Esc"},
    {VK_SPACE, L"Space"},      {VK_PRIOR, L"PgUp"},       {VK_NEXT, L"PgDn"},
    {VK_END, L"End"},          {VK_HOME, L"Home"},        {VK_LEFT, L"Left"},
    {VK_UP, L"Up"},            {VK_RIGHT, L"Right"},      {VK_DOWN, L"Down"},
    {VK_SNAPSHOT, L"PrtSc"},   {VK_INSERT, L"Ins"},       {VK_DELETE, L"Del"},
    {VK_LWIN, L"LWin"},        {VK_RWIN, L"RWin"},        {VK_APPS, L"Apps"},
    {VK_MULTIPLY, L"Num*"},    {VK_ADD, L"Num+"},         {VK_SUBTRACT, L"Num-"},
    {VK_DECIMAL, L"Num."},     {VK_DIVIDE, L"Num/"},      {VK_NUMLOCK, L"NumLk"},
    {VK_SCROLL, L"ScrLk"},     {VK_LSHIFT, L"LShift"},    {VK_RSHIFT, L"RShift"},
    {VK_LCONTROL, L"LCtrl"},   {VK_RCONTROL, L"RCtrl"},   {VK_LMENU, L"LAlt"},
    {VK_RMENU, L"RAlt"},
};

VirtualKeyCode KeyOf(HWND box) { return static_cast<VirtualKeyCode>(GetWindowLongPtrW(box, kKeyOffset)); }

void StoreKey(HWND box, VirtualKeyCode key) {
    SetWindowLongPtrW(box, kKeyOffset, static_cast<LONG_PTR>(key));
    SetWindowTextW(box, KeyName(key).c_str());  // the shown name is the window text
    InvalidateRect(box, nullptr, TRUE);
}

void Paint(HWND box) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(box, &ps);
    RECT r;
    GetClientRect(box, &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    wchar_t text[32] = {};
    GetWindowTextW(box, text, static_cast<int>(std::size(text)));
    HGDIOBJ oldFont = nullptr;
    if (auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(box, kFontOffset)))
        oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsWindowEnabled(box) ? kTextColour : GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (GetFocus() == box) {
        InflateRect(&r, -2, -2);
        DrawFocusRect(dc, &r);
    }
    if (oldFont)
        SelectObject(dc, oldFont);
    EndPaint(box, &ps);
}

LRESULT CALLBACK HotkeyBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // With an input method on (the usual state on a Chinese system) every key would arrive
        // as VK_PROCESSKEY; the box wants the keys themselves.
        ImmAssociateContext(box, nullptr);
        return 0;
    case WM_GETDLGCODE:
        // Tab, Enter and Esc are keys a game uses: the box takes them instead of the dialog
        // keyboard handling.
        return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // A key pressed with Shift, Ctrl or Alt is taken alone: the last key to go down wins,
        // so Ctrl then A leaves A. Auto-repeat of a held key changes nothing.
        if (!(lParam & (1 << 30)) && wParam != VK_PROCESSKEY)
            StoreKey(box, static_cast<VirtualKeyCode>(wParam));
        return 0;  // WM_SYSKEYDOWN must not reach DefWindowProc: Alt and F10 would open the menu
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (wParam == VK_SNAPSHOT)  // Print Screen sends no key-down
            StoreKey(box, VK_SNAPSHOT);
        return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(box);
        return 0;
    case WM_RBUTTONUP:
        // Emptying the box must not cost a key a game may want: a right click does it.
        StoreKey(box, 0);
        SetFocus(box);
        return 0;
    case WM_CONTEXTMENU:
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        InvalidateRect(box, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(box);
        return 0;
    case WM_SETFONT:
        SetWindowLongPtrW(box, kFontOffset, static_cast<LONG_PTR>(wParam));
        if (LOWORD(lParam))
            InvalidateRect(box, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return GetWindowLongPtrW(box, kFontOffset);
    case HKM_SETKEY:
        StoreKey(box, static_cast<VirtualKeyCode>(static_cast<DWORD>(wParam)));
        return 0;
    case HKM_GETKEY:
        return static_cast<LRESULT>(KeyOf(box));
    default:
        return DefWindowProcW(box, message, wParam, lParam);
    }
}

}  // namespace

bool RegisterHotkeyBoxClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(instance, kHotkeyBoxClass, &wc))
        return true;
    wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = HotkeyBoxProc;
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = kHotkeyBoxClass;
    return RegisterClassExW(&wc) != 0;
}

VirtualKeyCode GetHotkeyBoxKey(HWND box) {
    return static_cast<VirtualKeyCode>(SendMessageW(box, HKM_GETKEY, 0, 0));
}

void SetHotkeyBoxKey(HWND box, VirtualKeyCode key) {
    SendMessageW(box, HKM_SETKEY, static_cast<WPARAM>(static_cast<DWORD>(key)), 0);
}

std::wstring KeyName(VirtualKeyCode key) {
    if (key == 0)
        return {};
    if (key < 1 || key > 254)
        return std::to_wstring(key);
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return std::wstring(1, static_cast<wchar_t>(key));
    if (key >= VK_F1 && key <= VK_F24)
        return L"F" + std::to_wstring(key - VK_F1 + 1);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        return L"Num" + std::to_wstring(key - VK_NUMPAD0);
    for (const NamedKey& k : kKeyNames)
        if (k.key == key)
            return k.name;
    // Punctuation keys: the character the keyboard layout puts on them.
    const UINT ch = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_CHAR) & 0xFFFF;
    if (ch > L' ')
        return std::wstring(1, static_cast<wchar_t>(ch));
    return std::to_wstring(key);
}
