#include "app/FileSwap.h"

#include "macro/KernelHandle.h"

#include <aclapi.h>
#include <windows.h>

#include <climits>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a swapped-in file carries over from the one it replaces; read-only never gets that far.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

enum class Written { Whole, NoSpace, Failed };

Written FailureOf(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? Written::NoSpace
                                                                       : Written::Failed;
}

Written WriteWhole(HANDLE file, std::string_view bytes, FileWriter write) {
    // A full disk or a file-size limit can end a write short and still report success, as Wine
    // does; the next write then says why.
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!write(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return FailureOf(GetLastError());
        if (written == 0 || written > bytes.size())
            return Written::Failed;
        bytes.remove_prefix(written);
    }
    // The file ends where the bytes end, also when it was opened over older, longer ones.
    if (!SetEndOfFile(file) || !FlushFileBuffers(file))
        return FailureOf(GetLastError());
    return Written::Whole;
}

// The plain write: every name and link of the file, its attributes and its security stay, but no
// old copy survives a failure. TRUNCATE_EXISTING keeps the attributes, where CREATE_ALWAYS is
// refused on a hidden or system file, and frees the old bytes' room before the new go in.
// Reading stays shared, so a viewer that holds the file open and shares writing lets it in.
int WriteInPlace(const std::wstring& path, std::string_view bytes, FileWriter write,
                 DWORD disposition = TRUNCATE_EXISTING) {
    KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    bool ok = file && WriteWhole(file.get(), bytes, write) == Written::Whole;
    ok = file.Close() && ok;
    return ok ? 1 : 0;
}

// No file yet: it is made with CREATE_NEW and removed again if its bytes do not all go in. A name
// that is taken without a file behind it is a dangling link (Wine shows the program none): a
// write through it makes the file it names, as a plain write does.
int WriteNewFile(const std::wstring& path, std::string_view bytes, FileWriter write) {
    KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return GetLastError() == ERROR_FILE_EXISTS ? WriteInPlace(path, bytes, write, OPEN_ALWAYS)
                                                   : 0;
    bool ok = WriteWhole(file.get(), bytes, write) == Written::Whole;
    if (!ok) {
        // By the handle: the path may be a link, and the file is what has to go.
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(file.get(), FileDispositionInfo, &gone, sizeof gone);
    }
    ok = file.Close() && ok;
    return ok ? 1 : 0;
}

// The file behind an open handle as a drive or UNC path in the \\?\ form, which every call
// below takes at any length. Nothing when the system cannot name it so: Wine gives no name for
// a path past MAX_PATH, and \\?\unix\... for a file outside every drive.
std::optional<std::wstring> RealPath(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    for (int tries = 0; tries < 3; ++tries) {
        const DWORD n =
            GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return std::nullopt;
        if (n < path.size()) {
            path.resize(n);
            const bool drive =
                path.size() > 7 && path.starts_with(L"\\\\?\\") && path[5] == L':' &&
                path[6] == L'\\' &&
                ((path[4] >= L'A' && path[4] <= L'Z') || (path[4] >= L'a' && path[4] <= L'z'));
            if (drive || path.starts_with(L"\\\\?\\UNC\\"))
                return path;
            return std::nullopt;
        }
        path.resize(n); // too small: n is the size it needs
    }
    return std::nullopt;
}

// On Windows a file swapped in takes its security from the folder. A file with security of its
// own, a DACL that does not inherit or one with entries of its own beside the inherited ones,
// gets it carried over; false when that cannot be done, and the save then writes in place, which
// keeps it. A DACL of explicit entries only, inheriting, is what a file system without
// inheritance reports (Wine makes one from the Unix mode), alike for the new file and the old.
bool CarrySecurity(HANDLE from, HANDLE to) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &sd) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    bool inherited = false;
    bool own = false;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(dacl, i, &ace))
            (static_cast<const ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE ? inherited : own) =
                true;
    }
    const bool isProtected = (control & SE_DACL_PROTECTED) != 0;
    bool ok = true;
    if (dacl && (isProtected || (inherited && own)))
        ok = SetSecurityInfo(to, SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION |
                                 (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                              : UNPROTECTED_DACL_SECURITY_INFORMATION),
                             nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(sd);
    return ok;
}

// Makes a temporary file beside `real`, under a name that holds the process id so another copy
// of the program closing at the same moment never takes it.
KernelHandle MakeTemporaryFile(const std::wstring& real, std::wstring& name) {
    const std::wstring stem = real + L"." + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (int n = 0; n < 100; ++n) {
        name = stem + std::to_wstring(n) + L".tmp";
        KernelHandle file(CreateFileW(name.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file || GetLastError() != ERROR_FILE_EXISTS)
            return file; // one a killed save left behind is passed over
    }
    return KernelHandle(nullptr);
}

} // namespace

std::wstring LongPathForm(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\"))
        return path;
    // The \\?\ form is taken as it stands: it has to be whole, with no "." or "/" left in it.
    const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return path;
    std::wstring full(need, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    if (n == 0 || n >= need)
        return path;
    full.resize(n);
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
        return L"\\\\?\\" + full;
    return full;
}

int ReplaceFileContent(const std::wstring& path, std::string_view bytes, FileWriter write) {
    if (bytes.size() > MAXDWORD)
        return 0;
    const std::wstring given = LongPathForm(path);
    // A read-only key.ini is the player's wish to keep it: leave it alone.
    const DWORD attributes = GetFileAttributesW(given.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return 0;
    // Backup semantics open a folder as well, so that it can be told from a file.
    KernelHandle old(CreateFileW(given.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!old) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return WriteNewFile(given, bytes, write);
        // A file whose security we may not read can still take a plain write.
        return error == ERROR_ACCESS_DENIED ? WriteInPlace(given, bytes, write) : 0;
    }

    BY_HANDLE_FILE_INFORMATION info{};
    // A folder, or a link to one, would be moved away by a swap; a plain write fails on it.
    if (!GetFileInformationByHandle(old.get(), &info) || GetFileType(old.get()) != FILE_TYPE_DISK ||
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)))
        return 0;
    const ULONGLONG oldSize =
        (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const auto inPlace = [&] {
        old.Close();
        return WriteInPlace(given, bytes, write);
    };
    // Only a write in place reaches every name of a file with hard links, as a plain write does.
    if (info.nNumberOfLinks > 1)
        return inPlace();
    // A name that cannot be resolved may be a link: Wine shows a link as the file it points to.
    // A swap by that name would put a file in the link's place and lose the one behind it.
    const std::optional<std::wstring> real = RealPath(old.get());
    if (!real)
        return inPlace();

    // The temporary file lies beside the file itself, so the rename never crosses file systems.
    std::wstring tempName;
    KernelHandle temp = MakeTemporaryFile(*real, tempName);
    const DWORD tempError = GetLastError();
    // With no room for the new bytes a plain write still gets them in when they fit the old file.
    const bool fits = bytes.size() <= oldSize;
    if (!temp) {
        // No new file here: a folder that takes none (Wine's refusal shows as access denied), or
        // a disk with no room for one.
        return FailureOf(tempError) == Written::Failed || fits ? inPlace() : 0;
    }
    const Written written = WriteWhole(temp.get(), bytes, write);
    const bool secured = written == Written::Whole && CarrySecurity(old.get(), temp.get());
    const bool closed = temp.Close();
    const DWORD kept = info.dwFileAttributes & kKeptAttributes;
    const bool ready = secured && closed && (!kept || SetFileAttributesW(tempName.c_str(), kept));
    // Our own handle would keep the rename from taking the old file.
    old.Close();
    if (ready && MoveFileExW(tempName.c_str(), real->c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 1;
    DeleteFileW(tempName.c_str());
    // A rename refused (another program holds the file open without sharing its deletion), or the
    // old file's security or attributes not carried over: the plain write keeps them. No room for
    // the temporary file's bytes: the plain write, when they fit the old file.
    const bool plainDoesBetter =
        (written == Written::Whole && closed) || (written == Written::NoSpace && fits);
    return plainDoesBetter ? inPlace() : 0;
}

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
    KernelHandle file(CreateFileW(LongPathForm(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > INT_MAX)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        read = 0;
    bytes.resize(read);
    return bytes;
}
