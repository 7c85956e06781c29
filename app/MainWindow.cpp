#include "app/MainWindow.h"

#include "app/HotkeyBox.h"
#include "macro/MacroBoxes.h"

#include <array>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr wchar_t kMainWindowClass[] = L"VantrelMainWindow";
constexpr COLORREF kTextColour = RGB(0, 136, 255);
// No sizing border and no maximize box: the controls sit at fixed coordinates and nothing lays
// them out again.
constexpr DWORD kFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Owns a GDI font; released with DeleteObject.
class FontHandle {
public:
    FontHandle() = default;
    explicit FontHandle(HFONT font) : font_(font) {}
    FontHandle(FontHandle&& other) noexcept : font_(std::exchange(other.font_, nullptr)) {}
    // Deletes the font held so far before taking the other one. Without the self check, Reset
    // would delete the very font being moved.
    FontHandle& operator=(FontHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            font_ = std::exchange(other.font_, nullptr);
        }
        return *this;
    }
    FontHandle(const FontHandle&) = delete;
    FontHandle& operator=(const FontHandle&) = delete;
    ~FontHandle() { Reset(); }
    HFONT get() const { return font_; }

private:
    void Reset() {
        if (font_)
            DeleteObject(font_);
        font_ = nullptr;
    }
    HFONT font_ = nullptr;
};

HWND gWindow = nullptr;
bool gDestroying = false;
bool gBuilt = false;  // every control made: only then is there anything to close
MainWindowEvents gEvents;
std::array<HWND, kFormRowCount> gControls{};
FontHandle gFont;
WNDPROC gGroupBoxProc = nullptr;
WNDPROC gNumberBoxProc = nullptr;  // every number box is an EDIT of this process: one procedure

// The toolkit's default font is the system's message font.
FontHandle MessageFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return FontHandle(CreateFontIndirectW(&metrics.lfMessageFont));
    // An empty handle is a valid outcome: CreateControls then sends no WM_SETFONT and
    // DrawFormLabel keeps the font already in the device context.
    return FontHandle();
}

// Implements MacroBoxes on the live controls. Each read composes the form name from the number and
// asks the control, so it gives what the box holds at that moment; a number with no control gives
// key 0 or empty text.
class WindowBoxes final : public MacroBoxes {
public:
    bool Exists() const override { return gWindow != nullptr && !gDestroying; }
    VirtualKeyCode HotkeyBox(int number) const override {
        return Key(NumberedName(L"热键框", number));
    }
    VirtualKeyCode TriggerBox(int number) const override {
        return Key(NumberedName(L"热键框触发", number));
    }
    std::wstring EditText(int number) const override {
        return ReadText(FormControl(NumberedName(L"编辑框", number)));
    }

private:
    static VirtualKeyCode Key(const std::wstring& name) {
        const HWND box = FormControl(name);
        return box ? GetHotkeyBoxKey(box) : 0;
    }
};
WindowBoxes gBoxes;

// Reverse of the handle array. A control still inside its own CreateWindowExW call is not stored
// yet, so messages it causes then find no row and get the default handling.
const FormRow* RowOfControl(HWND control) {
    for (std::size_t i = 0; i < gControls.size(); ++i)
        if (gControls[i] == control)
            return &kForm[i];
    return nullptr;
}

// Edit boxes and labels get the form's colour; read-only and disabled edit boxes ask with
// WM_CTLCOLORSTATIC, so both messages look at the control's kind.
LRESULT ControlColour(UINT message, HDC dc, HWND control, bool& handled) {
    // Stays false for controls this function does not colour; the window procedure then passes the
    // message to DefWindowProcW.
    handled = false;
    const FormRow* row = RowOfControl(control);
    if (!row)
        return 0;
    if (row->kind == FormKind::EditBox) {
        handled = true;
        SetTextColor(dc, kTextColour);
        // The background colour fills behind the characters and the returned brush fills the rest,
        // so the two must match. Stock brushes need no deletion.
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    if (row->kind == FormKind::Label && message == WM_CTLCOLORSTATIC) {
        handled = true;
        SetTextColor(dc, kTextColour);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    return 0;
}

// The repeat rows' labels leave room for their two boxes with runs of blanks, measured in the
// form's own font: 6 pixels a half-width character, 12 a full-width one. In the message font a
// blank is narrower and the words would slide under the boxes, so each word is drawn where
// those widths put it.
void DrawFormLabel(const DRAWITEMSTRUCT& item) {
    const std::wstring text = ReadText(item.hwndItem);
    HDC dc = item.hDC;
    HGDIOBJ oldFont = gFont.get() ? SelectObject(dc, gFont.get()) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kTextColour);
    const RECT area = item.rcItem;
    int x = area.left;
    // Walks the text word by word. In 按键1： the three full-width characters and one digit count 42
    // pixels, and the nine blanks after it 54, so the next word starts at 96. With the label at
    // 376 that is 472 in the window, right of the key box, which ends at 456.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == L' ') {
            x += 6;
            ++i;
            continue;
        }
        std::size_t end = i;
        int designed = 0;
        for (; end < text.size() && text[end] != L' '; ++end)
            designed += text[end] < 0x80 ? 6 : 12;
        const int length = static_cast<int>(end - i);
        SIZE drawn{};
        GetTextExtentPoint32W(dc, text.data() + i, length, &drawn);
        RECT r{x, area.top, area.right, area.bottom};
        DrawTextW(dc, text.data() + i, length, &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        // Takes the larger width, so a font wider than the design pushes later words to the right
        // and does not draw them over each other.
        x += designed > drawn.cx ? designed : drawn.cx;
        i = end;
    }
    if (oldFont)
        SelectObject(dc, oldFont);
}

// 编辑框36 lives in 分组框6: the group box hands its child's colour request to the window.
LRESULT CALLBACK GroupBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam still names the edit box, so the window finds its row as if the box were its direct
    // child.
    if ((message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC) && gWindow)
        return SendMessageW(gWindow, message, wParam, lParam);
    return CallWindowProcW(gGroupBoxProc, box, message, wParam, lParam);
}

enum class ClipboardRead { NoText, Text, Unreadable };

// The clipboard's text, from one read. The paste puts in this very text: had the check and the
// paste each read the clipboard, another program letting go of it, or a delayed-render owner
// answering the second request otherwise than the first, would slip "1|2" past the check.
// Unreadable: text is announced but cannot be had (the clipboard is held open elsewhere, the
// owner renders nothing, or there is no memory to copy it into).
ClipboardRead ReadClipboardText(HWND box, std::wstring& text) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT))
        return ClipboardRead::NoText;  // as the control's own paste, which then does nothing
    if (!OpenClipboard(box))
        return ClipboardRead::Unreadable;
    ClipboardRead read = ClipboardRead::Unreadable;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            // The terminating zero is the owner's promise; the block's size is the system's.
            const std::size_t room = GlobalSize(data) / sizeof(wchar_t);
            std::size_t length = 0;
            while (length < room && chars[length])
                ++length;
            try {
                text.assign(chars, length);
                read = ClipboardRead::Text;
            } catch (const std::bad_alloc&) {
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return read;
}

bool AllDigits(std::wstring_view text) {
    for (const wchar_t c : text)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

// Shift+Insert without Alt, as the edit control reads it: Wine's control pastes it straight from
// WM_KEYDOWN, with no WM_PASTE.
bool IsShiftInsert(UINT message, WPARAM key) {
    return message == WM_KEYDOWN && key == VK_INSERT && (GetKeyState(VK_SHIFT) & 0x8000) &&
           !(GetKeyState(VK_MENU) & 0x8000);
}

// ES_NUMBER filters typed characters only: a paste would put "5|6" or a line break in, which
// cuts key.ini's fields. Ctrl+V, the context menu's Paste and a middle click come as WM_PASTE.
// The box makes the paste itself from the text it checked, replacing the selection with undo as
// the control's own paste does; the control never reads the clipboard a second time. As there, an
// empty text still takes the selection away, and no text at all leaves the box alone.
// Text set from code (key.ini's own) is not a paste and goes in as it is.
LRESULT CALLBACK NumberBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PASTE || IsShiftInsert(message, wParam)) {
        std::wstring text;
        const ClipboardRead read = ReadClipboardText(box, text);
        if (read == ClipboardRead::Unreadable || !AllDigits(text))
            MessageBeep(MB_OK);  // as the box answers a typed letter
        else if (read == ClipboardRead::Text)
            SendMessageW(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
        return 0;
    }
    return CallWindowProcW(gNumberBoxProc, box, message, wParam, lParam);
}

struct KindClass {
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
};

// Maps a kind to its window class and the style bits shared by all rows of that kind;
// CreateControls combines them with the row's own bits. Labels are owner-drawn so that they send
// WM_DRAWITEM, which leads to DrawFormLabel.
KindClass ClassOf(FormKind kind) {
    switch (kind) {
    case FormKind::HotkeyBox: return {kHotkeyBoxClass, 0, WS_EX_CLIENTEDGE};
    case FormKind::EditBox: return {L"EDIT", 0, WS_EX_CLIENTEDGE};
    case FormKind::GroupBox: return {L"BUTTON", BS_GROUPBOX, 0};
    case FormKind::PushButton: return {L"BUTTON", BS_PUSHBUTTON, 0};
    case FormKind::Label: return {L"STATIC", SS_OWNERDRAW, WS_EX_TRANSPARENT};
    }
    return {L"STATIC", 0, 0};
}

bool CreateControls(HWND window, HINSTANCE instance) {
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const FormRow& row = kForm[i];
        HWND parent = window;
        if (row.parent) {
            parent = gControls[FormRowIndex(row.parent)];  // parents come first in the table
            if (!parent)
                return false;
        }
        const KindClass kc = ClassOf(row.kind);
        const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | kc.style | row.style;
        HWND control = CreateWindowExW(
            kc.exStyle, kc.className, row.text, style, row.left, row.top, row.width, row.height,
            parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i)), instance,
            nullptr);
        if (!control)
            return false;
        gControls[i] = control;
        if (row.kind == FormKind::EditBox)
            SendMessageW(control, EM_SETLIMITTEXT, 0, 0);  // 0: as long as the system allows
        if (row.kind == FormKind::EditBox && (row.style & ES_NUMBER))
            gNumberBoxProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NumberBoxProc)));
        if (gFont.get())
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(gFont.get()), FALSE);
    }
    if (const HWND help = FormControl(L"分组框6"))
        gGroupBoxProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(help, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc)));

    // Boxes and the button above labels and group boxes, so they paint last and get the mouse.
    for (std::size_t i = 0; i < kForm.size(); ++i)
        if (kForm[i].kind == FormKind::Label)
            SetWindowPos(gControls[i], HWND_BOTTOM, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Backwards, so the table's first group box ends lowest: 分组框4 frames the small trigger
    // frames 分组框1 to 分组框3, and lying above them it would clip them away.
    for (std::size_t i = kForm.size(); i-- > 0;)
        if (kForm[i].kind == FormKind::GroupBox && !kForm[i].parent)
            SetWindowPos(gControls[i], HWND_BOTTOM, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        // Stored first because CreateWindowExW has not returned yet, and handlers called from here
        // may need MainWindowHandle.
        gWindow = window;
        gDestroying = false;
        // Must come before CreateControls, which hands this font to each control.
        gFont = MessageFont();
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (!CreateControls(window, cs->hInstance))
            return -1;
        // From here to the created handler the order counts: the boxes are published and the
        // window marked as built first, so the handler finds everything in place.
        SetMacroBoxes(&gBoxes);
        gBuilt = true;
        if (gEvents.created)
            gEvents.created();
        return 0;
    }
    case WM_COMMAND:
        // Edit boxes send their notifications here too; comparing both the id and BN_CLICKED lets
        // only the button through.
        if (LOWORD(wParam) == kFirstControlId + FormRowIndex(L"按钮1") &&
            HIWORD(wParam) == BN_CLICKED && gEvents.clicked)
            gEvents.clicked();
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        bool handled = false;
        const LRESULT brush =
            ControlColour(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), handled);
        if (handled)
            return brush;
        break;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        const FormRow* row = RowOfControl(item->hwndItem);
        if (item->CtlType == ODT_STATIC && row && row->kind == FormKind::Label) {
            DrawFormLabel(*item);
            return TRUE;
        }
        break;
    }
    case WM_DESTROY:
        // The children are destroyed after this message, so the closing handler still
        // reads every value the player saw. A window whose WM_CREATE failed gets this message
        // too on Windows: saving its half-made boxes would wipe key.ini.
        if (gEvents.closing && gBuilt)
            gEvents.closing();
        // Comes after the closing handler, which therefore still sees Exists() return true.
        gDestroying = true;
        return 0;
    // The last message the window gets, with the children already gone. The pointer to gBoxes is
    // withdrawn before the handles it reads through are cleared.
    case WM_NCDESTROY: {
        SetMacroBoxes(nullptr);
        gControls.fill(nullptr);
        gWindow = nullptr;
        gBuilt = false;
        gFont = FontHandle();
        // Copied out because the next line resets the events.
        const bool quit = gEvents.endsMessageLoop;
        gEvents = {};
        if (quit)
            PostQuitMessage(0);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A class stays registered after its window is gone, so a later CreateMainWindow finds it here and
// does not register it twice, which would fail.
bool RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(instance, kMainWindowClass, &wc))
        return true;
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(129));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(129), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Windows expects a system colour index plus one here, so that index 0 differs from a null
    // brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kMainWindowClass;
    return RegisterClassExW(&wc) != 0;
}

}  // namespace

HWND CreateMainWindow(HINSTANCE instance, const MainWindowEvents& events) {
    if (gWindow || !RegisterHotkeyBoxClass(instance) || !RegisterMainWindowClass(instance))
        return nullptr;
    // Must precede CreateWindowExW, which delivers WM_CREATE, and with it the created event,
    // before it returns.
    gEvents = events;
    HWND window = CreateWindowExW(0, kMainWindowClass, kWindowTitle, kFrameStyle | WS_VISIBLE,
                                  kWindowLeft, kWindowTop, kWindowWidth, kWindowHeight, nullptr,
                                  nullptr, instance, nullptr);
    if (!window)
        gEvents = {};
    return window;
}

HWND MainWindowHandle() { return gWindow; }

// An unknown name gives the table size, which the bounds check turns into null.
HWND FormControl(std::wstring_view name) {
    const std::size_t i = FormRowIndex(name);
    return i < gControls.size() ? gControls[i] : nullptr;
}

// Finds the position from the row's address, so the row must be an element of kForm; a copy of one
// would give a meaningless index.
HWND FormControl(const FormRow& row) {
    const auto i = static_cast<std::size_t>(&row - kForm.data());
    return i < gControls.size() ? gControls[i] : nullptr;
}

// 0 means either an empty box or no control; the caller cannot tell them apart.
VirtualKeyCode ReadKeyBox(const FormRow& row) {
    const HWND box = FormControl(row);
    return box ? GetHotkeyBoxKey(box) : 0;
}

void WriteKeyBox(const FormRow& row, VirtualKeyCode key) {
    if (const HWND box = FormControl(row))
        SetHotkeyBoxKey(box, key);
}

std::wstring ReadText(HWND control) {
    if (!control)
        return {};
    // One character more than the length, for the terminator GetWindowTextW writes. The resize
    // then cuts to the count really copied: a five-character text uses a buffer of six and ends at
    // five.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Without the control this does nothing. The copy supplies the terminator SetWindowTextW needs,
// which a string view does not promise.
void WriteText(const FormRow& row, std::wstring_view text) {
    if (const HWND control = FormControl(row))
        SetWindowTextW(control, std::wstring(text).c_str());
}
