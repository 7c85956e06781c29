// Writing key.ini whole: the swap through a temporary file, and where it falls back to the plain
// write in place.
#include "app/FileSwap.h"
#include "tests/support/CutShortWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// 148 bytes, as the form's defaults give.
const std::string kDefaultFile = [] {
    std::string line = "0";
    for (int i = 1; i < 21; ++i)
        line += "|0";
    return line + "\r\n" + line + "\r\n" + line + "\r\n" + line.substr(0, 19);
}();

// Removes a folder and everything in it; long paths too.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring p = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(p);
            } else {
                SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(p.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

// A folder of its own beside the test, removed afterwards.
class FileSwap : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ =
            std::wstring(temp) + L"vantrel-settings-" + std::to_wstring(GetCurrentProcessId());
        // Wine gives process ids again soon: what a run that crashed left goes first.
        RemoveTree(LongPathForm(folder_));
        CreateDirectoryW(folder_.c_str(), nullptr);
        path_ = folder_ + L"\\key.ini";
    }
    void TearDown() override { RemoveTree(LongPathForm(folder_)); }
    std::vector<std::wstring> FilesIn(const std::wstring& folder) const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((LongPathForm(folder) + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return names;
    }
    std::vector<std::wstring> FilesInFolder() const { return FilesIn(folder_); }
    std::string Read() const { return ReadWholeFile(path_).value_or("<missing>"); }

    std::wstring folder_;
    std::wstring path_;
};

TEST_F(FileSwap, CreatesAndReplacesTheWholeFile) {
    EXPECT_EQ(ReplaceFileContent(path_, kDefaultFile), 1);
    EXPECT_EQ(Read(), kDefaultFile);
    EXPECT_EQ(ReplaceFileContent(path_, "1|2"), 1);
    EXPECT_EQ(Read(), "1|2");
    EXPECT_EQ(FilesInFolder(), std::vector<std::wstring>{L"key.ini"});
}

TEST_F(FileSwap, ReadOnlyFileKeepsItsBytes) {
    ASSERT_EQ(ReplaceFileContent(path_, "old"), 1);
    ASSERT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ReplaceFileContent(path_, kDefaultFile), 0);
    EXPECT_EQ(Read(), "old");
    EXPECT_EQ(FilesInFolder(), std::vector<std::wstring>{L"key.ini"});
}

TEST_F(FileSwap, LockedFileKeepsItsBytes) {
    ASSERT_EQ(ReplaceFileContent(path_, "old"), 1);
    HANDLE lock = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReplaceFileContent(path_, kDefaultFile), 0);
    CloseHandle(lock);
    EXPECT_EQ(Read(), "old");
    EXPECT_EQ(FilesInFolder(), std::vector<std::wstring>{L"key.ini"});
}

TEST_F(FileSwap, MissingFolderWritesNothing) {
    EXPECT_EQ(ReplaceFileContent(folder_ + L"\\absent\\key.ini", "x"), 0);
    EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(FileSwap, ReadsAnEmptyFileAsNoBytes) {
    ASSERT_EQ(ReplaceFileContent(path_, ""), 1);
    EXPECT_EQ(ReadWholeFile(path_), std::optional<std::string>(""));
    EXPECT_FALSE(ReadWholeFile(folder_ + L"\\none.ini").has_value());
}

TEST_F(FileSwap, SaveCutShortLeavesTheOldBytes) {
    for (const FileWriter cutShort : {fake::WriteHalfAndReportIt, fake::WriteHalfThenFail}) {
        SCOPED_TRACE(cutShort == fake::WriteHalfAndReportIt ? "short write reported as done"
                                                            : "short write reported as failed");
        ASSERT_EQ(ReplaceFileContent(path_, kDefaultFile), 1);
        fake::halfWritten = 0;
        EXPECT_EQ(ReplaceFileContent(path_, std::string(400, '7'), cutShort), 0);
        ASSERT_GT(fake::halfWritten, 0u) << "the cut-short write never ran";
        EXPECT_EQ(Read(), kDefaultFile);
        EXPECT_EQ(FilesInFolder(), std::vector<std::wstring>{L"key.ini"});
    }
}

TEST_F(FileSwap, NewFileKeepsTheOldOnesAttributes) {
    constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_EQ(ReplaceFileContent(path_, "old"), 1);
    ASSERT_TRUE(SetFileAttributesW(path_.c_str(), kHiddenSystem));
    ASSERT_EQ(GetFileAttributesW(path_.c_str()) & kHiddenSystem, kHiddenSystem);
    EXPECT_EQ(ReplaceFileContent(path_, kDefaultFile), 1);
    EXPECT_EQ(Read(), kDefaultFile);
    EXPECT_EQ(GetFileAttributesW(path_.c_str()) & kHiddenSystem, kHiddenSystem);
    EXPECT_EQ(FilesInFolder(), std::vector<std::wstring>{L"key.ini"});
    // A new file gets none of them.
    ASSERT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(DeleteFileW(path_.c_str()));
    EXPECT_EQ(ReplaceFileContent(path_, "new"), 1);
    EXPECT_EQ(GetFileAttributesW(path_.c_str()) & kHiddenSystem, 0u);
}

TEST_F(FileSwap, EveryNameOfAHardLinkedFileGetsTheNewBytes) {
    const std::wstring other = folder_ + L"\\other.ini";
    ASSERT_EQ(ReplaceFileContent(path_, "old"), 1);
    ASSERT_TRUE(CreateHardLinkW(other.c_str(), path_.c_str(), nullptr));
    EXPECT_EQ(ReplaceFileContent(path_, kDefaultFile), 1);
    EXPECT_EQ(Read(), kDefaultFile);
    EXPECT_EQ(ReadWholeFile(other).value_or("<missing>"), kDefaultFile);
    EXPECT_EQ(FilesInFolder(), (std::vector<std::wstring>{L"key.ini", L"other.ini"}));
}

TEST_F(FileSwap, AFolderNamedLikeTheFileIsLeftAlone) {
    ASSERT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
    const std::wstring inside = path_ + L"\\notes.txt";
    ASSERT_EQ(ReplaceFileContent(inside, "mine"), 1);
    EXPECT_EQ(ReplaceFileContent(path_, kDefaultFile), 0);
    EXPECT_EQ(GetFileAttributesW(path_.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              DWORD{FILE_ATTRIBUTE_DIRECTORY});
    EXPECT_EQ(ReadWholeFile(inside).value_or("<missing>"), "mine");
    EXPECT_EQ(FilesInFolder(), std::vector<std::wstring>{L"key.ini"});
    EXPECT_EQ(FilesIn(path_), std::vector<std::wstring>{L"notes.txt"});
}

TEST_F(FileSwap, FileHeldOpenGetsWhatAPlainWriteGets) {
    // A viewer or a sync tool holds key.ini open for reading; the plain write is tried on a file
    // held the same way, and the save must do as well.
    struct Case {
        const char* what;
        DWORD share;
        bool plainGetsIn;
    };
    const Case cases[] = {
        {"read", FILE_SHARE_READ, false},
        {"read and write", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"read, write and delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    };
    const std::wstring scratch = folder_ + L"\\scratch.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ReplaceFileContent(path_, "old"), 1);
        ASSERT_EQ(ReplaceFileContent(scratch, "old"), 1);
        HANDLE holder =
            CreateFileW(path_.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        HANDLE scratchHolder =
            CreateFileW(scratch.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        ASSERT_NE(scratchHolder, INVALID_HANDLE_VALUE);
        HANDLE plain = CreateFileW(scratch.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool plainGotIn = plain != INVALID_HANDLE_VALUE;
        if (plainGotIn)
            CloseHandle(plain);
        ASSERT_EQ(plainGotIn, c.plainGetsIn);

        EXPECT_EQ(ReplaceFileContent(path_, kDefaultFile), plainGotIn ? 1 : 0);
        CloseHandle(holder);
        CloseHandle(scratchHolder);
        EXPECT_EQ(Read(), plainGotIn ? kDefaultFile : "old");
        EXPECT_EQ(FilesInFolder(), (std::vector<std::wstring>{L"key.ini", L"scratch.ini"}));
    }
}

TEST_F(FileSwap, FullDiskSavesTheEditWhenItFitsTheOldFile) {
    // The temporary file gets no room; truncating the old file frees its room, as a plain write
    // does, but longer bytes would not fit there either, and the old file is kept whole.
    struct Case {
        const char* what;
        std::string bytes;
        int saved;
    };
    const std::string sameSize(kDefaultFile.size(), '5');
    const Case cases[] = {
        {"same size", sameSize, 1}, {"shorter", "1|2", 1}, {"longer", kDefaultFile + "|9", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ReplaceFileContent(path_, kDefaultFile), 1);
        fake::diskFullWrites = 1;
        EXPECT_EQ(ReplaceFileContent(path_, c.bytes, fake::WriteAfterDiskFull), c.saved);
        EXPECT_EQ(fake::diskFullWrites, 0) << "the full disk was never met";
        EXPECT_EQ(Read(), c.saved ? c.bytes : kDefaultFile);
        EXPECT_EQ(FilesInFolder(), std::vector<std::wstring>{L"key.ini"});
    }
}

TEST_F(FileSwap, ANewFileCutShortIsRemoved) {
    fake::halfWritten = 0;
    EXPECT_EQ(ReplaceFileContent(path_, kDefaultFile, fake::WriteHalfThenFail), 0);
    ASSERT_GT(fake::halfWritten, 0u) << "the cut-short write never ran";
    EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(FileSwap, LongPathsSaveAndLoad) {
    // Lengths of key.ini's folder around MAX_PATH - 14, the most GetTempFileNameW takes, and
    // MAX_PATH itself; the names handed in are the plain ones the program forms.
    for (const std::size_t length : {236u, 245u, 246u, 247u, 258u, 259u, 260u, 265u, 300u, 520u}) {
        SCOPED_TRACE(length);
        std::wstring folder = folder_ + L"\\" + std::to_wstring(length);
        ASSERT_LT(folder.size() + 2, length);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        while (folder.size() < length) {
            folder +=
                L"\\" + std::wstring(std::min<std::size_t>(length - folder.size() - 1, 120), L'd');
            ASSERT_TRUE(CreateDirectoryW(LongPathForm(folder).c_str(), nullptr));
        }
        ASSERT_EQ(folder.size(), length);
        const std::wstring path = folder + L"\\key.ini";
        EXPECT_EQ(ReplaceFileContent(path, "old"), 1);
        EXPECT_EQ(ReplaceFileContent(path, kDefaultFile), 1);
        EXPECT_EQ(ReadWholeFile(path).value_or("<missing>"), kDefaultFile);
        EXPECT_EQ(FilesIn(folder), std::vector<std::wstring>{L"key.ini"});
    }
}

TEST(LongPathForm, GivesTheWholeCleanPath) {
    struct Case {
        const wchar_t* path;
        const wchar_t* form;
    };
    const Case cases[] = {
        {L"C:\\a\\b\\key.ini", L"\\\\?\\C:\\a\\b\\key.ini"},
        {L"C:\\a\\.\\x\\..\\b\\key.ini", L"\\\\?\\C:\\a\\b\\key.ini"},
        {L"C:/a/b/key.ini", L"\\\\?\\C:\\a\\b\\key.ini"},
        {L"\\\\server\\share\\key.ini", L"\\\\?\\UNC\\server\\share\\key.ini"},
        {L"\\\\?\\C:\\a\\key.ini", L"\\\\?\\C:\\a\\key.ini"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongPathForm(c.path), c.form) << std::wstring(c.path).size();
}
