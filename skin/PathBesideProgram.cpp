/*
 * Grows a buffer until the program's whole path fits, then swaps the file name.
 */
#include "skin/PathBesideProgram.h"

#include <windows.h>

std::wstring PathBesideProgram(std::wstring_view fileName) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return std::wstring(fileName);
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);  // long paths: the name was cut
    }
    // Without a separator, npos + 1 wraps to 0, leaving just the given name.
    path.resize(path.find_last_of(L"\\/") + 1);
    path.append(fileName);
    return path;
}
