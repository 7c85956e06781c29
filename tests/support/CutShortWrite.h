// Writes that stop halfway, as a full disk or a file-size limit stops them, for the file-write
// seams of the program.
#pragma once

#include <windows.h>

namespace fake {

// Both write the first half of the bytes. One then fails with ERROR_DISK_FULL; the other
// reports success with the short count, as Wine does at a file-size limit.
BOOL WINAPI WriteHalfThenFail(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                              LPOVERLAPPED overlapped);
BOOL WINAPI WriteHalfAndReportIt(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                                 LPOVERLAPPED overlapped);

// Bytes the last of those writes put in the file: 0 shows that none ran.
extern DWORD halfWritten;

} // namespace fake
