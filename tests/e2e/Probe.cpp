// Looks at the running program from outside, as the end-to-end harness needs it:
//
//   e2e_probe.exe list          the process id of every main window, one per line
//   e2e_probe.exe dump [pid]    the main window and every control, UTF-8 text, one per line;
//                               backslash, tab, CR and LF in texts escaped as \\ \t \r \n
//   e2e_probe.exe state [pid]   the window line and the Start/Stop caption only
//   e2e_probe.exe close [pid]   the window's close command (what its close button sends)
//   e2e_probe.exe attrib <path> the file's attributes in hex, or "missing"
//   e2e_probe.exe setattrib <path> <hex>  sets the file's attributes
//   e2e_probe.exe cancreate <folder>  exit code 0 when a new file can be made there (then
//                               removed again), 1 when not
//   e2e_probe.exe visible <class> how many windows of that class are visible
//   e2e_probe.exe memory <pid>  peak and current working set of a process, in bytes
//   e2e_probe.exe clipboard <text>  puts the text on the clipboard as CF_UNICODETEXT, escaped
//                               as dump escapes it
//   e2e_probe.exe paste <pid> <name>  sends WM_PASTE to the control of that form name
//   e2e_probe.exe settext <pid> <name> <text>  sends it WM_SETTEXT, as another program may;
//                               the text escaped the same way
//   e2e_probe.exe hold <path> <hex>  opens the file for reading with that FILE_SHARE_* mask and
//                               keeps it open, as an editor or a backup tool may (serve only)
//   e2e_probe.exe release       closes every file that hold keeps open
//   e2e_probe.exe plainwrite <path> <from>  writes the bytes of the file <from> to <path> the
//                               plain way: CreateFileW(CREATE_ALWAYS), one WriteFile; prints the
//                               error code and the bytes written, exit code 0 when all went in
//   e2e_probe.exe serve         the same commands read from stdin (see Serve)
//
// With several copies running, pid picks the one whose window to use. Exit code 0 when done,
// 1 when no window (or file) was found, 2 for a bad command line.
#include "app/FileSwap.h"
#include "app/FormTable.h"
#include "app/HotkeyBox.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kMainWindowClass[] = L"VantrelMainWindow";

void Print(const std::string& line) {
    std::string out = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
              nullptr);
}

struct Search {
    DWORD pid;
    HWND found;
    bool list;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (std::wcscmp(className, kMainWindowClass) != 0)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (search->list) {
        Print(std::to_string(pid));
        search->found = window;
        return TRUE;
    }
    if (search->pid != 0 && pid != search->pid)
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindMainWindow(DWORD pid) {
    Search search{pid, nullptr, false};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// WM_GETTEXT, not GetWindowText: across processes only the message reaches an edit box's text.
std::wstring TextOf(HWND control) {
    // One message, not a length query first: each message to another process costs a round
    // trip through the Wine server. The longest text the tests load fits.
    static std::wstring text(1 << 20, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 5000, &got))
        return L"<no answer>";
    text[std::min<std::size_t>(got, text.size() - 1)] = L'\0';
    // Escaped, so tabs and line breaks cannot cut the dump's fields and lines.
    std::wstring escaped;
    for (const wchar_t* p = text.c_str(); *p; ++p) {
        const wchar_t c = *p;
        switch (c) {
        case L'\\': escaped += L"\\\\"; break;
        case L'\t': escaped += L"\\t"; break;
        case L'\r': escaped += L"\\r"; break;
        case L'\n': escaped += L"\\n"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::wstring Unescape(const std::wstring& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const wchar_t c = text[++i];
        out += c == L't' ? L'\t' : c == L'r' ? L'\r' : c == L'n' ? L'\n' : c;
    }
    return out;
}

// With no owner window, EmptyClipboard leaves the clipboard ownerless and SetClipboardData then
// fails. A message-only window gets no broadcasts, which this probe, never pumping, would hold up.
int PutOnClipboard(const std::wstring& text) {
    static const HWND owner =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!owner || !OpenClipboard(owner))
        return 1;
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    bool put = false;
    if (const HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* p = GlobalLock(data)) {
            std::memcpy(p, text.c_str(), bytes);
            GlobalUnlock(data);
            put = SetClipboardData(CF_UNICODETEXT, data) != nullptr;
        }
        if (!put)
            GlobalFree(data);
    }
    CloseClipboard();
    return put ? 0 : 1;
}

// The files that hold keeps open, until release.
std::vector<HANDLE> gHeld;

int PlainWrite(const std::wstring& path, const std::wstring& from) {
    const std::optional<std::string> bytes = ReadWholeFile(from);
    if (!bytes)
        return 2;
    const auto size = static_cast<DWORD>(bytes->size());
    // Sharing reading, as a writer that lets a viewer look on does.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = 0, written = 0;
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        if (!WriteFile(file, bytes->data(), size, &written, nullptr))
            error = GetLastError();
        CloseHandle(file);
    }
    Print(std::to_string(error) + " " + std::to_string(written));
    return error == 0 && written == size ? 0 : 1;
}

const char* KindName(FormKind kind) {
    switch (kind) {
    case FormKind::HotkeyBox: return "hotkey";
    case FormKind::EditBox: return "edit";
    case FormKind::GroupBox: return "group";
    case FormKind::PushButton: return "button";
    case FormKind::Label: return "label";
    }
    return "?";
}

void PrintWindowLine(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    RECT frame;
    GetWindowRect(window, &frame);
    POINT client{0, 0};
    ClientToScreen(window, &client);
    char head[160];
    std::snprintf(head, sizeof head, "window\t%lu\t%d\t%ld,%ld,%ld,%ld\t%ld,%ld", pid,
                  IsWindowVisible(window) ? 1 : 0, frame.left, frame.top, frame.right,
                  frame.bottom, client.x, client.y);
    Print(head);
}

HWND Control(HWND window, const FormRow& row) {
    HWND parent = window;
    if (row.parent)
        parent = GetDlgItem(window, kFirstControlId + static_cast<int>(FormRowIndex(row.parent)));
    return GetDlgItem(parent, kFirstControlId + static_cast<int>(&row - kForm.data()));
}

// The window and the Start/Stop button's caption only: what most waits ask.
int State(HWND window) {
    PrintWindowLine(window);
    const FormRow* button = FindFormRow(L"按钮1");
    Print(Utf8(button->name) + "\tbutton\t" + Utf8(TextOf(Control(window, *button))));
    return 0;
}

int Dump(HWND window) {
    PrintWindowLine(window);
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const FormRow& row = kForm[i];
        const HWND control = Control(window, row);
        std::string line = Utf8(row.name) + "\t" + KindName(row.kind) + "\t";
        if (!control) {
            Print(line + "<missing>");
            continue;
        }
        if (row.kind == FormKind::HotkeyBox) {
            DWORD_PTR key = 0;
            SendMessageTimeoutW(control, HKM_GETKEY, 0, 0, SMTO_ABORTIFHUNG, 2000, &key);
            line += std::to_string(static_cast<int>(static_cast<DWORD>(key)));
        } else {
            line += Utf8(TextOf(control));
        }
        RECT r;
        GetWindowRect(control, &r);
        char place[64];
        std::snprintf(place, sizeof place, "\t%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
        line += place;
        if (row.kind == FormKind::HotkeyBox)
            line += '\t' + Utf8(TextOf(control));  // the key's name as the box shows it
        Print(line);
    }
    return 0;
}

int Run(const std::vector<std::wstring>& args) {
    if (args.empty())
        return 2;
    const std::wstring& command = args[0];
    if (command == L"attrib") {
        if (args.size() < 2)
            return 2;
        const DWORD attributes = GetFileAttributesW(args[1].c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            Print("missing");
            return 1;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%08lx", attributes);
        Print(text);
        return 0;
    }
    if (command == L"setattrib") {
        if (args.size() < 3)
            return 2;
        return SetFileAttributesW(args[1].c_str(), wcstoul(args[2].c_str(), nullptr, 16)) ? 0 : 1;
    }
    if (command == L"cancreate") {
        if (args.size() < 2)
            return 2;
        const std::wstring path = args[1] + L"\\probe-can-create.tmp";
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 1;
        CloseHandle(file);
        DeleteFileW(path.c_str());
        return 0;
    }
    if (command == L"memory") {
        if (args.size() < 2)
            return 2;
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE,
                                           static_cast<DWORD>(_wtoi(args[1].c_str())));
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        const BOOL got = process && GetProcessMemoryInfo(process, &counters, sizeof counters);
        if (process)
            CloseHandle(process);
        if (!got)
            return 1;
        Print(std::to_string(counters.PeakWorkingSetSize) + " " + std::to_string(counters.WorkingSetSize));
        return 0;
    }
    if (command == L"visible") {
        if (args.size() < 2)
            return 2;
        int count = 0;
        for (HWND w = FindWindowExW(nullptr, nullptr, args[1].c_str(), nullptr); w;
             w = FindWindowExW(nullptr, w, args[1].c_str(), nullptr))
            count += IsWindowVisible(w) ? 1 : 0;
        Print(std::to_string(count));
        return 0;
    }
    if (command == L"clipboard") {
        if (args.size() < 2)
            return 2;
        return PutOnClipboard(Unescape(args[1]));
    }
    if (command == L"list") {
        Search search{0, nullptr, true};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        return search.found ? 0 : 1;
    }
    if (command == L"hold") {
        if (args.size() < 3)
            return 2;
        const HANDLE file =
            CreateFileW(args[1].c_str(), GENERIC_READ, wcstoul(args[2].c_str(), nullptr, 16),
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            Print(std::to_string(GetLastError()));
            return 1;
        }
        gHeld.push_back(file);
        return 0;
    }
    if (command == L"release") {
        for (const HANDLE file : gHeld)
            CloseHandle(file);
        gHeld.clear();
        return 0;
    }
    if (command == L"plainwrite") {
        if (args.size() < 3)
            return 2;
        return PlainWrite(args[1], args[2]);
    }
    const DWORD pid = args.size() >= 2 ? static_cast<DWORD>(_wtoi(args[1].c_str())) : 0;
    const HWND window = FindMainWindow(pid);
    if (!window)
        return 1;
    if (command == L"dump")
        return Dump(window);
    if (command == L"state")
        return State(window);
    if (command == L"close")
        return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    if (command == L"paste" || command == L"settext") {
        const FormRow* row = args.size() >= 3 ? FindFormRow(args[2]) : nullptr;
        const HWND control = row ? Control(window, *row) : nullptr;
        if (!control || (command == L"settext" && args.size() < 4))
            return 2;
        const std::wstring text = command == L"settext" ? Unescape(args[3]) : std::wstring();
        const UINT message = command == L"settext" ? WM_SETTEXT : WM_PASTE;
        const LPARAM lParam = command == L"settext" ? reinterpret_cast<LPARAM>(text.c_str()) : 0;
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(control, message, 0, lParam, SMTO_ABORTIFHUNG, 5000, &result) ? 0 : 1;
    }
    return 2;
}

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Commands from stdin, one per line, arguments split by tabs; each answer ends with a line
// "end <exit code>". Starting a Wine process costs most of a second, a question here none.
int Serve() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "quit")
                return 0;
            std::vector<std::wstring> args;
            for (std::size_t from = 0;;) {
                const std::size_t tab = line.find('\t', from);
                args.push_back(Wide(line.substr(from, tab == std::string::npos ? tab : tab - from)));
                if (tab == std::string::npos)
                    break;
                from = tab + 1;
            }
            Print("end " + std::to_string(Run(args)));
        }
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"serve")
        return Serve();
    return Run(std::vector<std::wstring>(argv + 1, argv + argc));
}
