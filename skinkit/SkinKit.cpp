// The window-skinning kit: SkinH_AttachRes takes a skin (see SkinFormat.h) and paints the calling
// thread's framed top-level windows with it, their group boxes and push buttons included, now
// and for windows that thread creates later.
//
// What it touches: the window background, the frame and caption colours where the system allows
// them, group boxes (drawn by the kit), push buttons (turned owner-drawn, with hot and pressed
// faces) and the colours of edit boxes and labels only where the program left them at the
// system's defaults. Controls of other classes are left alone. One skin is current per process;
// attaching another one repaints what is skinned.
#include "skinkit/SkinFormat.h"

#include <windows.h>

#include <commctrl.h> // after windows.h, which it needs

#include <cwchar>

namespace {

using skinformat::Skin;
using skinformat::SkinColour;

enum SubclassId : UINT_PTR {
    FrameSubclass = 0x5348'0001,
    GroupSubclass,
    ButtonSubclass,
    DrawItemHostSubclass,
    FreshWindowSubclass,
};

Skin g_skin;
bool g_haveSkin = false;
HBRUSH g_backgroundBrush = nullptr;
HBRUSH g_editBrush = nullptr;
HWND g_hotButton = nullptr;

// One creation hook per thread that attached a skin; removed when that thread ends.
struct ThreadHook {
    DWORD threadId;
    HHOOK hook;
};
ThreadHook g_hooks[32];

COLORREF Colour(SkinColour which) {
    const auto& c = g_skin.colours[which];
    return RGB(c.r, c.g, c.b);
}

class GdiObject { // deletes a pen or brush the kit made for one paint
  public:
    explicit GdiObject(HGDIOBJ object) : object_(object) {}
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() {
        if (object_)
            DeleteObject(object_);
    }
    HGDIOBJ get() const { return object_; }

  private:
    HGDIOBJ object_;
};

class SelectedObject { // puts the DC's previous object back
  public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() { SelectObject(dc_, previous_); }

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

bool IsClass(HWND hwnd, const wchar_t* name) {
    wchar_t cls[32];
    return GetClassNameW(hwnd, cls, 32) > 0 && _wcsicmp(cls, name) == 0;
}

bool HasSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id) {
    DWORD_PTR ref = 0;
    return GetWindowSubclass(hwnd, proc, id, &ref) != FALSE;
}

HFONT ControlFont(HWND hwnd) {
    // A control without WM_SETFONT draws with the system font; so do we.
    auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// Text of a control, cut at a size no caption of a dialog-like window reaches.
int ControlText(HWND hwnd, wchar_t (&text)[256]) {
    return GetWindowTextW(hwnd, text, 256);
}

// --- Colours of edit boxes, labels and other controls ------------------------------------------

bool IsDefaultBrush(LRESULT result) {
    const auto brush = reinterpret_cast<HBRUSH>(result);
    return brush == nullptr || brush == GetSysColorBrush(COLOR_WINDOW) ||
           brush == GetSysColorBrush(COLOR_BTNFACE);
}

bool IsDefaultTextColour(COLORREF colour, COLORREF untouched) {
    return colour == untouched || colour == GetSysColor(COLOR_WINDOWTEXT) ||
           colour == GetSysColor(COLOR_BTNTEXT);
}

// The program's own answer comes first: the kit fills in colours only where the program's
// window procedure gave the system's defaults (or nothing), so a program that colours its edit
// boxes and labels keeps its colours.
LRESULT ControlColours(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const auto dc = reinterpret_cast<HDC>(wParam);
    const COLORREF untouched = RGB(1, 2, 3); // no program picks this, and no system scheme
    const COLORREF before = SetTextColor(dc, untouched);
    const LRESULT result = DefSubclassProc(hwnd, msg, wParam, lParam);
    const COLORREF text = GetTextColor(dc);
    if (text == untouched)
        SetTextColor(dc, before);
    if (!IsDefaultBrush(result) || !IsDefaultTextColour(text, untouched))
        return result;
    const auto control = reinterpret_cast<HWND>(lParam);
    if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX ||
        (msg == WM_CTLCOLORSTATIC && IsClass(control, L"Edit"))) {
        SetTextColor(dc, Colour(skinformat::EditText));
        SetBkColor(dc, Colour(skinformat::EditBackground));
        return reinterpret_cast<LRESULT>(g_editBrush);
    }
    SetTextColor(dc, Colour(skinformat::LabelText));
    SetBkColor(dc, Colour(skinformat::WindowBackground));
    return reinterpret_cast<LRESULT>(g_backgroundBrush);
}

// --- Push buttons ------------------------------------------------------------------------------

void DrawButton(const DRAWITEMSTRUCT& item) {
    const HDC dc = item.hDC;
    RECT rc = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool hot = item.hwndItem == g_hotButton;
    const SkinColour face = pressed ? skinformat::ButtonFacePressed
                            : hot   ? skinformat::ButtonFaceHot
                                    : skinformat::ButtonFace;

    FillRect(dc, &rc, g_backgroundBrush); // the corners outside the rounded face
    GdiObject faceBrush(CreateSolidBrush(Colour(face)));
    GdiObject borderPen(CreatePen(PS_SOLID, 1, Colour(skinformat::ButtonBorder)));
    {
        SelectedObject brush(dc, faceBrush.get());
        SelectedObject pen(dc, borderPen.get());
        const int d = 2 * g_skin.buttonRadius;
        RoundRect(dc, rc.left, rc.top, rc.right, rc.bottom, d, d);
    }

    wchar_t text[256];
    const int length = ControlText(item.hwndItem, text);
    SelectedObject font(dc, ControlFont(item.hwndItem));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, (item.itemState & ODS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT)
                                                     : Colour(skinformat::ButtonText));
    if (pressed)
        OffsetRect(&rc, 1, 1);
    DrawTextW(dc, text, length, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -4, -4);
        SetTextColor(dc, Colour(skinformat::ButtonText));
        DrawFocusRect(dc, &focus);
    }
}

LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

bool HandleDrawItem(LPARAM lParam) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item == nullptr || item->CtlType != ODT_BUTTON)
        return false;
    if (!HasSubclass(item->hwndItem, ButtonProc, ButtonSubclass))
        return false; // the program's own owner-drawn button
    DrawButton(*item);
    return true;
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                            DWORD_PTR) {
    switch (msg) {
    case WM_MOUSEMOVE:
        if (g_hotButton != hwnd) {
            if (g_hotButton)
                InvalidateRect(g_hotButton, nullptr, FALSE);
            g_hotButton = hwnd;
            TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&track);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
        if (g_hotButton == hwnd) {
            g_hotButton = nullptr;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
    case WM_NCDESTROY:
        if (g_hotButton == hwnd)
            g_hotButton = nullptr;
        RemoveWindowSubclass(hwnd, ButtonProc, id);
        break;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// Owner-drawn buttons ask their parent to draw them; a parent that the kit does not skin
// otherwise gets this small subclass so that the button is never left undrawn.
LRESULT CALLBACK DrawItemHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                  DWORD_PTR) {
    if (msg == WM_DRAWITEM && HandleDrawItem(lParam))
        return TRUE;
    if (msg == WM_NCDESTROY)
        RemoveWindowSubclass(hwnd, DrawItemHostProc, id);
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// --- Group boxes -------------------------------------------------------------------------------

void PaintGroupBox(HWND hwnd, HDC dc) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    wchar_t text[256];
    const int length = ControlText(hwnd, text);
    SelectedObject font(dc, ControlFont(hwnd));
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);

    // The inside stays the parent's background: the boxes' contents are siblings drawn on it.
    GdiObject framePen(CreatePen(PS_SOLID, 1, Colour(skinformat::GroupFrame)));
    {
        SelectedObject pen(dc, framePen.get());
        SelectedObject brush(dc, GetStockObject(NULL_BRUSH));
        const int d = 2 * g_skin.groupRadius;
        RoundRect(dc, rc.left, rc.top + metrics.tmHeight / 2, rc.right, rc.bottom, d, d);
    }
    if (length > 0) {
        SIZE extent;
        GetTextExtentPoint32W(dc, text, length, &extent);
        RECT caption = {rc.left + 8, rc.top, rc.left + 8 + extent.cx + 4,
                        rc.top + metrics.tmHeight};
        if (caption.right > rc.right - 4)
            caption.right = rc.right - 4;
        FillRect(dc, &caption, g_backgroundBrush);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, IsWindowEnabled(hwnd) ? Colour(skinformat::GroupText)
                                               : GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(dc, text, length, &caption, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

LRESULT CALLBACK GroupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                           DWORD_PTR) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        PaintGroupBox(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintGroupBox(hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
        return ControlColours(hwnd, msg, wParam, lParam);
    case WM_DRAWITEM:
        if (HandleDrawItem(lParam))
            return TRUE;
        break;
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_SETFONT:
    case WM_UPDATEUISTATE: {
        // The button class paints these changes itself, at once, in the system's look.
        const LRESULT result = DefSubclassProc(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, GroupProc, id);
        break;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// --- Framed top-level windows ------------------------------------------------------------------

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                           DWORD_PTR) {
    switch (msg) {
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, g_backgroundBrush);
        return TRUE;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORDLG:
        return ControlColours(hwnd, msg, wParam, lParam);
    case WM_DRAWITEM:
        if (HandleDrawItem(lParam))
            return TRUE;
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, FrameProc, id);
        break;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// Caption and border colours through the desktop window manager where it offers them
// (Windows 11); elsewhere the system keeps drawing its own frame, which keeps every caption
// button working.
void ColourFrame(HWND hwnd) {
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    static bool looked = false;
    static SetAttribute set = nullptr;
    if (!looked) {
        looked = true;
        if (const HMODULE dwm =
                LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
            set = reinterpret_cast<SetAttribute>(
                reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    }
    if (!set)
        return;
    const DWORD kBorderColour = 34, kCaptionColour = 35, kTextColour = 36;
    const COLORREF frame = Colour(skinformat::Frame), text = Colour(skinformat::CaptionText);
    set(hwnd, kBorderColour, &frame, sizeof frame);
    set(hwnd, kCaptionColour, &frame, sizeof frame);
    set(hwnd, kTextColour, &text, sizeof text);
}

bool IsFramedTopLevel(HWND hwnd) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    return !(style & WS_CHILD) && (style & WS_CAPTION) == WS_CAPTION;
}

void SkinControl(HWND control) {
    if (!IsClass(control, L"Button"))
        return; // other classes, the program's own among them, keep their look
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    const DWORD type = style & BS_TYPEMASK;
    if (type == BS_GROUPBOX) {
        if (!HasSubclass(control, GroupProc, GroupSubclass))
            SetWindowSubclass(control, GroupProc, GroupSubclass, 0);
    } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        const HWND parent = GetParent(control);
        if (parent && !HasSubclass(parent, FrameProc, FrameSubclass) &&
            !HasSubclass(parent, GroupProc, GroupSubclass) &&
            !HasSubclass(parent, DrawItemHostProc, DrawItemHostSubclass))
            SetWindowSubclass(parent, DrawItemHostProc, DrawItemHostSubclass, 0);
        SetWindowSubclass(control, ButtonProc, ButtonSubclass, 0);
        SetWindowLongPtrW(control, GWL_STYLE, (style & ~BS_TYPEMASK) | BS_OWNERDRAW);
    }
}

BOOL CALLBACK SkinChild(HWND child, LPARAM) {
    SkinControl(child);
    return TRUE;
}

void Repaint(HWND hwnd) {
    RedrawWindow(hwnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void SkinTopLevel(HWND hwnd) {
    if (!HasSubclass(hwnd, FrameProc, FrameSubclass))
        SetWindowSubclass(hwnd, FrameProc, FrameSubclass, 0);
    ColourFrame(hwnd);
    EnumChildWindows(hwnd, SkinChild, 0); // every descendant
    Repaint(hwnd);
}

BOOL CALLBACK SkinThreadWindow(HWND hwnd, LPARAM) {
    if (IsFramedTopLevel(hwnd))
        SkinTopLevel(hwnd);
    return TRUE;
}

// A window that the hook saw being born is skinned once its WM_CREATE is done: its class,
// style and (for a top-level window) its children are known then.
LRESULT CALLBACK FreshWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                 DWORD_PTR) {
    if (msg == WM_CREATE || msg == WM_NCDESTROY) {
        const LRESULT result = DefSubclassProc(hwnd, msg, wParam, lParam);
        RemoveWindowSubclass(hwnd, FreshWindowProc, id);
        if (msg == WM_CREATE && result != -1 && g_haveSkin) {
            if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)
                SkinControl(hwnd);
            else if (IsFramedTopLevel(hwnd))
                SkinTopLevel(hwnd);
        }
        return result;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND)
        SetWindowSubclass(reinterpret_cast<HWND>(wParam), FreshWindowProc, FreshWindowSubclass, 0);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void HookThisThread() {
    const DWORD thread = GetCurrentThreadId();
    for (const ThreadHook& h : g_hooks)
        if (h.hook && h.threadId == thread)
            return;
    for (ThreadHook& h : g_hooks)
        if (!h.hook) {
            h.hook = SetWindowsHookExW(WH_CBT, CreationHook, nullptr, thread);
            h.threadId = thread;
            return;
        }
}

void UnhookThisThread() {
    const DWORD thread = GetCurrentThreadId();
    for (ThreadHook& h : g_hooks)
        if (h.hook && h.threadId == thread) {
            UnhookWindowsHookEx(h.hook);
            h = {};
        }
}

void UseSkin(const Skin& skin) {
    const HBRUSH oldBackground = g_backgroundBrush, oldEdit = g_editBrush;
    g_skin = skin;
    g_backgroundBrush = CreateSolidBrush(Colour(skinformat::WindowBackground));
    g_editBrush = CreateSolidBrush(Colour(skinformat::EditBackground));
    g_haveSkin = true;
    HookThisThread();
    EnumThreadWindows(GetCurrentThreadId(), SkinThreadWindow, 0);
    // Everything skinned has been repainted with the new brushes by now.
    if (oldBackground)
        DeleteObject(oldBackground);
    if (oldEdit)
        DeleteObject(oldEdit);
}

} // namespace

// Arguments 3 to 6 are accepted and mean nothing to this kit.
extern "C" int WINAPI SkinH_AttachRes(const unsigned char* skin, int size, const char*, int, int,
                                      int) {
    Skin parsed;
    const int result = skinformat::ReadSkin(skin, size, parsed);
    if (result == skinformat::Ok)
        UseSkin(parsed);
    return result;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // A thread's hook must not outlive it: a later thread could get the same id.
    if (reason == DLL_THREAD_DETACH)
        UnhookThisThread();
    return TRUE;
}
