// Ending the program's own process by its image name at close.
#pragma once

#include <cstdint>

inline constexpr char kImageName[] = "VantrelVer1.0.exe";

// th32ProcessID of the first process in the system's list whose image name matches, or -1.
// caseSensitive 0 compares both names with A to Z lower-cased.
std::int32_t FindProcessByImageName(const char* imageName, int caseSensitive = 0);
// Ends the process with exit code 0; 1 when TerminateProcess succeeded, else 0.
int TerminateProcessById(std::int32_t processId);
// Ends the first process of kImageName only when it is this one; a second copy listed first
// is left alone and this copy closes through its message loop.
void EndOwnProcess();
