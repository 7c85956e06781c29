/*
 * Both overloads share one template, which skips blanks, takes at most one sign and gathers digits
 * up to another character or the end.
 */
#include "macro/TextToInt.h"

#include <limits>

namespace {

template <typename Char> std::int32_t Convert(std::basic_string_view<Char> text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a magnitude in 64 bits and stopped at the bound, so a long run of digits
    // saturates instead of wrapping.
    constexpr std::int64_t kMaxMagnitude =
        static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Capping after each digit keeps the next product near 10 * 2^31, far inside 64 bits.
        if (magnitude > kMaxMagnitude)
            magnitude = kMaxMagnitude;
    }
    // The bound is 2^31, so "-2147483648" converts exactly, while "2147483648" without the minus
    // gives 2147483647 below.
    if (negative)
        return static_cast<std::int32_t>(-magnitude);
    return magnitude >= kMaxMagnitude ? std::numeric_limits<std::int32_t>::max()
                                      : static_cast<std::int32_t>(magnitude);
}

} // namespace

std::int32_t TextToInt(std::wstring_view text) {
    return Convert(text);
}
std::int32_t TextToInt(std::string_view text) {
    return Convert(text);
}
