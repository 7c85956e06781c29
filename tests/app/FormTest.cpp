// The window as the player gets it: every control where the form puts it, with its text and
// input mode, and the hot-key box's capture.
#include "app/HotkeyBox.h"
#include "tests/app/WindowTestSupport.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// One control the form must have. EveryControlIsWhereTheFormPutsIt looks each row up by name and
// compares the live window with it, so a row holds literal values, never ones read back from the
// program.
struct Expected {
    std::wstring name;
    const wchar_t* className;
    const wchar_t* parent;  // null: the main window
    // Pixels in the client area of the parent, not of the screen: 编辑框36 at 8, 16 inside 分组框6 at
    // 360, 208 lies at 368, 224 in the main window.
    int left, top, width, height;
    std::wstring text;
};

std::wstring N(const wchar_t* prefix, int n) { return prefix + std::to_wstring(n); }

// Written from the form's description, not from the table the program uses.
std::vector<Expected> ExpectedForm() {
    // The rows add up to the 92 the test asserts: three combos of 23 controls (69), five repeat
    // rows of 3 (15) and 8 single controls.
    std::vector<Expected> e;
    const wchar_t* hk = L"VantrelHotkeyBox";
    for (int s = 1; s <= 3; ++s) {
        // Numbering runs on across the combos, ten to each: for s = 3, b is 20, so this combo
        // holds 热键框21 to 热键框30 and 编辑框21 to 编辑框30.
        const int b = 10 * (s - 1);
        // Combos repeat every 112 pixels: for s = 2 the keys start at 136 and the delays at 184.
        const int keyLeft = 24 + 112 * (s - 1), delayLeft = 72 + 112 * (s - 1);
        e.push_back({N(L"分组框", s), L"Button", nullptr, 20 + 112 * (s - 1), 25, 48, 35, L""});
        e.push_back({N(L"热键框触发", s), hk, nullptr, keyLeft, 32, 40, 24, L""});
        // Keys start one row below the trigger, at tops 64 to 352, while the delays below start
        // level with it, at 32 to 320. So 编辑框1 stands beside the trigger and 热键框1 beside 编辑框2; the
        // caption box fills the place beside the tenth key.
        for (int r = 1; r <= 10; ++r)
            e.push_back({N(L"热键框", b + r), hk, nullptr, keyLeft, 32 + 32 * r, 40, 24, L""});
        for (int r = 0; r <= 9; ++r)
            e.push_back({N(L"编辑框", b + r + 1), L"Edit", nullptr, delayLeft, 32 + 32 * r, 40, 24, L"0"});
        e.push_back({N(L"编辑框组合", s), L"Edit", nullptr, delayLeft, 352, 40, 24, N(L"组合", s)});
    }
    // These rows continue the numbering of the combos: r = 1 gives 透明标签3, 热键框触发4 and 编辑框31. The
    // key and delay boxes sit on top of the wide label, in the gaps its spaces leave.
    for (int r = 1; r <= 5; ++r) {
        e.push_back({N(L"透明标签", r + 2), L"Static", nullptr, 376, 32 * r, 224, 24,
                     L"按键" + std::to_wstring(r) + L"：         连发间隔：       毫秒"});
        e.push_back({N(L"热键框触发", r + 3), hk, nullptr, 416, 32 * r, 40, 24, L""});
        e.push_back({N(L"编辑框", r + 30), L"Edit", nullptr, 528, 32 * r, 40, 24, L"0"});
    }
    e.push_back({L"分组框4", L"Button", nullptr, 8, 8, 344, 384, L"按键组合"});
    e.push_back({L"分组框5", L"Button", nullptr, 360, 8, 256, 192, L"按键连发"});
    e.push_back({L"分组框6", L"Button", nullptr, 360, 208, 256, 112, L"使用说明"});
    e.push_back({L"编辑框36", L"Edit", L"分组框6", 8, 16, 240, 88,
                 L"按键组合:用于游戏连技.可设置3个按键组合\r\n"
                 L"         左边是按键.右边是间隔时间.毫秒\r\n"
                 L"         每个组合的第一个按键是触发按键\r\n"
                 L"         按下触发键就会执行该按键组操作\r\n"
                 L"按键连发:设置要连发的按键和间隔时间即可\r\n"
                 L"         按键设置完成后点击【开启】按钮"});
    e.push_back({L"分组框7", L"Button", nullptr, 360, 328, 128, 64, L"快捷键"});
    e.push_back({L"透明标签2", L"Static", nullptr, 368, 344, 112, 16, L"End键:隐藏/显示"});
    e.push_back({L"透明标签1", L"Static", nullptr, 368, 368, 112, 16, L"Home键:开启/停止"});
    e.push_back({L"按钮1", L"Button", nullptr, 496, 328, 120, 64, L"开启"});
    return e;
}

LONG Style(HWND h) { return GetWindowLongW(h, GWL_STYLE); }

// Selects the whole text first, so an accepted character replaces it and a refused one leaves it
// as it was. The message is sent straight to the box, so neither focus nor the keyboard's state
// matters.
void TypeChar(HWND edit, wchar_t c) {
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CHAR, c, 1);
}

// The clipboard then holds only these bytes in that format, or nothing at all when empty.
void PutOnClipboard(HWND owner, UINT format, const std::string& bytes, bool empty = false) {
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    if (!empty) {
        const HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        ASSERT_NE(data, nullptr);
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(GlobalLock(data)));
        GlobalUnlock(data);
        EXPECT_NE(SetClipboardData(format, data), nullptr);
    }
    CloseClipboard();
}

void PutTextOnClipboard(HWND owner, const std::wstring& text) {
    const auto* p = reinterpret_cast<const char*>(text.c_str());
    PutOnClipboard(owner, CF_UNICODETEXT, std::string(p, p + (text.size() + 1) * sizeof(wchar_t)));
}

enum class PasteBy { Message, CtrlV, ShiftInsert };
constexpr PasteBy kEveryWayToPaste[] = {PasteBy::Message, PasteBy::CtrlV, PasteBy::ShiftInsert};

// A paste the way the edit control gets it, into the box as it stands.
std::wstring Paste(HWND box, PasteBy by) {
    switch (by) {
    case PasteBy::Message:
        SendMessageW(box, WM_PASTE, 0, 0);
        break;
    case PasteBy::CtrlV:  // as TranslateMessage gives it
        SendMessageW(box, WM_CHAR, 0x16, 1);
        break;
    case PasteBy::ShiftInsert: {
        // The control reads Shift from this thread's key state.
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        const BYTE shift = keys[VK_SHIFT];
        keys[VK_SHIFT] = 0x80;
        SetKeyboardState(keys);
        SendMessageW(box, WM_KEYDOWN, VK_INSERT, 0x01520001);
        keys[VK_SHIFT] = shift;
        SetKeyboardState(keys);
        break;
    }
    }
    return ReadText(box);
}

// "7" with the caret after it, then a paste.
std::wstring PasteAfterSeven(HWND box, PasteBy by = PasteBy::Message) {
    SetWindowTextW(box, L"7");
    SendMessageW(box, EM_SETSEL, 1, 1);
    return Paste(box, by);
}

// Waits for the handle while answering what other threads send to this one, as a window's thread
// must: under Wine, a plain wait held the other thread's first OpenClipboard for 5 s.
bool WaitAnswering(HANDLE handle) {
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= 10000)
            return false;
        const DWORD woken =
            MsgWaitForMultipleObjects(1, &handle, FALSE, 10000 - spent, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0)
            return true;
        if (woken != WAIT_OBJECT_0 + 1)
            return false;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// Another thread holds the clipboard open, with a window of its own, until it lets go.
class ClipboardHolder {
public:
    ClipboardHolder() {
        if (held_ && letGo_)
            thread_ = CreateThread(nullptr, 0, Hold, this, 0, nullptr);
        if (thread_)
            WaitAnswering(held_);
    }
    ~ClipboardHolder() {
        LetGo();
        for (const HANDLE h : {thread_, held_, letGo_})
            if (h)
                CloseHandle(h);
    }
    ClipboardHolder(const ClipboardHolder&) = delete;
    ClipboardHolder& operator=(const ClipboardHolder&) = delete;
    bool Holds() const { return holds_; }
    void LetGo() {
        if (thread_) {
            SetEvent(letGo_);
            WaitAnswering(thread_);
        }
    }

private:
    static DWORD WINAPI Hold(void* param) {
        auto& self = *static_cast<ClipboardHolder*>(param);
        const HWND own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         nullptr, nullptr);
        self.holds_ = own && OpenClipboard(own);
        SetEvent(self.held_);
        WaitForSingleObject(self.letGo_, INFINITE);
        if (self.holds_)
            CloseClipboard();
        if (own)
            DestroyWindow(own);
        return 0;
    }
    HANDLE held_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE letGo_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread_ = nullptr;
    bool holds_ = false;
};

// A procedure slipped under every edit box the thread makes, and so under the number box's own:
// it runs where the edit control itself would read the clipboard for a paste.
WNDPROC g_editProc = nullptr;
ClipboardHolder* g_letGoBeforeTheControlPastes = nullptr;

LRESULT CALLBACK BeneathTheNumberBox(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == WM_PASTE || (message == WM_KEYDOWN && wParam == VK_INSERT)) &&
        g_letGoBeforeTheControlPastes)
        g_letGoBeforeTheControlPastes->LetGo();
    return CallWindowProcW(g_editProc, box, message, wParam, lParam);
}

LRESULT CALLBACK SlipBeneathEditBoxes(int code, WPARAM wParam, LPARAM lParam) {
    wchar_t cls[16] = {};
    const HWND created = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_CREATEWND && GetClassNameW(created, cls, 16) && lstrcmpiW(cls, L"Edit") == 0)
        g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            created, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BeneathTheNumberBox)));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A clipboard owner that renders its text only when asked, each time from the next entry of
// its list; a null entry renders nothing.
std::vector<const wchar_t*> g_renders;
std::size_t g_rendered = 0;

LRESULT CALLBACK RenderOnRequest(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_RENDERFORMAT && wParam == CF_UNICODETEXT) {
        const wchar_t* text = g_rendered < g_renders.size() ? g_renders[g_rendered] : nullptr;
        ++g_rendered;
        if (text) {
            const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
            if (const HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
                std::copy_n(text, bytes / sizeof(wchar_t), static_cast<wchar_t*>(GlobalLock(data)));
                GlobalUnlock(data);
                if (!SetClipboardData(CF_UNICODETEXT, data))
                    GlobalFree(data);
            }
        }
        return 0;
    }
    return DefWindowProcW(owner, message, wParam, lParam);
}

}  // namespace

TEST_F(MainWindowTest, WindowHasTitlePlaceAndFixedFrame) {
    EXPECT_EQ(ReadText(window_), L"Vantrel Ver1.0");
    RECT r;
    GetWindowRect(window_, &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 630);
    EXPECT_EQ(r.bottom - r.top, 427);
    const LONG style = Style(window_);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);  // the close button
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(IsWindowVisible(window_));
    RECT client;
    GetClientRect(window_, &client);
    // The controls reach exactly this far: 分组框5 ends at 360 + 256 = 616 and 分组框4 at 8 + 384 = 392.
    // A smaller client area would cut them off.
    EXPECT_GE(client.right, 616);
    EXPECT_GE(client.bottom, 392);
}

TEST_F(MainWindowTest, EveryControlIsWhereTheFormPutsIt) {
    const std::vector<Expected> form = ExpectedForm();
    ASSERT_EQ(form.size(), 92u);
    int children = 0;
    // Walks direct children only, so a control given the wrong parent changes the count, as does
    // an extra one that the table doesn't list.
    for (HWND h = GetWindow(window_, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        ++children;
    EXPECT_EQ(children, 91);  // and 编辑框36 inside 分组框6

    // The button's font is the reference: every control must return this same handle, not merely a
    // font that looks alike.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(Control(L"按钮1"), WM_GETFONT, 0, 0));
    EXPECT_NE(font, nullptr);
    for (std::size_t i = 0; i < form.size(); ++i) {
        const Expected& e = form[i];
        SCOPED_TRACE(i);
        const HWND h = FormControl(e.name);
        // Stops the test here, since every check below needs a real window.
        ASSERT_NE(h, nullptr);
        wchar_t cls[64] = {};
        GetClassNameW(h, cls, 64);
        EXPECT_EQ(lstrcmpiW(cls, e.className), 0);
        const HWND parent = e.parent ? FormControl(e.parent) : window_;
        EXPECT_EQ(GetParent(h), parent);
        RECT r;
        GetWindowRect(h, &r);
        // Turns the screen rectangle into the parent's client coordinates, the ones the table
        // uses. A RECT passes as two points, hence the count of 2.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, e.left);
        EXPECT_EQ(r.top, e.top);
        EXPECT_EQ(r.right - r.left, e.width);
        EXPECT_EQ(r.bottom - r.top, e.height);
        EXPECT_TRUE(IsWindowVisible(h));
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), font);
        // A new hot-key box holds key 0 and shows nothing; its text is derived from its key, so
        // both are checked.
        if (std::wstring_view(e.className) == L"VantrelHotkeyBox") {
            EXPECT_EQ(GetHotkeyBoxKey(h), 0);
            EXPECT_EQ(ReadText(h), L"");
        } else {
            EXPECT_EQ(ReadText(h), e.text);
        }
        const LONG style = Style(h);
        if (std::wstring_view(e.className) == L"Button") {
            // The button type is a number in the low style bits, not a set of flags, so it is
            // masked and compared whole. This expects a window without a skin: SkinControl in the
            // skin kit turns a push button into BS_OWNERDRAW.
            EXPECT_EQ(style & BS_TYPEMASK, e.name == L"按钮1" ? BS_PUSHBUTTON : BS_GROUPBOX);
        }
    }
}

TEST_F(MainWindowTest, EditBoxesHaveTheirInputModes) {
    // 1 to 30 are the delays of the three combos, 31 to 35 those of the repeat rows. 编辑框36 is the
    // help text and is checked separately below.
    for (int n = 1; n <= 35; ++n) {
        SCOPED_TRACE(n);
        const HWND h = Control(N(L"编辑框", n).c_str());
        const LONG style = Style(h);
        EXPECT_TRUE(style & ES_NUMBER);
        // Masks both alignment bits, so the box must be centred and not also marked as
        // right-aligned.
        EXPECT_EQ(style & (ES_CENTER | ES_RIGHT), ES_CENTER);
        EXPECT_FALSE(style & (ES_READONLY | ES_MULTILINE));
        EXPECT_TRUE(IsWindowEnabled(h));
        EXPECT_TRUE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    }
    for (int s = 1; s <= 3; ++s) {
        const HWND h = Control(N(L"编辑框组合", s).c_str());
        EXPECT_TRUE(Style(h) & ES_READONLY);
        EXPECT_EQ(Style(h) & (ES_CENTER | ES_RIGHT), ES_CENTER);
        EXPECT_FALSE(IsWindowEnabled(h));
    }
    const HWND help = Control(L"编辑框36");
    EXPECT_TRUE(Style(help) & ES_READONLY);
    EXPECT_TRUE(Style(help) & ES_MULTILINE);
    EXPECT_FALSE(Style(help) & (WS_VSCROLL | WS_HSCROLL));
    // The text has six lines of its own; the count also includes lines made by wrapping, so it may
    // be higher.
    EXPECT_EQ(SendMessageW(help, EM_GETLINECOUNT, 0, 0) >= 6, true);
}

TEST_F(MainWindowTest, DelayBoxesTakeDigitsOnly) {
    const HWND box = Control(L"编辑框7");
    for (wchar_t c : {L'a', L'Z', L'-', L' ', L'|'}) {
        TypeChar(box, c);
        EXPECT_EQ(ReadText(box), L"0") << static_cast<int>(c);
    }
    TypeChar(box, L'5');
    // Sent without TypeChar, which would select the 5 and replace it. The caret stands after the
    // 5, so the text grows to 50.
    SendMessageW(box, WM_CHAR, L'0', 1);
    EXPECT_EQ(ReadText(box), L"50");
    SendMessageW(box, EM_SETSEL, 0, -1);
    SendMessageW(box, WM_CHAR, VK_BACK, 1);
    EXPECT_EQ(ReadText(box), L"");  // an emptied box reads as the empty text
}

TEST_F(MainWindowTest, DelayBoxesTakeAPasteOnlyWhenItIsAllDigits) {
    struct Case {
        const wchar_t* text;
        const wchar_t* after;
    };
    const Case cases[] = {
        {L"5|6", L"7"},   {L"1\r\n2", L"7"}, {L"12\r\n", L"7"}, {L"3\r4", L"7"},
        {L"\n", L"7"},    {L"4 ", L"7"},     {L"-5", L"7"},     {L"\xFF15", L"7"},  // a full-width 5
        {L"abc", L"7"},   {L"42", L"742"},   {L"0123456789", L"70123456789"},
    };
    const HWND box = Control(L"编辑框17");
    for (const Case& c : cases) {
        PutTextOnClipboard(window_, c.text);
        for (const PasteBy by : {PasteBy::Message, PasteBy::CtrlV, PasteBy::ShiftInsert}) {
            SCOPED_TRACE(testing::Message() << c.after << " by way " << static_cast<int>(by));
            EXPECT_EQ(PasteAfterSeven(box, by), c.after);
        }
    }
}

TEST_F(MainWindowTest, PasteWithoutTextInTheClipboardChangesNothing) {
    const HWND box = Control(L"编辑框3");
    PutOnClipboard(window_, CF_UNICODETEXT, "", true);
    EXPECT_EQ(PasteAfterSeven(box), L"7");
    PutOnClipboard(window_, RegisterClipboardFormatW(L"VantrelTestFormat"), "5|6");
    EXPECT_EQ(PasteAfterSeven(box), L"7");
    PutTextOnClipboard(window_, L"");
    EXPECT_EQ(PasteAfterSeven(box), L"7");
}

// The system offers 8-bit text as CF_UNICODETEXT too: the check sees what the paste would.
TEST_F(MainWindowTest, PastedAnsiTextIsCheckedAsWell) {
    const HWND box = Control(L"编辑框33");
    PutOnClipboard(window_, CF_TEXT, std::string("5|6", 4));
    EXPECT_EQ(PasteAfterSeven(box), L"7");
    PutOnClipboard(window_, CF_TEXT, std::string("42", 3));
    EXPECT_EQ(PasteAfterSeven(box), L"742");
}

// Another program that holds the clipboard during the check and lets go a moment later: here the
// holder lets go just where the edit control itself would read the clipboard. The paste is
// checked and made from the one read that found the clipboard held, and so refused.
TEST_F(MainWindowTest, PasteWhileAnotherThreadHoldsTheClipboardIsRefused) {
    DestroyWindow(window_);
    const HHOOK hook =
        SetWindowsHookExW(WH_CBT, SlipBeneathEditBoxes, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    Open({});
    UnhookWindowsHookEx(hook);
    struct Case {
        const wchar_t* text;
        const wchar_t* afterLettingGo;
    };
    const Case cases[] = {{L"42", L"742"}, {L"1|2", L"7"}};
    const HWND box = Control(L"编辑框12");
    for (const Case& c : cases) {
        for (const PasteBy by : kEveryWayToPaste) {
            SCOPED_TRACE(testing::Message() << c.text << " by way " << static_cast<int>(by));
            PutTextOnClipboard(window_, c.text);
            {
                ClipboardHolder holder;
                ASSERT_TRUE(holder.Holds());
                g_letGoBeforeTheControlPastes = &holder;
                EXPECT_EQ(PasteAfterSeven(box, by), L"7");
                g_letGoBeforeTheControlPastes = nullptr;
            }
            EXPECT_EQ(PasteAfterSeven(box, by), c.afterLettingGo);
        }
    }
}

// The owner is asked once: a text it gives only on a second request never reaches the box.
TEST_F(MainWindowTest, PasteFromAnOwnerThatRendersNothingIsRefused) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RenderOnRequest;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VantrelTestRenderOnRequest";
    RegisterClassW(&wc);  // fails harmlessly when a repeated run has made it already
    // On the box's own thread: the system sends WM_RENDERFORMAT straight to the procedure.
    const HWND owner = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                       nullptr, wc.hInstance, nullptr);
    ASSERT_NE(owner, nullptr);
    struct Case {
        std::vector<const wchar_t*> renders;
        const wchar_t* after;
    };
    const Case cases[] = {
        {{nullptr, L"1|2"}, L"7"},
        {{nullptr, L"42"}, L"7"},
        {{L"42"}, L"742"},
        {{L"1|2", L"42"}, L"7"},
    };
    const HWND box = Control(L"编辑框25");
    for (const Case& c : cases) {
        for (const PasteBy by : kEveryWayToPaste) {
            SCOPED_TRACE(testing::Message()
                         << "case " << &c - cases << " by way " << static_cast<int>(by));
            ASSERT_TRUE(OpenClipboard(owner));
            EmptyClipboard();
            SetClipboardData(CF_UNICODETEXT, nullptr);
            CloseClipboard();
            g_renders = c.renders;
            g_rendered = 0;
            EXPECT_EQ(PasteAfterSeven(box, by), c.after);
            EXPECT_EQ(g_rendered, 1u);
        }
    }
    PutOnClipboard(window_, CF_UNICODETEXT, "", true);
    DestroyWindow(owner);
}

// As the edit control's own paste: the selection goes, the caret ends after the text, and undo
// brings the old text back. An empty text still takes the selection away; no text leaves it.
TEST_F(MainWindowTest, PasteReplacesTheSelectionAndCanBeUndone) {
    struct Case {
        std::string clipboard;  // in CF_UNICODETEXT; empty: no text format at all
        DWORD start, end;
        const wchar_t* after;
        DWORD caret;  // kSelectionKept: the selection stays as it was
    };
    constexpr DWORD kSelectionKept = ~0u;
    const auto text = [](const std::wstring& t, std::size_t chars) {
        const auto* p = reinterpret_cast<const char*>(t.c_str());
        return std::string(p, p + chars * sizeof(wchar_t));
    };
    const Case cases[] = {
        {text(L"42", 3), 0, 1, L"428", 2},
        {text(L"42", 3), 0, 2, L"42", 2},
        {text(L"42", 3), 1, 2, L"742", 3},
        {text(L"42", 3), 2, 0, L"42", 2},  // a selection made from right to left
        {text(L"", 1), 0, 1, L"8", 0},
        {text(L"42", 2), 0, 1, L"48", 1},  // no zero in the block: the system ends the text early
        {text(L"4|", 3), 0, 1, L"78", kSelectionKept},
        {"", 0, 1, L"78", kSelectionKept},
    };
    const HWND box = Control(L"编辑框31");
    for (const Case& c : cases) {
        for (const PasteBy by : kEveryWayToPaste) {
            SCOPED_TRACE(testing::Message()
                         << "case " << &c - cases << " by way " << static_cast<int>(by));
            PutOnClipboard(window_, CF_UNICODETEXT, c.clipboard, c.clipboard.empty());
            SetWindowTextW(box, L"78");
            SendMessageW(box, EM_SETSEL, c.start, c.end);
            EXPECT_EQ(Paste(box, by), c.after);
            DWORD start = 0, end = 0;
            SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                         reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(start, c.caret == kSelectionKept ? c.start : c.caret);
            EXPECT_EQ(end, c.caret == kSelectionKept ? c.end : c.caret);
            SendMessageW(box, EM_UNDO, 0, 0);
            EXPECT_EQ(ReadText(box), L"78");
        }
    }
}

TEST_F(MainWindowTest, EveryDelayAndIntervalBoxRefusesAPasteWithASeparator) {
    for (int n = 1; n <= 35; ++n) {
        SCOPED_TRACE(n);
        const HWND box = Control(N(L"编辑框", n).c_str());
        PutTextOnClipboard(window_, L"5|6");
        EXPECT_EQ(PasteAfterSeven(box), L"7");
        PutTextOnClipboard(window_, L"42");
        EXPECT_EQ(PasteAfterSeven(box), L"742");
    }
}

TEST_F(MainWindowTest, TextSetFromCodeGoesIntoADelayBoxUnchanged) {
    const HWND box = Control(L"编辑框20");
    for (const wchar_t* text : {L"abc", L"5|6", L"-3"}) {
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(ReadText(box), text);
    }
}

TEST_F(MainWindowTest, HelpAndCaptionBoxesRefuseTyping) {
    for (const wchar_t* name : {L"编辑框36", L"编辑框组合1"}) {
        const HWND box = Control(name);
        const std::wstring before = ReadText(box);
        // A sent message reaches a disabled window too, so for 编辑框组合1 this tests the read-only
        // style and not just the disabling.
        TypeChar(box, L'7');
        EXPECT_EQ(ReadText(box), before);
    }
}

TEST_F(MainWindowTest, HotkeyBoxSetFromCodeShowsAndReadsTheKey) {
    const HWND box = Control(L"热键框5");
    struct Case {
        VirtualKeyCode key;
        const wchar_t* shown;
    };
    // Codes without a name show as decimal numbers, and the whole int is kept: 0x12345 reads 74565
    // and isn't cut to a byte. The cases share one box, so the closing 0 also proves that a filled
    // box can be emptied.
    const Case cases[] = {
        {65, L"A"},       {'7', L"7"},       {VK_F1, L"F1"},     {VK_F24, L"F24"},
        {VK_NUMPAD3, L"Num3"}, {VK_TAB, L"Tab"}, {VK_RETURN, L"Enter"}, {VK_ESCAPE, L"Esc"},
        {VK_SPACE, L"Space"}, {VK_UP, L"Up"},  {VK_SHIFT, L"Shift"}, {VK_HOME, L"Home"},
        {255, L"255"},    {0x12345, L"74565"}, {-5, L"-5"},       {INT_MIN, L"-2147483648"},
        {0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SetHotkeyBoxKey(box, c.key);
        EXPECT_EQ(GetHotkeyBoxKey(box), c.key);
        EXPECT_EQ(ReadText(box), c.shown);
    }
}

TEST_F(MainWindowTest, HotkeyBoxTakesGameKeysTheDialogWouldEat) {
    const HWND box = Control(L"热键框触发2");
    SetFocus(box);
    struct Case {
        UINT message;
        WPARAM key;
    };
    // Dialog handling would normally use Tab to move the focus, Enter to press a button and Esc to
    // cancel. Windows reports F10 and Alt as system keys, so the box has to take that message as
    // well.
    const Case cases[] = {{WM_KEYDOWN, VK_TAB},    {WM_KEYDOWN, VK_RETURN}, {WM_KEYDOWN, VK_ESCAPE},
                          {WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYDOWN, VK_MENU}, {WM_KEYDOWN, VK_SPACE},
                          {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, VK_NUMPAD0}, {WM_KEYDOWN, VK_F13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The lParam of 1 means one press with bit 30 clear, that is, a key that was not down
        // before.
        MSG msg{box, c.message, c.key, 1, 0, {}};
        // As the program's loop hands it on: the dialog keyboard handling must not take it.
        if (!IsDialogMessageW(window_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Pump();
        EXPECT_EQ(GetHotkeyBoxKey(box), static_cast<VirtualKeyCode>(c.key));
        // Tab taken by the dialog handling would have moved the focus; Esc taken by it could have
        // closed the window, which the next check would notice.
        EXPECT_EQ(GetFocus(), box);
        EXPECT_TRUE(IsWindow(window_));
    }
    // The keyboard's repeat of a held key changes nothing.
    SendMessageW(box, WM_KEYDOWN, 'Q', 1 | (1 << 30));
    EXPECT_EQ(GetHotkeyBoxKey(box), VK_F13);
}

TEST_F(MainWindowTest, RightClickEmptiesTheHotkeyBox) {
    const HWND box = Control(L"热键框30");
    SetHotkeyBoxKey(box, 'K');
    SendMessageW(box, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    SendMessageW(box, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(GetHotkeyBoxKey(box), 0);
    EXPECT_EQ(ReadText(box), L"");
}

TEST_F(MainWindowTest, CtrlAPressedIntoHotkeyBoxGivesA) {
    const HWND box = Control(L"热键框1");
    // SendInput feeds the real input queue, which delivers to the foreground window's focus.
    // Without these steps the keys could land in another program.
    SetForegroundWindow(window_);
    SetFocus(box);
    Pump();
    ASSERT_EQ(GetFocus(), box);
    INPUT in[4] = {};
    // Ctrl down, A down, A up, Ctrl up: the entries from index 2 on are releases.
    const WORD keys[4] = {VK_CONTROL, 'A', 'A', VK_CONTROL};
    for (int i = 0; i < 4; ++i) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = keys[i];
        in[i].ki.wScan = static_cast<WORD>(MapVirtualKeyW(keys[i], MAPVK_VK_TO_VSC));
        in[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    ASSERT_EQ(SendInput(4, in, sizeof(INPUT)), 4u);
    const DWORD until = GetTickCount() + 3000;
    // Injected keys arrive asynchronously, and the box may hold VK_CONTROL before the A replaces
    // it, so the loop waits for the A itself, for up to three seconds. It wakes on input or every
    // 20 ms.
    while (GetHotkeyBoxKey(box) != 'A' && GetTickCount() < until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        Pump();
    }
    EXPECT_EQ(GetHotkeyBoxKey(box), 65);
    EXPECT_EQ(ReadText(box), L"A");
}

TEST_F(MainWindowTest, HotkeyBoxesTakeTheFocusCaptionBoxesDoNot) {
    const HWND key = Control(L"热键框触发1");
    SendMessageW(key, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    EXPECT_EQ(GetFocus(), key);
    // Windows gives no focus to a disabled window, and the caption boxes are disabled.
    SetFocus(Control(L"编辑框组合2"));
    EXPECT_NE(GetFocus(), FormControl(L"编辑框组合2"));
}

TEST_F(MainWindowTest, EnterAndEscInADelayBoxLeaveTheWindowOpen) {
    const HWND box = Control(L"编辑框3");
    SetFocus(box);
    // IsDialogMessageW can turn these keys into OK and Cancel commands; neither may close the
    // window.
    for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        MSG msg{box, WM_KEYDOWN, key, 1, 0, {}};
        if (!IsDialogMessageW(window_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Pump();
        EXPECT_TRUE(IsWindow(window_));
        EXPECT_TRUE(IsWindowVisible(window_));
    }
}

TEST_F(MainWindowTest, ClosingRunsTheHandlerWhileControlsHoldTheirValues) {
    // Static, so the handler can write them without a capture and they outlive the window it
    // reads.
    static std::wstring seenText;
    static VirtualKeyCode seenKey;
    // The handlers are handed over when the window is opened, so the window already there has to
    // go first.
    DestroyWindow(window_);
    MainWindowEvents events;
    events.closing = [] {
        seenText = ReadText(FormControl(L"编辑框9"));
        seenKey = GetHotkeyBoxKey(FormControl(L"热键框9"));
    };
    Open(events);
    SetWindowTextW(Control(L"编辑框9"), L"123");
    SetHotkeyBoxKey(Control(L"热键框9"), VK_F5);
    // SendMessageW returns only once the close has been handled, so the checks can follow without
    // pumping messages. Had the handler run after the controls were destroyed, it couldn't have
    // read 123 and F5.
    SendMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_EQ(MainWindowHandle(), nullptr);
    EXPECT_EQ(seenText, L"123");
    EXPECT_EQ(seenKey, VK_F5);
}

// Under 分组框4, which covers them, the trigger frames would be clipped away entirely.
TEST_F(MainWindowTest, TriggerFramesLieAboveTheComboFrame) {
    const HWND comboFrame = Control(L"分组框4");
    for (const wchar_t* name : {L"分组框1", L"分组框2", L"分组框3"}) {
        bool comboFrameBelow = false;
        // GW_HWNDNEXT steps downwards in the z-order, so meeting the combo frame on the way means
        // it lies below the trigger frame.
        for (HWND h = GetWindow(Control(name), GW_HWNDNEXT); h; h = GetWindow(h, GW_HWNDNEXT))
            comboFrameBelow = comboFrameBelow || h == comboFrame;
        EXPECT_TRUE(comboFrameBelow) << "frame " << static_cast<int>(name[3] - L'0');
    }
}

TEST_F(MainWindowTest, BoxesLieAboveLabelsAndGroupBoxes) {
    for (const wchar_t* name : {L"热键框触发4", L"编辑框31", L"热键框触发8", L"编辑框35",
                                L"热键框触发1", L"编辑框1", L"按钮1"}) {
        const HWND box = Control(name);
        RECT r;
        GetWindowRect(box, &r);
        POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(window_, &centre);
        // Returns the topmost visible child at the point. The centre of 热键框触发4 is 436, 44, which
        // 透明标签3 and 分组框5 cover as well, so the box is found only if it lies above both.
        EXPECT_EQ(ChildWindowFromPointEx(window_, centre, CWP_SKIPINVISIBLE), box);
    }
}

namespace {

// Refuses every edit box the thread tries to make, so the window's own creation fails.
LRESULT CALLBACK RefuseEditBoxes(int code, WPARAM wParam, LPARAM lParam) {
    wchar_t cls[16] = {};
    // The code is tested first because wParam is a window handle only for HCBT_CREATEWND. A
    // nonzero return makes Windows drop the new window.
    if (code == HCBT_CREATEWND && GetClassNameW(reinterpret_cast<HWND>(wParam), cls, 16) &&
        lstrcmpiW(cls, L"Edit") == 0)
        return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Counts calls of both the closing and the created handler, so zero means that neither ran.
int g_closings = 0;

}  // namespace

// A window that could not be built never showed the player a value: closing it must not save
// its half-made boxes over key.ini, nor end the process.
TEST(MainWindowCreation, FailedWindowRunsNoClosingHandler) {
    g_closings = 0;
    MainWindowEvents events;
    events.closing = [] { ++g_closings; };
    events.created = [] { ++g_closings; };
    const HHOOK hook = SetWindowsHookExW(WH_CBT, RefuseEditBoxes, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    const HWND window = CreateMainWindow(GetModuleHandleW(nullptr), events);
    // Removed before any check, so that the second CreateMainWindow below can make its edit boxes.
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(g_closings, 0);
    EXPECT_EQ(MainWindowHandle(), nullptr);
    EXPECT_EQ(FormControl(L"按钮1"), nullptr);
    // A failed attempt must leave nothing behind that stops the next one from succeeding.
    const HWND again = CreateMainWindow(GetModuleHandleW(nullptr), {});
    EXPECT_NE(again, nullptr);
    if (again)
        DestroyWindow(again);
}
