// The platform's text-to-integer conversion: leading blanks and a sign, then digits up to the
// first non-digit; the empty text gives 0; values beyond 32 bits saturate.
#pragma once

#include <cstdint>
#include <string_view>

std::int32_t TextToInt(std::wstring_view text);
std::int32_t TextToInt(std::string_view text);
