// key.ini's text and its parsing, without a window.
#include "app/Settings.h"
#include "macro/TextToInt.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Checks the settings text from three sides: the field table that ties each box to a line and
// position, the conversion between values and text, and the reading and replacing of a file. There
// are 73 fields, 21 on each of the first three lines and 10 on the fourth, and the value arrays
// share the table's index. FormatSettings turns values into text and ParseSettings turns text into
// optional values, where an absent one marks a field the text lacks. The file tests work in a temp
// folder that SettingsFile makes and clears for each test.
SettingsValues Defaults() {
    SettingsValues v;
    const auto& fields = SettingsFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].IsKey())
            v[i].text = L"0";
    return v;
}

// Gives the box's index in file order. An unknown name records a failure and gives 0, so the
// calling test runs on but cannot pass.
std::size_t FieldOf(const wchar_t* name) {
    const auto& fields = SettingsFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (std::wstring_view(fields[i].box->name) == name)
            return i;
    ADD_FAILURE() << "no field for the box";
    return 0;
}

// Joins n zeros with n - 1 bars, 2n - 1 characters in all: Zeros(21) has 41 and Zeros(10) has 19.
std::string Zeros(int n) {
    std::string s = "0";
    for (int i = 1; i < n; ++i)
        s += "|0";
    return s;
}

// Three lines of 41, one of 19 and three two-byte line breaks make 148 bytes. No line break
// follows the last line.
const std::string kDefaultFile =
    Zeros(21) + "\r\n" + Zeros(21) + "\r\n" + Zeros(21) + "\r\n" + Zeros(10);

std::string FileOf(const SettingsValues& v) { return ToAnsi(FormatSettings(v)); }

void ExpectAllLoaded(const LoadedSettings& loaded, const SettingsValues& want) {
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(loaded[i].has_value());
        EXPECT_EQ(loaded[i]->key, want[i].key);
        EXPECT_EQ(loaded[i]->text, want[i].text);
    }
}

}  // namespace

TEST(SettingsFields, FollowTheFileOrder) {
    const auto& f = SettingsFields();
    struct Case {
        std::size_t index;
        int line, position;
        const wchar_t* box;
    };
    const Case cases[] = {
        {0, 1, 1, L"热键框触发1"}, {1, 1, 2, L"热键框1"},   {10, 1, 11, L"热键框10"},
        {11, 1, 12, L"编辑框1"},   {20, 1, 21, L"编辑框10"}, {21, 2, 1, L"热键框触发2"},
        {22, 2, 2, L"热键框11"},   {33, 2, 13, L"编辑框12"}, {42, 3, 1, L"热键框触发3"},
        {62, 3, 21, L"编辑框30"},  {63, 4, 1, L"热键框触发4"}, {67, 4, 5, L"热键框触发8"},
        {68, 4, 6, L"编辑框31"},   {72, 4, 10, L"编辑框35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(f[c.index].line, c.line);
        EXPECT_EQ(f[c.index].position, c.position);
        EXPECT_STREQ(f[c.index].box->name, c.box);
    }
    int keys = 0;
    for (const SettingsField& field : f)
        keys += field.IsKey() ? 1 : 0;
    // Eleven key boxes on each of the first three lines and five on the fourth: 33 + 5 = 38.
    EXPECT_EQ(keys, 38);
}

// All 73, written out from the file's layout rather than from the slots the program builds on.
TEST(SettingsFields, EveryFieldHasItsBoxLineAndPosition) {
    struct Want {
        std::wstring box;
        int line, position;
    };
    std::vector<Want> want;
    for (int line = 1; line <= 3; ++line) {
        const int b = 10 * (line - 1);
        want.push_back({L"热键框触发" + std::to_wstring(line), line, 1});
        for (int n = 1; n <= 10; ++n)
            want.push_back({L"热键框" + std::to_wstring(b + n), line, 1 + n});
        for (int n = 1; n <= 10; ++n)
            want.push_back({L"编辑框" + std::to_wstring(b + n), line, 11 + n});
    }
    for (int r = 1; r <= 5; ++r)
        want.push_back({L"热键框触发" + std::to_wstring(r + 3), 4, r});
    for (int r = 1; r <= 5; ++r)
        want.push_back({L"编辑框" + std::to_wstring(r + 30), 4, 5 + r});
    const auto& f = SettingsFields();
    ASSERT_EQ(want.size(), f.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(f[i].box, nullptr);
        EXPECT_EQ(std::wstring(f[i].box->name), want[i].box);
        EXPECT_EQ(f[i].line, want[i].line);
        EXPECT_EQ(f[i].position, want[i].position);
        EXPECT_EQ(f[i].IsKey(), want[i].box.starts_with(L"热键框"));
    }
}

TEST(FormatSettings, DefaultFormIs148Bytes) {
    const std::string bytes = FileOf(Defaults());
    EXPECT_EQ(bytes.size(), 148u);
    EXPECT_EQ(bytes, kDefaultFile);
}

TEST(FormatSettings, OverviewExampleIs153Bytes) {
    SettingsValues v = Defaults();
    v[FieldOf(L"热键框触发1")].key = 'A';
    v[FieldOf(L"热键框1")].key = 'B';
    v[FieldOf(L"热键框2")].key = 'C';
    v[FieldOf(L"编辑框2")].text = L"100";
    const std::string bytes = FileOf(v);
    EXPECT_EQ(bytes.size(), 153u);
    // The three keys are followed by eight zeros for key boxes 3 to 10, then delay boxes 1 and 2,
    // then eight more delays: 21 fields. The line grows from 41 to 46 characters, hence 153 bytes
    // in all.
    const std::string line1 = "65|66|67|" + Zeros(8) + "|0|100|" + Zeros(8);
    EXPECT_EQ(line1.size(), 46u);
    // Cutting off the first 41 characters leaves the default text from its first line break on.
    EXPECT_EQ(bytes, line1 + kDefaultFile.substr(Zeros(21).size()));
}

TEST(FormatSettings, EmptyDelayBoxesGiveEmptyFields) {
    SettingsValues v = Defaults();
    v[FieldOf(L"编辑框11")].text = L"5";
    v[FieldOf(L"编辑框12")].text = L"";
    v[FieldOf(L"编辑框13")].text = L"6";
    v[FieldOf(L"编辑框35")].text = L"";
    const std::string bytes = FileOf(v);
    EXPECT_NE(bytes.find("\r\n" + Zeros(11) + "|5||6|"), std::string::npos) << bytes;
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '|');
    // Each of the two emptied boxes loses its single 0, while 5 and 6 are as long as the zeros
    // they replace.
    EXPECT_EQ(bytes.size(), 148u - 2);
}

TEST(FormatSettings, WritesDelaysUnchangedAndKeysWhole) {
    SettingsValues v = Defaults();
    v[FieldOf(L"编辑框1")].text = L"007";
    v[FieldOf(L"热键框触发8")].key = INT_MIN;
    // 0x12345 is 74565 and needs more than 16 bits, so a key cut to a byte or a word on the way
    // would show.
    v[FieldOf(L"热键框30")].key = 0x12345;
    const std::string bytes = FileOf(v);
    // Eleven key fields of "0|" take 22 characters, and the delay's three make 25.
    EXPECT_EQ(bytes.substr(0, 25), "0|0|0|0|0|0|0|0|0|0|0|007");
    EXPECT_NE(bytes.find("|74565|"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n0|0|0|0|-2147483648|0|"), std::string::npos);
}

namespace {

// The default file with one field's text put in, built from the layout, not by the writer.
std::string DefaultFileWith(std::size_t index, const std::string& text) {
    std::vector<std::vector<std::string>> lines = {
        std::vector<std::string>(21, "0"), std::vector<std::string>(21, "0"),
        std::vector<std::string>(21, "0"), std::vector<std::string>(10, "0")};
    const SettingsField& f = SettingsFields()[index];
    lines[static_cast<std::size_t>(f.line - 1)][static_cast<std::size_t>(f.position - 1)] = text;
    std::string file;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (l > 0)
            file += "\r\n";
        for (std::size_t p = 0; p < lines[l].size(); ++p)
            file += (p > 0 ? "|" : "") + lines[l][p];
    }
    return file;
}

// Fields per line as the reader cuts them: lines at LF, fields at "|". A CR is no break.
std::vector<std::size_t> FieldsPerLine(const std::string& file) {
    std::vector<std::size_t> counts{1};
    for (const char c : file) {
        if (c == '\n')
            counts.push_back(1);
        else if (c == '|')
            ++counts.back();
    }
    return counts;
}

}  // namespace

TEST(FormatSettings, DelayTextsNeverCutTheFormat) {
    struct Case {
        const wchar_t* text;
        const char* written;
    };
    const Case cases[] = {
        {L"5|6", "56"},          {L"1\r\n2", "1\r2"}, {L"3\r4", "3\r4"},   {L"7\n8", "78"},
        {L"|\r\n|\n\r", "\r\r"}, {L"\r\n", "\r"},     {L"|9|", "9"},       {L"007", "007"},
        {L"abc", "abc"},         {L"", ""},           {L" 1 2 ", " 1 2 "}, {L"-3", "-3"},
    };
    const std::vector<std::size_t> shape = {21, 21, 21, 10};
    for (const wchar_t* box : {L"编辑框1", L"编辑框10", L"编辑框20", L"编辑框31", L"编辑框35"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << FieldOf(box) << " " << c.written);
            SettingsValues v = Defaults();
            v[FieldOf(box)].text = c.text;
            const std::string bytes = FileOf(v);
            EXPECT_EQ(bytes, DefaultFileWith(FieldOf(box), c.written));
            EXPECT_EQ(FieldsPerLine(bytes), shape);
        }
    }
}

TEST(FormatSettings, SeparatorsInEveryDelayBoxStillGiveTheFourLines) {
    SettingsValues v = Defaults();
    const auto& fields = SettingsFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].IsKey())
            v[i].text = L"|" + std::to_wstring(i) + L"\r\n|\r" + std::to_wstring(i) + L"\n";
    const std::string bytes = FileOf(v);
    EXPECT_EQ(FieldsPerLine(bytes), (std::vector<std::size_t>{21, 21, 21, 10}));
    const LoadedSettings back = ParseSettings(FromAnsi(bytes));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(back[i].has_value());
        if (fields[i].IsKey())
            EXPECT_EQ(back[i]->key, 0);
        else
            EXPECT_EQ(back[i]->text, std::to_wstring(i) + L"\r\r" + std::to_wstring(i));
    }
}

TEST(ParseSettings, RoundTripsAll73Values) {
    SettingsValues v;
    const auto& fields = SettingsFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].IsKey())
            v[i].key = static_cast<VirtualKeyCode>(i * 7919 % 300) - 20;
        else
            v[i].text = i % 5 == 0 ? L"" : (i % 5 == 1 ? L"007" : std::to_wstring(i * 13));
    }
    v[0].key = INT_MAX;
    v[1].key = INT_MIN;
    ExpectAllLoaded(ParseSettings(FromAnsi(FileOf(v))), v);
}

TEST(ParseSettings, IgnoresExtraLinesAndFields) {
    const std::string extra = "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|99\r\n" +
                              Zeros(21) + "\r\n" + Zeros(21) + "\r\n" +
                              "65|66|67|68|69|1|2|3|4|5|777\r\n9|9|9\r\n";
    const LoadedSettings s = ParseSettings(FromAnsi(extra));
    for (const auto& field : s)
        ASSERT_TRUE(field.has_value());
    EXPECT_EQ(s[FieldOf(L"热键框触发1")]->key, 1);
    EXPECT_EQ(s[FieldOf(L"编辑框10")]->text, L"21");
    EXPECT_EQ(s[FieldOf(L"热键框触发8")]->key, 69);
    EXPECT_EQ(s[FieldOf(L"编辑框35")]->text, L"5");
}

TEST(ParseSettings, MissingLinesAndFieldsStayEmpty) {
    struct Case {
        const char* file;
        std::size_t present;  // the first fields in file order that are there
    };
    const Case cases[] = {
        {"", 1},  // the empty text is one line with one empty field
        {"65", 1},
        {"1|2|3", 3},
        {"0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n1|2", 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const LoadedSettings s = ParseSettings(FromAnsi(c.file));
        for (std::size_t i = 0; i < s.size(); ++i)
            EXPECT_EQ(s[i].has_value(), i < c.present) << i;
    }
    const LoadedSettings s = ParseSettings(FromAnsi("7\r\n\r\n\r\n1|2|3|4|5|6"));
    EXPECT_EQ(s[0]->key, 7);
    EXPECT_EQ(s[21]->key, 0);  // an empty key field is a key field with 0
    EXPECT_FALSE(s[22].has_value());
    EXPECT_EQ(s[FieldOf(L"编辑框31")]->text, L"6");
    EXPECT_FALSE(s[FieldOf(L"编辑框32")].has_value());
}

// Values that differ field by field, so a line or field taken from the wrong place shows.
SettingsValues Distinct() {
    SettingsValues v;
    const auto& fields = SettingsFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].IsKey())
            v[i].key = static_cast<VirtualKeyCode>(100 + i);
        else
            v[i].text = i % 7 == 0 ? L"" : std::to_wstring(1000 + i);
    }
    return v;
}

TEST(ParseSettings, LinesEndAtCrLfOrLfAlone) {
    const std::string crlf = FileOf(Distinct());
    std::string lf;  // every CR LF made LF alone
    for (char c : crlf)
        if (c != '\r')
            lf += c;
    std::string mixed = crlf;  // CR LF, LF, CR LF
    mixed.erase(mixed.find("\r\n", mixed.find("\r\n") + 2), 1);
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {{"CR LF", crlf}, {"LF alone", lf}, {"mixed", mixed},
                          {"LF after the last line", lf + "\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectAllLoaded(ParseSettings(FromAnsi(c.file)), Distinct());
    }
}

TEST(ParseSettings, OnlyTheCrBeforeALinesLfIsDropped) {
    // A CR inside a line is part of its field; only the one before a line's LF goes, and the last
    // line has none.
    const LoadedSettings s =
        ParseSettings(FromAnsi("0|0|0|0|0|0|0|0|0|0|0|1\r2|3\r\r\n\n\n1|2|3|4|5|6|7|8|9|10\r"));
    EXPECT_EQ(s[FieldOf(L"编辑框1")]->text, L"1\r2");
    EXPECT_EQ(s[FieldOf(L"编辑框2")]->text, L"3\r");
    EXPECT_FALSE(s[FieldOf(L"编辑框3")].has_value());
    EXPECT_EQ(s[FieldOf(L"热键框触发8")]->key, 5);
    EXPECT_EQ(s[FieldOf(L"编辑框35")]->text, L"10\r");
}

TEST(ParseSettings, ADelayWithACrKeepsItsValueOverTwoSaves) {
    // The runner reads "0\r68" as 0; dropped, the CR would make it 68 after a restart.
    const wchar_t* const texts[] = {L"0\r68", L"50\r68", L"5\r", L"\r", L"\r7", L"1\r\r2"};
    // In a line, at a line's end before its CR LF, and at the end of the file.
    const wchar_t* const boxes[] = {L"编辑框1", L"编辑框10", L"编辑框20", L"编辑框30", L"编辑框35"};
    for (const wchar_t* box : boxes) {
        for (const wchar_t* text : texts) {
            SCOPED_TRACE(testing::Message() << FieldOf(box) << " " << ToAnsi(text).size());
            SettingsValues v = Defaults();
            v[FieldOf(box)].text = text;
            const std::string first = FileOf(v);
            EXPECT_EQ(FieldsPerLine(first), (std::vector<std::size_t>{21, 21, 21, 10}));
            const LoadedSettings loaded = ParseSettings(FromAnsi(first));
            ASSERT_TRUE(loaded[FieldOf(box)].has_value());
            EXPECT_EQ(loaded[FieldOf(box)]->text, text);
            EXPECT_EQ(TextToInt(loaded[FieldOf(box)]->text), TextToInt(text));
            SettingsValues again = Defaults();
            for (std::size_t i = 0; i < loaded.size(); ++i)
                again[i] = *loaded[i];
            EXPECT_EQ(FileOf(again), first);
        }
    }
}

TEST(ParseSettings, KeyFieldsReadTheirLeadingInteger) {
    struct Case {
        const char* field;
        VirtualKeyCode key;
    };
    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // "0x41" gives 0. Text without a number gives 0, and numbers out of range stop at INT_MAX or
    // INT_MIN.
    const Case cases[] = {
        {"65", 65},           {"-5", -5},           {"12abc", 12},
        {"abc", 0},           {"", 0},              {" 7", 7},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"0x41", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const LoadedSettings s = ParseSettings(FromAnsi(std::string(c.field) + "|abc"));
        EXPECT_EQ(s[0]->key, c.key);
        EXPECT_EQ(s[1]->key, 0);
    }
}

TEST(ParseSettings, DelayFieldsAreTakenUnchanged) {
    // Eleven zeros fill the key fields, so the delays start at index 11. The two closing bars give
    // two empty fields, 14 and 15.
    const LoadedSettings s =
        ParseSettings(FromAnsi("0|0|0|0|0|0|0|0|0|0|0| 007 |abc|-3||"));
    EXPECT_EQ(s[11]->text, L" 007 ");
    EXPECT_EQ(s[12]->text, L"abc");
    EXPECT_EQ(s[13]->text, L"-3");
    EXPECT_EQ(s[14]->text, L"");
    EXPECT_EQ(s[15]->text, L"");
}

TEST(FromAnsi, ByteOrderMarkAndZeroByteAreNoError) {
    // The literal is split because a hex escape takes every hex digit after it: joined, 65 would
    // become part of the \xBF escape.
    const LoadedSettings bom = ParseSettings(FromAnsi("\xEF\xBB\xBF" "65|66"));
    EXPECT_EQ(bom[0]->key, 65);
    EXPECT_EQ(bom[1]->key, 66);
    // Split so that \0 does not take the 5 as an octal digit, and given its length of 8 so that
    // the string does not end at the zero byte. The first key stops at that byte, while the fields
    // after it keep their places.
    const LoadedSettings zero = ParseSettings(FromAnsi(std::string("6\0" "5|66|1", 8)));
    EXPECT_EQ(zero[0]->key, 6);
    EXPECT_EQ(zero[1]->key, 66);
    EXPECT_EQ(zero[2]->key, 1);
}
