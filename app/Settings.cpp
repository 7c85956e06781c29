#include "app/Settings.h"

#include "app/FileSwap.h"
#include "app/MainWindow.h"
#include "macro/TextToInt.h"
#include "skin/PathBesideProgram.h"

#include <climits>
#include <vector>

namespace {

std::array<SettingsField, kSettingsFieldCount> BuildFields() {
    std::array<SettingsField, kSettingsFieldCount> fields{};
    std::size_t n = 0;
    // The order of the calls is the order in the file, so moving one changes the meaning of files
    // already saved. Fields of one line must stay together, since FormatSettings breaks the line
    // wherever the line number changes.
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

// Empty pieces are kept: "a||b" gives "a", "" and "b", and an empty text gives one empty piece,
// not none. The pieces are views into the caller's text, which must outlive them. The separator
// must not be empty, as it would be found at 0 forever.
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
// or cut the line. A CR cuts nothing (only an LF ends a line) and stays, so that "0\r68" still
// reads 0 after a restart, as it did in the box.
void AppendDelayField(std::wstring& text, std::wstring_view field) {
    for (const wchar_t c : field)
        if (c != L'|' && c != L'\n')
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
    // editor or a checkout may have left LF alone: cut at LF, then drop the one CR before it. A CR
    // that no LF follows, the last line's own included, belongs to its field.
    std::vector<std::wstring_view> lines = Cut(text, L"\n");
    for (std::size_t l = 0; l + 1 < lines.size(); ++l)
        if (lines[l].ends_with(L'\r'))
            lines[l].remove_suffix(1);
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
    // The conversion call reports failure for a length of zero, so empty text is answered here.
    if (text.empty())
        return {};
    // The first call only measures and the second fills the buffer. The length is passed
    // explicitly, so n counts no terminating zero.
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                            nullptr, nullptr);
    return bytes;
}

std::wstring FromAnsi(std::string_view bytes) {
    // Only the mark goes; the remaining bytes are still decoded in the ANSI code page. substr
    // shortens itself for input under three bytes.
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

std::wstring SettingsPath() { return LongPathForm(PathBesideProgram(L"key.ini")); }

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
    // A file that could not be read is handled like an empty one.
    WriteSettingsBoxes(ParseSettings(FromAnsi(bytes ? *bytes : std::string())));
}
