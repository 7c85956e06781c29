/*
 * Finds a process by image name in a snapshot of the system's list and ends a process by its id.
 * EndOwnProcess joins the two: the id found goes to the ending call only after it has been
 * compared with the caller's own. A failed search travels as -1, so that value is tested before
 * the id is used.
 */
#include "app/ProcessEnd.h"

#include "macro/KernelHandle.h"

#include <windows.h>

#include <tlhelp32.h>

// UNICODE maps these names to the wide walk; the image names here are ANSI text.
#undef PROCESSENTRY32
#undef Process32First
#undef Process32Next

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const char* a, const char* b, int caseSensitive) {
    for (;; ++a, ++b) {
        const char x = caseSensitive ? *a : LowerAscii(*a);
        const char y = caseSensitive ? *b : LowerAscii(*b);
        if (x != y)
            return false;
        // Both characters are equal here, so one zero means both names ended together; "ab"
        // against "abc" has already failed on '\0' and 'c'.
        if (x == '\0')
            return true;
    }
}

}  // namespace

std::int32_t FindProcessByImageName(const char* imageName, int caseSensitive) {
    // Flags 15 take heaps, threads and modules too; only the process list is walked.
    KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0));
    if (!snapshot || !imageName)
        return -1;
    PROCESSENTRY32 entry{};
    // Process32First fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        // SameName has no length limit, so a zero must stand inside the array.
        entry.szExeFile[MAX_PATH - 1] = '\0';
        if (SameName(entry.szExeFile, imageName, caseSensitive))
            return static_cast<std::int32_t>(entry.th32ProcessID);
    }
    return -1;
}

int TerminateProcessById(std::int32_t processId) {
    KernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(processId)));
    if (!process)
        return 0;
    return TerminateProcess(process.get(), 0) == 1 ? 1 : 0;
}

void EndOwnProcess() {
    const std::int32_t found = FindProcessByImageName(kImageName);
    if (found != -1 && static_cast<DWORD>(found) == GetCurrentProcessId())
        TerminateProcessById(found);
}
