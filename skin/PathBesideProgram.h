// The program's directory followed by "\" and a file name.
#pragma once

#include <string>
#include <string_view>

std::wstring PathBesideProgram(std::wstring_view fileName);
