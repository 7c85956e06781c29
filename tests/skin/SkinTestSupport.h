// Helpers of the skin tests: a folder of their own, file bytes and attributes, and the exports
// of a PE image read straight from its bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

// A fresh folder under the temp directory, removed with its files (hidden ones too).
class TempFolder {
  public:
    // CreateDirectoryW fails when the name is taken, so the loop tries the next number until a
    // creation succeeds. The folder is therefore new and empty, even when two objects start from
    // the same tick count.
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        for (unsigned i = GetTickCount();; ++i) {
            path_ = std::wstring(base) + L"vantrel-skin-" + std::to_wstring(GetCurrentProcessId()) +
                    L"-" + std::to_wstring(i);
            if (CreateDirectoryW(path_.c_str(), nullptr))
                break;
        }
    }
    // The destructor deletes the folder, so a copy would remove it while the other object still
    // used it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        WIN32_FIND_DATAW found;
        // The search does not descend into subfolders. Tests must put plain files directly in the
        // folder, because RemoveDirectoryW removes only an empty one.
        const HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring file = path_ + L"\\" + found.cFileName;
                // DeleteFileW refuses a read-only file, so the attributes are reset first.
                SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(file.c_str());
            } while (FindNextFileW(find, &found));
            // An open search handle keeps the directory in use, so it is closed before
            // RemoveDirectoryW.
            FindClose(find);
        }
        RemoveDirectoryW(path_.c_str());
    }
    // Only joins the path; the file need not exist.
    std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

// True for a directory as well.
inline bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened gives an empty vector, just as an empty file does; FileExists can
// help tell them apart.
inline std::vector<unsigned char> ReadBytes(const std::wstring& path) {
    std::vector<unsigned char> bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    // Trims to what was actually read; a failed read leaves the count at 0 and the result empty.
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

// Replaces the content of an existing file. CREATE_ALWAYS with normal attributes fails on a hidden
// or system file, so this returns false there.
inline bool WriteBytes(const std::wstring& path, std::span<const unsigned char> bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // An empty span skips WriteFile and still succeeds, leaving a file of zero length.
    const bool ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                               &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// What the headers of a PE image say, read from its bytes without loading it.
struct PeFacts {
    bool valid = false; // "MZ", a "PE\0\0" header and a 32-bit optional header
    uint16_t machine = 0;
    bool isDll = false;
    // Names only: a function exported by ordinal alone does not appear.
    std::vector<std::string> exports;
};

inline PeFacts ReadPe(std::span<const unsigned char> image) {
    PeFacts facts;
    auto fits = [&](size_t offset, size_t size) { return offset + size <= image.size(); };
    auto at = [&](size_t offset) { return image.data() + offset; };
    if (!fits(0, sizeof(IMAGE_DOS_HEADER)) || image[0] != 'M' || image[1] != 'Z')
        return facts;
    IMAGE_DOS_HEADER dos;
    // Headers are copied out because their offsets in the byte buffer may not be aligned for the
    // structs.
    std::memcpy(&dos, at(0), sizeof dos);
    const size_t ntAt = static_cast<size_t>(dos.e_lfanew);
    if (!fits(ntAt, sizeof(IMAGE_NT_HEADERS32)))
        return facts;
    IMAGE_NT_HEADERS32 nt;
    std::memcpy(&nt, at(ntAt), sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return facts;
    // Set before the exports are walked, so an image with a missing or cut-off export table is
    // still valid, with the names found so far.
    facts.valid = true;
    facts.machine = nt.FileHeader.Machine;
    facts.isDll = (nt.FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;

    // The section table follows the optional header, whose size comes from the file header. With
    // ntAt 0x80 and a size of 0xE0 it starts at 0x80 + 0x18 + 0xE0 = 0x178.
    const size_t sectionsAt =
        ntAt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    // Turns an address in the loaded image into an offset in the file. For a section at 0x2000
    // with raw data at 0x600, 0x2010 becomes 0x610. Addresses past the raw data have no bytes in
    // the file and give false.
    auto fileOffset = [&](uint32_t rva, size_t& out) {
        for (unsigned i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            const size_t s = sectionsAt + i * sizeof(IMAGE_SECTION_HEADER);
            if (!fits(s, sizeof(IMAGE_SECTION_HEADER)))
                return false;
            IMAGE_SECTION_HEADER section;
            std::memcpy(&section, at(s), sizeof section);
            if (rva >= section.VirtualAddress &&
                rva < section.VirtualAddress + section.SizeOfRawData) {
                out = rva - section.VirtualAddress + section.PointerToRawData;
                return true;
            }
        }
        return false;
    };
    const auto& dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    size_t exportAt = 0;
    if (dir.VirtualAddress == 0 || !fileOffset(dir.VirtualAddress, exportAt) ||
        !fits(exportAt, sizeof(IMAGE_EXPORT_DIRECTORY)))
        return facts;
    IMAGE_EXPORT_DIRECTORY exports;
    std::memcpy(&exports, at(exportAt), sizeof exports);
    size_t namesAt = 0;
    if (!fileOffset(exports.AddressOfNames, namesAt))
        return facts;
    // Each entry is a 4-byte address of a name, which needs its own translation.
    for (DWORD i = 0; i < exports.NumberOfNames && fits(namesAt + 4 * i, 4); ++i) {
        uint32_t nameRva;
        std::memcpy(&nameRva, at(namesAt + 4 * i), 4);
        size_t nameAt = 0;
        if (!fileOffset(nameRva, nameAt))
            continue;
        std::string name;
        while (fits(nameAt, 1) && image[nameAt] != 0)
            name += static_cast<char>(image[nameAt++]);
        facts.exports.push_back(name);
    }
    return facts;
}
