#include "tests/support/CutShortWrite.h"

namespace fake {

DWORD halfWritten = 0;

BOOL WINAPI WriteHalfThenFail(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                              LPOVERLAPPED overlapped) {
    WriteFile(file, bytes, size / 2, &halfWritten, overlapped);
    *written = halfWritten;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI WriteHalfAndReportIt(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                                 LPOVERLAPPED overlapped) {
    WriteFile(file, bytes, size / 2, &halfWritten, overlapped);
    *written = halfWritten;
    return TRUE;
}

} // namespace fake
