#include "tests/support/CutShortWrite.h"

namespace fake {

DWORD halfWritten = 0;
int diskFullWrites = 0;

BOOL WINAPI WriteHalfThenFail(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                              LPOVERLAPPED overlapped) {
    *written = 0;
    WriteFile(file, bytes, size / 2, written, overlapped);
    halfWritten += *written;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI WriteHalfAndReportIt(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                                 LPOVERLAPPED overlapped) {
    *written = 0;
    WriteFile(file, bytes, size / 2, written, overlapped);
    halfWritten += *written;
    return TRUE;
}

BOOL WINAPI WriteAfterDiskFull(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                               LPOVERLAPPED overlapped) {
    if (diskFullWrites > 0) {
        --diskFullWrites;
        *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return WriteFile(file, bytes, size, written, overlapped);
}

} // namespace fake
