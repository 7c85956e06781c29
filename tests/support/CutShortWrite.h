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

// Fails with ERROR_DISK_FULL, writing nothing, while diskFullWrites is above 0 (each call counts
// it down); then writes as WriteFile does. A full disk that a write in place gets room on.
BOOL WINAPI WriteAfterDiskFull(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                               LPOVERLAPPED overlapped);
extern int diskFullWrites;

// Bytes those writes have put in files since it was last set to 0: 0 shows that none ran.
extern DWORD halfWritten;

} // namespace fake
