#include "app/Settings.h"

#include "macro/KernelHandle.h"
#include "app/MainWindow.h"
#include "macro/TextToInt.h"
#include "skin/PathBesideProgram.h"

#include <climits>
#include <vector>

namespace {

std::array<SettingsField, kSettingsFieldCount> BuildFields() {
    std::array<SettingsField, kSettingsFieldCount> fields{};
    std::size_t n = 0;
    auto add = [&](int line, int position, const FormRow* box) { fields[n++] = {line, position, box}; };
    for (int slot = 1; slot <= 3; ++slot) {
        const ComboSlot s = ComboSlotOf(slot);
        int position = 1;
        add(slot, position++, s.trigger);
        for (const FormRow* step : s.steps)
            add(slot, position++, step);
        for (const FormRow* delay : s.delays)
            add(slot, position++, delay);
    }
    for (int row = 1; row <= 5; ++row)
        add(4, row, RepeatSlotOf(row).key);
    for (int row = 1; row <= 5; ++row)
        add(4, 5 + row, RepeatSlotOf(row).interval);
    return fields;
}

std::vector<std::wstring_view> Cut(std::wstring_view text, std::wstring_view separator) {
    std::vector<std::wstring_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        if (at == std::wstring_view::npos) {
            pieces.push_back(text);
            return pieces;
        }
        pieces.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
}

// The player cannot type or paste a separator into a delay box, but another program's
// WM_SETTEXT can put one there; written as it is, it would shift every later field of the line
// or cut the line. The rest of the text goes out unchanged.
void AppendDelayField(std::wstring& text, std::wstring_view field) {
    for (const wchar_t c : field)
        if (c != L'|' && c != L'\r' && c != L'\n')
            text += c;
}

}  // namespace

const std::array<SettingsField, kSettingsFieldCount>& SettingsFields() {
    static const std::array<SettingsField, kSettingsFieldCount> fields = BuildFields();
    return fields;
}

std::wstring FormatSettings(const SettingsValues& values) {
    std::wstring text;
    const auto& fields = SettingsFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += fields[i].line != fields[i - 1].line ? L"\r\n" : L"|";
        if (fields[i].IsKey())
            text += std::to_wstring(values[i].key);
        else
            AppendDelayField(text, values[i].text);
    }
    return text;
}

LoadedSettings ParseSettings(std::wstring_view text) {
    // Every line is cut before any value is taken. The writer ends lines with CR LF, but an
    // editor or a checkout may have left LF alone: cut at LF, then drop the CR before it.
    std::vector<std::wstring_view> lines = Cut(text, L"\n");
    for (std::wstring_view& line : lines)
        if (line.ends_with(L'\r'))
            line.remove_suffix(1);
    std::array<std::vector<std::wstring_view>, 4> cells;
    for (std::size_t l = 0; l < cells.size() && l < lines.size(); ++l)
        cells[l] = Cut(lines[l], L"|");

    LoadedSettings loaded;
    const auto& fields = SettingsFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& line = cells[static_cast<std::size_t>(fields[i].line - 1)];
        const auto at = static_cast<std::size_t>(fields[i].position - 1);
        if (at >= line.size())
            continue;
        SettingsValue v;
        if (fields[i].IsKey())
            v.key = TextToInt(line[at]);
        else
            v.text = std::wstring(line[at]);
        loaded[i] = std::move(v);
    }
    return loaded;
}

std::string ToAnsi(std::wstring_view text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                            nullptr, nullptr);
    return bytes;
}

std::wstring FromAnsi(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (bytes.empty() || bytes.size() > INT_MAX)
        return {};
    const int n =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return text;
}

std::wstring SettingsPath() { return PathBesideProgram(L"key.ini"); }

FileWriter WriteSettingsBytes = WriteFile;

namespace {

// What a swapped-in file carries over from the one it replaces; read-only never gets that far.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool WriteWhole(HANDLE file, std::string_view bytes) {
    DWORD written = 0;
    // A file-size limit or a full disk can end a write short and still report success.
    return WriteSettingsBytes(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr) &&
           written == bytes.size() && FlushFileBuffers(file);
}

struct SavedFile {
    std::wstring path;
    bool otherNames = false;  // hard links: a swap would leave them the old bytes
};

// The file that an existing path stands for once links are followed, so that a link stays a
// link and the file it points to gets the new bytes. Nothing when another program holds the
// file without sharing its deletion: the swap could not take it away.
std::optional<SavedFile> FileBehind(const std::wstring& path) {
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Wine's ReplaceFileW leaves a stray file of its own beside a file it cannot move.
    KernelHandle file(
        CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file && GetLastError() == ERROR_SHARING_VIOLATION)
        return std::nullopt;
    if (!file)
        file = KernelHandle(
            CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return SavedFile{path};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool otherNames =
        GetFileInformationByHandle(file.get(), &info) && info.nNumberOfLinks > 1;
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= final.size()) {
        final.resize(n);
        n = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= final.size())
        return SavedFile{path, otherNames};
    final.resize(n);
    if (final.starts_with(L"\\\\?\\UNC\\"))
        return SavedFile{L"\\\\" + final.substr(8), otherNames};
    if (final.starts_with(L"\\\\?\\"))
        return SavedFile{final.substr(4), otherNames};
    return SavedFile{final, otherNames};
}

// What a plain write does, for a folder that takes no new file: no old copy survives a failure
// here. TRUNCATE_EXISTING keeps the attributes, where CREATE_ALWAYS is refused on a hidden or
// system file unless they are all given again.
int WriteInPlace(const std::wstring& path, std::string_view bytes) {
    KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    bool ok = file && WriteWhole(file.get(), bytes);
    ok = file.Close() && ok;
    return ok ? 1 : 0;
}

}  // namespace

int ReplaceFileContent(const std::wstring& path, std::string_view bytes) {
    // A read-only key.ini is the player's wish to keep it: leave it alone.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return 0;
    if (bytes.size() > MAXDWORD)
        return 0;
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    const std::optional<SavedFile> saved = exists ? FileBehind(path) : SavedFile{path};
    if (!saved)
        return 0;
    const std::wstring& target = saved->path;
    // Only a write in place reaches every name of a file with hard links, as a plain write does.
    if (saved->otherNames)
        return WriteInPlace(target, bytes);
    std::wstring folder = target.substr(0, target.find_last_of(L"\\/") + 1);
    if (folder.empty())
        folder = L".";
    wchar_t temp[MAX_PATH + 1] = {};
    KernelHandle file(nullptr);
    if (GetTempFileNameW(folder.c_str(), L"key", 0, temp))
        file = KernelHandle(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        // Wine's GetTempFileNameW gives a name that it could not create, so a folder that takes
        // no new file can show here as well as there.
        const bool refused = GetLastError() == ERROR_ACCESS_DENIED;
        if (temp[0])
            DeleteFileW(temp);
        return refused ? WriteInPlace(target, bytes) : 0;
    }
    bool ok = WriteWhole(file.get(), bytes);
    ok = file.Close() && ok;
    // Windows' ReplaceFileW carries the attributes over, Wine's does not: the new file takes
    // them before it goes in.
    const DWORD kept = exists ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (ok && kept != INVALID_FILE_ATTRIBUTES && (kept & kKeptAttributes))
        ok = SetFileAttributesW(temp, kept & kKeptAttributes);
    if (ok && exists) {
        // ReplaceFileW also keeps the old file's security. When it fails having moved the old
        // file away already, the new one still goes in.
        ok = ReplaceFileW(target.c_str(), temp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                          nullptr, nullptr) ||
             (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
              MoveFileExW(temp, target.c_str(), MOVEFILE_WRITE_THROUGH));
    } else if (ok) {
        ok = MoveFileExW(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!ok)
        DeleteFileW(temp);
    return ok ? 1 : 0;
}

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
    KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > INT_MAX)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        read = 0;
    bytes.resize(read);
    return bytes;
}

SettingsValues ReadSettingsBoxes() {
    SettingsValues values;
    const auto& fields = SettingsFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].IsKey())
            values[i].key = ReadKeyBox(*fields[i].box);
        else
            values[i].text = ReadText(FormControl(*fields[i].box));
    }
    return values;
}

void WriteSettingsBoxes(const LoadedSettings& values) {
    const auto& fields = SettingsFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!values[i])
            continue;  // a missing field keeps the box's value
        if (fields[i].IsKey())
            WriteKeyBox(*fields[i].box, values[i]->key);
        else
            WriteText(*fields[i].box, values[i]->text);
    }
}

void SaveSettings() { ReplaceFileContent(SettingsPath(), ToAnsi(FormatSettings(ReadSettingsBoxes()))); }

void LoadSettings() {
    const std::optional<std::string> bytes = ReadWholeFile(SettingsPath());
    WriteSettingsBoxes(ParseSettings(FromAnsi(bytes ? *bytes : std::string())));
}
