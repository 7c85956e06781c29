/*
 * Runs one table of texts through both the narrow and the wide form of TextToInt, so the two have
 * to agree on every row. The rows fix the grammar: leading white space, one optional sign, then
 * digits up to the first other character, with out-of-range values held at the 32-bit limits. A
 * separate check covers full-width digits, which fit in a single character only in wide text.
 */
#include "macro/TextToInt.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

struct Case {
    const char* text;
    std::int32_t value;
};

TEST(TextToIntTest, ReadsLikeThePlatformConversionAndSaturates) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"150", 150},
        {"007", 7},
        {"  42", 42},
        {"\t\r\n 9", 9},
        {"-17", -17},
        {"+8", 8},
        {"-0", 0},
        {"-", 0},
        {"+", 0},
        {"12abc", 12},
        {"3 4", 3},
        {"abc", 0},
        {"- 5", 0}, // the sign must touch the digits
        {"--5", 0},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"-2147483648", kMin},
        {"-2147483649", kMin},
        {"99999999999999999999999", kMax},
        {"-99999999999999999999999", kMin},
        {"0000000000000000000000012", 12},
    };
    for (const Case& c : cases) {
        const std::string narrow = c.text;
        // Copying char by char widens correctly because the rows hold only ASCII.
        const std::wstring wide(narrow.begin(), narrow.end());
        EXPECT_EQ(TextToInt(std::string_view(narrow)), c.value) << '"' << c.text << '"';
        EXPECT_EQ(TextToInt(std::wstring_view(wide)), c.value) << '"' << c.text << '"';
    }
}

TEST(TextToIntTest, FullWidthDigitsAreNotDigits) {
    EXPECT_EQ(TextToInt(std::wstring_view(L"\xFF11\xFF12")), 0);
    EXPECT_EQ(TextToInt(std::wstring_view(L"5\xFF11")), 5);
}

} // namespace
