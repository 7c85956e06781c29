#include "skin/EmbeddedSkin.h"

#include "skin/EmbeddedSkinData.h"
#include "skin/PathBesideProgram.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr wchar_t kLibraryName[] = L"SkinH_EL.dll";

class FileHandle { // closes a file handle
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    void Close() {
        if (valid())
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

using AttachRes = int(WINAPI*)(const unsigned char*, int, const char*, int, int, int);

} // namespace

SkinKitCall CallSkinKit = CallLoadedSkinKit;
FileWriter WriteSkinLibrary = WriteFile;

void CallLoadedSkinKit(const std::wstring& libraryPath, const unsigned char* skin, int size,
                       const char* text, int a4, int a5, int a6) {
    // Looked up once per run; the library is never unloaded, since the skinned windows run its
    // code from then on.
    static bool looked = false;
    static AttachRes attach = nullptr;
    if (!looked) {
        looked = true;
        // A full path with the altered search order: the kit's own imports resolve beside it
        // and the library itself is never taken from the search path.
        if (const HMODULE kit =
                LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
            attach = reinterpret_cast<AttachRes>(
                reinterpret_cast<void*>(GetProcAddress(kit, "SkinH_AttachRes")));
    }
    if (attach)
        attach(skin, size, text, a4, a5, a6);
}

void DeploySkinLibrary(const std::wstring& libraryPath) {
    if (GetFileAttributesW(libraryPath.c_str()) != INVALID_FILE_ATTRIBUTES)
        return; // whatever is there stays as it is, even an empty or foreign file
    const auto bytes = EmbeddedSkinLibrary();
    {
        // CREATE_NEW: a file that appeared meanwhile is not replaced either.
        FileHandle file(CreateFileW(libraryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid()) {
            DWORD written = 0;
            const bool whole =
                WriteSkinLibrary(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                 &written, nullptr) &&
                written == bytes.size();
            file.Close();
            // A cut-off library would count as present at every later start and never load;
            // removing it lets the next start write it again.
            if (!whole)
                DeleteFileW(libraryPath.c_str());
        }
    }
    SetFileAttributesW(libraryPath.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

void DeploySkinLibrary() {
    DeploySkinLibrary(PathBesideProgram(kLibraryName));
}

void AttachEmbeddedSkin(int n, const std::wstring& libraryPath) {
    DeploySkinLibrary(libraryPath);
    // The kit gets a copy of its own, which lives just for the call.
    const auto skin = EmbeddedSkins(n);
    std::unique_ptr<unsigned char[]> buffer;
    if (!skin.empty()) {
        buffer.reset(new (std::nothrow) unsigned char[skin.size()]);
        if (buffer)
            std::memcpy(buffer.get(), skin.data(), skin.size());
    }
    const int size = buffer ? static_cast<int>(skin.size()) : 0;
    static const char kEmptyText[] = "";
    CallSkinKit(libraryPath, buffer.get(), size, kEmptyText, 0, 0, 0);
}

void AttachEmbeddedSkin(int n) {
    AttachEmbeddedSkin(n, PathBesideProgram(kLibraryName));
}
