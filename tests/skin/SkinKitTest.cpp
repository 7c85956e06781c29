// The kit itself, loaded for real from the bytes the program carries. Every test runs its windows
// on a thread of its own, since the kit skins the calling thread's windows and hooks only it.
#include "skin/EmbeddedSkinData.h"
#include "skinkit/SkinFormat.h"
#include "tests/skin/SkinTestSupport.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace skinformat;
using AttachRes = int(WINAPI*)(const unsigned char*, int, const char*, int, int, int);

constexpr COLORREF kAppBlue = RGB(0, 136, 255);
constexpr COLORREF kClassBackground = RGB(10, 200, 30); // no skin uses it

// The kit deployed into a folder of the test's own and loaded once for the whole program.
struct Kit {
    TempFolder folder;
    // Depends on folder above and is used by the constructor, so the order of these members
    // matters.
    std::wstring path = folder.File(L"SkinH_EL.dll");
    HMODULE module = nullptr;
    AttachRes attach = nullptr;
    Kit() {
        DeploySkinLibrary(path);
        // This flag makes Windows look for the library's own dependencies in the library's folder
        // first, and it calls for a full path.
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        // If loading fails, attach stays null. The first test asserts both pointers, while Attach
        // calls through without checking.
        if (module)
            attach = reinterpret_cast<AttachRes>(
                reinterpret_cast<void*>(GetProcAddress(module, "SkinH_AttachRes")));
    }
};

Kit& TheKit() {
    // Built on the first call, from whichever test thread makes it. The language guarantees a
    // single construction even if threads arrive together.
    static Kit kit;
    return kit;
}

// The size is passed apart from the bytes so that a test can claim a wrong one. An empty vector
// becomes a null pointer. With real bytes, size must not exceed the vector's length, or the kit
// could read past its end.
int Attach(const std::vector<unsigned char>& skin, int size) {
    return TheKit().attach(skin.empty() ? nullptr : skin.data(), size, "", 0, 0, 0);
}

std::vector<unsigned char> SkinBytes(int n) {
    const auto s = EmbeddedSkins(n);
    return {s.begin(), s.end()};
}

// Gives the expected colours for a skin the kit was handed as bytes. The read result is dropped,
// so n should be the number of an embedded skin.
Skin SkinOf(int n) {
    Skin skin;
    const auto bytes = EmbeddedSkins(n);
    ReadSkin(bytes.data(), static_cast<long long>(bytes.size()), skin);
    return skin;
}

COLORREF Ref(Rgb c) {
    return RGB(c.r, c.g, c.b);
}

// A window procedure like the program's: blue text on white edit boxes, transparent blue labels.
LRESULT CALLBACK AppLikeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CTLCOLOREDIT) {
        SetTextColor(reinterpret_cast<HDC>(wParam), kAppBlue);
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        // Stock brushes belong to the system, so returning one for each message leaks nothing and
        // nobody has to delete it. Their fixed handles also let the tests recognise this answer.
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    if (msg == WM_CTLCOLORSTATIC) {
        SetTextColor(reinterpret_cast<HDC>(wParam), kAppBlue);
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    if (msg == WM_CTLCOLORBTN) // a brush of its own, the text colour left as it was
        return reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH));
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Window classes belong to the process and not to a thread, so one registration serves all test
// threads. The tests reach this from one thread at a time, which the plain flag relies on.
void RegisterClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    WNDCLASSW app = {};
    app.lpfnWndProc = AppLikeProc;
    app.hInstance = GetModuleHandleW(nullptr);
    app.hbrBackground = CreateSolidBrush(kClassBackground);
    app.lpszClassName = L"SkinTestAppWindow";
    RegisterClassW(&app);
    // Keeps the instance and the background brush and changes only the procedure and the name.
    // DefWindowProcW has no colours of its own to offer, so whatever differs from the system's
    // answer comes from the skin.
    WNDCLASSW plain = app;
    plain.lpfnWndProc = DefWindowProcW;
    plain.lpszClassName = L"SkinTestPlainWindow";
    RegisterClassW(&plain);
    WNDCLASSW custom = plain;
    custom.lpszClassName = L"SkinTestCustomBox";
    RegisterClassW(&custom);
}

// Destroying the frame destroys its children too, so tests only ever destroy frame.
struct TestWindow {
    HWND frame = nullptr, group = nullptr, button = nullptr, edit = nullptr, label = nullptr,
         custom = nullptr;
};

HWND Child(const wchar_t* cls, const wchar_t* text, DWORD style, HWND parent, int x, int y, int w,
           int h) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Builds one frame with a control of each kind the tests look at. The frame is never made visible,
// so the tests read its look by having it draw into a bitmap. Call it on the thread that will
// attach the skin, as a window belongs to the thread that created it.
TestWindow MakeWindow(const wchar_t* cls) {
    RegisterClasses();
    TestWindow w;
    w.frame =
        CreateWindowExW(0, cls, L"Vantrel Ver1.0", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 50, 50,
                        400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    w.group = Child(L"Button", L"按键组合", BS_GROUPBOX, w.frame, 8, 8, 200, 150);
    // The pixel checks count on this size of 120 by 64, and on 200 by 150 for the group box.
    w.button = Child(L"Button", L"开启", BS_PUSHBUTTON, w.frame, 220, 100, 120, 64);
    w.edit = Child(L"Edit", L"0", WS_BORDER | ES_CENTER, w.frame, 24, 40, 40, 24);
    w.label = Child(L"Static", L"按键1：", 0, w.frame, 220, 20, 120, 24);
    w.custom = Child(L"SkinTestCustomBox", L"", WS_BORDER, w.frame, 24, 80, 40, 24);
    return w;
}

// Use the result only for comparing. Windows may return a handle that stands for the procedure
// instead of its address.
WNDPROC ProcOf(HWND hwnd) {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
}

DWORD ButtonType(HWND hwnd) {
    // The button type is a number in the low bits and not a set of flags, so it has to be masked
    // out and compared as a whole.
    return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

// What a window draws into a memory bitmap of its client size for one message, read at x, y.
template <typename Draw> COLORREF PixelDrawn(HWND hwnd, int x, int y, Draw draw) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a one-pixel monochrome bitmap and a
    // bitmap compatible with that would lose the colours.
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, rc.right, rc.bottom};
    // Starts from black so that a pixel the window did not draw reads as RGB(0, 0, 0) and not as
    // chance content.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    draw(dc);
    const COLORREF pixel = GetPixel(dc, x, y);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixel;
}

// Only the frame gets the erase message, so no child covers the pixel. The result is the class
// colour before a skin is attached and the skin's window colour afterwards.
COLORREF Background(HWND hwnd) {
    return PixelDrawn(hwnd, 3, 3, [&](HDC dc) {
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    });
}

COLORREF Printed(HWND hwnd, int x, int y) {
    return PixelDrawn(hwnd, x, y, [&](HDC dc) {
        SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc),
                     PRF_CLIENT | PRF_ERASEBKGND);
    });
}

// Loaded into the DC before the question. Reading it back afterwards shows that nobody set a text
// colour.
constexpr COLORREF kStartTextColour = RGB(9, 9, 9);

struct ColourAnswer {
    LRESULT brush;
    COLORREF text;
};

// Sends the parent the message a control sends before it paints, and returns both halves of the
// reply: the brush from the result and the text colour left in the DC. The colour has to be read
// before the DC is released.
ColourAnswer AskColours(HWND parent, UINT msg, HWND control) {
    const HDC dc = GetDC(control);
    SetTextColor(dc, kStartTextColour);
    const LRESULT brush =
        SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    const COLORREF text = GetTextColor(dc);
    ReleaseDC(control, dc);
    return {brush, text};
}

// Runs body on a new thread and waits for it, so body may capture the caller's locals by
// reference. A failed ASSERT leaves only body; the queue is still drained, and Windows destroys
// any windows left over when the thread ends.
template <typename Body> void OnFreshThread(Body body) {
    std::thread thread([&] {
        body();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    });
    thread.join();
}

// The defaulted comparison covers every field, so a field added here is compared without further
// changes.
struct Snapshot {
    WNDPROC frame, group, button, edit, custom;
    DWORD buttonType;
    COLORREF background;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot Take(const TestWindow& w) {
    // The values follow the field order of Snapshot. The first five share a type, so swapping two
    // of them would still compile.
    return {ProcOf(w.frame),  ProcOf(w.group),      ProcOf(w.button),   ProcOf(w.edit),
            ProcOf(w.custom), ButtonType(w.button), Background(w.frame)};
}

TEST(SkinKit, LoadsFromTheEmbeddedBytesAndExportsAttachRes) {
    ASSERT_NE(TheKit().module, nullptr);
    ASSERT_NE(TheKit().attach, nullptr);
}

// The size is what the kit is told and may differ from the length of bytes; expected is the exact
// code it must return.
struct Malformed {
    const char* what;
    std::vector<unsigned char> bytes;
    int size;
    int expected;
};

// Every case starts from skin 20, which is valid, so the refusal can be put down to the change
// made in that row.
std::vector<Malformed> MalformedSkins() {
    const std::vector<unsigned char> good = SkinBytes(20);
    const int n = static_cast<int>(good.size());
    auto changed = [&](size_t at, unsigned char value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    auto longer = good;
    longer.push_back(0);
    Skin nameless = SkinOf(20);
    nameless.name[0] = '\0';
    // Sized for a name of length zero, so the record's length is consistent and only the empty
    // name is wrong.
    std::vector<unsigned char> namelessBytes(RecordSize(0));
    WriteSkin(nameless, namelessBytes.data());
    Skin round = SkinOf(20);
    round.buttonRadius = kMaxRadius + 1;
    std::vector<unsigned char> roundBytes(good.size());
    WriteSkin(round, roundBytes.data());
    // Bytes 0 to 3 hold the tag, byte 4 the version, byte 5 the name length, and the name starts
    // at byte 6. Some rows fix the order of the checks: three bytes with a wrong one give
    // WrongTag, while three right ones give Truncated. Lowering byte 5 by one makes the same n
    // bytes one too many, hence Oversized.
    return {
        {"null pointer", {}, n, NoBytes},
        {"count 0", good, 0, NoBytes},
        {"negative count", good, -1, NoBytes},
        {"wrong tag", changed(1, 's'), n, WrongTag},
        {"tag only partly there", changed(2, 'X'), 3, WrongTag},
        {"version 0", changed(4, 0), n, WrongVersion},
        {"version 2", changed(4, 2), n, WrongVersion},
        {"cut inside the tag", good, 3, Truncated},
        {"cut before the name", good, 5, Truncated},
        {"one byte short", good, n - 1, Truncated},
        {"name longer than the record", changed(5, 200), n, Truncated},
        {"one byte too many", longer, n + 1, Oversized},
        {"name shorter than the record", changed(5, good[5] - 1), n, Oversized},
        {"empty name", namelessBytes, static_cast<int>(namelessBytes.size()), BadField},
        {"control character in the name", changed(6, '\n'), n, BadField},
        {"button radius too large", roundBytes, n, BadField},
    };
}

TEST(SkinKit, RefusesEveryMalformedSkinAndChangesNothing) {
    OnFreshThread([] {
        const TestWindow w = MakeWindow(L"SkinTestAppWindow");
        const Snapshot before = Take(w);
        // Confirms the unskinned starting point; without it, before and after could match although
        // a skin was already in place.
        ASSERT_EQ(before.background, kClassBackground);
        for (const Malformed& m : MalformedSkins()) {
            SCOPED_TRACE(m.what);
            EXPECT_EQ(Attach(m.bytes, m.size), m.expected);
            // Compared after each row, so a skin that was partly applied is reported under the row
            // that caused it.
            EXPECT_TRUE(Take(w) == before);
        }
        // Nothing hooked either: a window made now keeps its own look.
        const TestWindow later = MakeWindow(L"SkinTestPlainWindow");
        EXPECT_EQ(Background(later.frame), kClassBackground);
        EXPECT_EQ(ButtonType(later.button), static_cast<DWORD>(BS_PUSHBUTTON));
        DestroyWindow(later.frame);
        DestroyWindow(w.frame);
    });
}

TEST(SkinKit, ValidSkinPaintsWindowGroupBoxAndButton) {
    for (const int n : {20, 1, 58}) {
        SCOPED_TRACE(n);
        // A thread for each skin keeps the windows and hooks of one round out of the next.
        OnFreshThread([n] {
            const TestWindow w = MakeWindow(L"SkinTestAppWindow");
            const Skin s = SkinOf(n);
            ASSERT_EQ(Attach(SkinBytes(n), static_cast<int>(EmbeddedSkins(n).size())), Ok);

            EXPECT_EQ(Background(w.frame), Ref(s.colours[WindowBackground]));
            EXPECT_EQ(ButtonType(w.button), static_cast<DWORD>(BS_OWNERDRAW));
            // x 60 is the middle of the 120 wide button, clear of the rounded corners. Row 6 lies
            // inside the face and row 0 on the border.
            EXPECT_EQ(Printed(w.button, 60, 6), Ref(s.colours[ButtonFace]));
            EXPECT_EQ(Printed(w.button, 60, 0), Ref(s.colours[ButtonBorder]));
            // Halfway down the 150 high box at its left edge. The next check reads the middle,
            // where the black that PixelDrawn filled in must still show.
            EXPECT_EQ(Printed(w.group, 0, 75), Ref(s.colours[GroupFrame]));
            EXPECT_EQ(Printed(w.group, 100, 75), RGB(0, 0, 0)) << "the inside is left alone";
            // Controls of classes the kit does not know keep their own procedure.
            EXPECT_EQ(ProcOf(w.custom), DefWindowProcW);
            DestroyWindow(w.frame);
        });
    }
}

// The window's own replies must come back unchanged through the skinned frame: the same stock
// brushes and the same blue.
TEST(SkinKit, ProgramsOwnEditAndLabelColoursStay) {
    OnFreshThread([] {
        const TestWindow w = MakeWindow(L"SkinTestAppWindow");
        ASSERT_EQ(Attach(SkinBytes(20), static_cast<int>(EmbeddedSkins(20).size())), Ok);

        const ColourAnswer edit = AskColours(w.frame, WM_CTLCOLOREDIT, w.edit);
        EXPECT_EQ(edit.brush, reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)));
        EXPECT_EQ(edit.text, kAppBlue);
        const ColourAnswer label = AskColours(w.frame, WM_CTLCOLORSTATIC, w.label);
        EXPECT_EQ(label.brush, reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
        EXPECT_EQ(label.text, kAppBlue);
        const ColourAnswer own = AskColours(w.frame, WM_CTLCOLORBTN, w.custom);
        EXPECT_EQ(own.brush, reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH)));
        // The window sets no text colour for this message, so the starting colour shows that the
        // kit added none.
        EXPECT_EQ(own.text, kStartTextColour);
        DestroyWindow(w.frame);
    });
}

TEST(SkinKit, DefaultEditAndLabelColoursComeFromTheSkin) {
    OnFreshThread([] {
        const TestWindow w = MakeWindow(L"SkinTestPlainWindow");
        const Skin s = SkinOf(20);
        ASSERT_EQ(Attach(SkinBytes(20), static_cast<int>(EmbeddedSkins(20).size())), Ok);

        const ColourAnswer edit = AskColours(w.frame, WM_CTLCOLOREDIT, w.edit);
        // The skin's brush handle is unknown here, so the test only rules out the system brush
        // that the default procedure would return. The text colour can be compared exactly.
        EXPECT_NE(edit.brush, reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));
        EXPECT_EQ(edit.text, Ref(s.colours[EditText]));
        const ColourAnswer label = AskColours(w.frame, WM_CTLCOLORSTATIC, w.label);
        EXPECT_EQ(label.text, Ref(s.colours[LabelText]));
        DestroyWindow(w.frame);
    });
}

TEST(SkinKit, WindowsTheThreadCreatesLaterAreSkinnedToo) {
    OnFreshThread([] {
        const TestWindow w = MakeWindow(L"SkinTestAppWindow");
        const Skin s = SkinOf(20);
        ASSERT_EQ(Attach(SkinBytes(20), static_cast<int>(EmbeddedSkins(20).size())), Ok);

        // Attach is not called again: first a child is added to a frame that is already skinned,
        // then a whole new window is made.
        const HWND lateButton = Child(L"Button", L"停止", BS_PUSHBUTTON, w.frame, 220, 180, 80, 30);
        EXPECT_EQ(ButtonType(lateButton), static_cast<DWORD>(BS_OWNERDRAW));
        EXPECT_EQ(Printed(lateButton, 40, 6), Ref(s.colours[ButtonFace]));

        const TestWindow later = MakeWindow(L"SkinTestPlainWindow");
        EXPECT_EQ(Background(later.frame), Ref(s.colours[WindowBackground]));
        EXPECT_EQ(ButtonType(later.button), static_cast<DWORD>(BS_OWNERDRAW));
        DestroyWindow(later.frame);
        DestroyWindow(w.frame);
    });
}

// Three events put the threads in step: the other thread makes its window and takes a snapshot, a
// second thread attaches a skin, then the first looks again. Each snapshot is taken on the thread
// that owns the window. The shared variables need no lock, as the main thread reads them only
// after join.
TEST(SkinKit, WindowsOfOtherThreadsAreLeftAlone) {
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE attached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE checked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Snapshot before{}, after{};
    COLORREF laterBackground = 0;
    std::thread other([&] {
        const TestWindow w = MakeWindow(L"SkinTestAppWindow");
        before = Take(w);
        SetEvent(made);
        WaitForSingleObject(attached, INFINITE);
        after = Take(w);
        const TestWindow later = MakeWindow(L"SkinTestPlainWindow");
        laterBackground = Background(later.frame);
        DestroyWindow(later.frame);
        DestroyWindow(w.frame);
        SetEvent(checked);
    });
    WaitForSingleObject(made, INFINITE);
    OnFreshThread(
        [] { EXPECT_EQ(Attach(SkinBytes(20), static_cast<int>(EmbeddedSkins(20).size())), Ok); });
    SetEvent(attached);
    WaitForSingleObject(checked, INFINITE);
    other.join();
    EXPECT_TRUE(after == before);
    EXPECT_EQ(laterBackground, kClassBackground);
    CloseHandle(made);
    CloseHandle(attached);
    CloseHandle(checked);
}

int g_clicks = 0;

LRESULT CALLBACK CountClicks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR) {
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
        ++g_clicks;
    // Passing the message on keeps the rest of the chain working, including the kit's handling and
    // the window's own procedure.
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

TEST(SkinKit, SkinnedButtonStillClicks) {
    OnFreshThread([] {
        const TestWindow w = MakeWindow(L"SkinTestAppWindow");
        ASSERT_EQ(Attach(SkinBytes(20), static_cast<int>(EmbeddedSkins(20).size())), Ok);
        // BM_CLICK runs the button's own press and release; the parent must get BN_CLICKED.
        g_clicks = 0;
        // Added after the skin, so it sees each message first. SendMessageW returns only when the
        // click is finished, so the count can be read at once; exactly 1 also rules out a doubled
        // notification.
        SetWindowSubclass(w.frame, CountClicks, 77, 0);
        SendMessageW(w.button, BM_CLICK, 0, 0);
        EXPECT_EQ(g_clicks, 1);
        DestroyWindow(w.frame);
    });
}

TEST(SkinKit, EditBoxesStillTakeText) {
    OnFreshThread([] {
        const TestWindow w = MakeWindow(L"SkinTestAppWindow");
        ASSERT_EQ(Attach(SkinBytes(20), static_cast<int>(EmbeddedSkins(20).size())), Ok);
        // The caret of a new edit box stands before its text, so typing 7 into "0" gives "70".
        SendMessageW(w.edit, WM_CHAR, L'7', 0);
        wchar_t text[16] = {};
        GetWindowTextW(w.edit, text, 16);
        EXPECT_STREQ(text, L"70");
        DestroyWindow(w.frame);
    });
}

// The program's own path into the kit: loaded from the full path on the first call.
TEST(LoadedSkinKit, LoadsTheDeployedLibraryAndSkinsTheWindow) {
    TempFolder folder;
    const std::wstring library = folder.File(L"SkinH_EL.dll");
    OnFreshThread([&] {
        const TestWindow w = MakeWindow(L"SkinTestAppWindow");
        // Set explicitly, so this test does not depend on what an earlier one left in the pointer.
        CallSkinKit = CallLoadedSkinKit;
        AttachEmbeddedSkin(20, library);
        // The full path matters: TheKit may have loaded a library of the same file name from
        // another folder, and a bare name could find that one.
        EXPECT_NE(GetModuleHandleW(library.c_str()), nullptr);
        EXPECT_EQ(Background(w.frame), Ref(SkinOf(20).colours[WindowBackground]));
        DestroyWindow(w.frame);
    });
}

} // namespace
