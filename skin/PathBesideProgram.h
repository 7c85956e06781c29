// The files the program keeps beside itself: their place, and the write their bytes go through.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The program's directory followed by "\" and a file name.
std::wstring PathBesideProgram(std::wstring_view fileName);

// The one write of a file's bytes, as WriteFile takes it: a seam, so tests can cut it short as a
// full disk would.
using FileWriter = BOOL(WINAPI*)(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                                 LPOVERLAPPED overlapped);
