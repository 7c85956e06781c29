// Writing the kit's library beside the program and handing a skin to the kit, with the kit call
// replaced by a recorder.
#include "skin/EmbeddedSkin.h"
#include "skin/EmbeddedSkinData.h"
#include "skin/PathBesideProgram.h"
#include "skinkit/SkinFormat.h"
#include "tests/skin/SkinTestSupport.h"
#include "tests/support/CutShortWrite.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// One recorded call. The numbers start at -1 and the flags at false, so a field the recorder
// failed to fill does not pass for the zeros the tests expect.
struct KitCall {
    std::wstring libraryPath;
    bool libraryPresent = false; // whether the library existed when the kit was called
    bool skinWasNull = false;
    // Kept only to compare addresses. The bytes are copied into skin during the call, because the
    // caller's buffer need not outlive it.
    const unsigned char* skinPointer = nullptr;
    std::vector<unsigned char> skin;
    int size = -1;
    bool textWasNull = false;
    std::string text;
    int a4 = -1, a5 = -1, a6 = -1;
};

std::vector<KitCall> g_calls;

// Has the signature of CallLoadedSkinKit, so it can stand in CallSkinKit. It looks for the library
// during the call, which is what lets a test prove that writing came before attaching.
void RecordKitCall(const std::wstring& libraryPath, const unsigned char* skin, int size,
                   const char* text, int a4, int a5, int a6) {
    KitCall call;
    call.libraryPath = libraryPath;
    call.libraryPresent = FileExists(libraryPath);
    call.skinWasNull = skin == nullptr;
    call.skinPointer = skin;
    // A null pointer or a size of zero or less leaves the copy empty; a negative size would make
    // an invalid range.
    if (skin && size > 0)
        call.skin.assign(skin, skin + size);
    call.size = size;
    // Null is recorded apart from the text, since both null and "" would otherwise end up as an
    // empty string.
    call.textWasNull = text == nullptr;
    if (text)
        call.text = text;
    call.a4 = a4;
    call.a5 = a5;
    call.a6 = a6;
    g_calls.push_back(call);
}

std::vector<unsigned char> Bytes(std::span<const unsigned char> s) {
    return {s.begin(), s.end()};
}

class EmbeddedSkinTest : public testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        CallSkinKit = RecordKitCall;
    }
    void TearDown() override {
        CallSkinKit = CallLoadedSkinKit;
        WriteSkinLibrary = WriteFile;
    }

    TempFolder folder;
    // Must stay below folder: members are initialised in order of declaration, and this path is
    // built from it.
    std::wstring library = folder.File(L"SkinH_EL.dll");
};

TEST_F(EmbeddedSkinTest, FirstStartWritesHiddenLibraryThenAttachesSkin20) {
    AttachEmbeddedSkin(20, library);

    EXPECT_EQ(ReadBytes(library), Bytes(EmbeddedSkinLibrary()));
    const DWORD attributes = GetFileAttributesW(library.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without this check a missing file would pass
    // the hidden test below.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);

    ASSERT_EQ(g_calls.size(), 1u);
    const KitCall& call = g_calls[0];
    EXPECT_EQ(call.libraryPath, library);
    EXPECT_TRUE(call.libraryPresent) << "the library must be written before the kit is called";
    EXPECT_EQ(call.skin, Bytes(EmbeddedSkins(20)));
    EXPECT_EQ(call.size, static_cast<int>(EmbeddedSkins(20).size()));
    EXPECT_NE(call.skinPointer, EmbeddedSkins(20).data()) << "the kit gets a copy of its own";
    EXPECT_FALSE(call.textWasNull);
    EXPECT_EQ(call.text, "");
    EXPECT_EQ(call.a4, 0);
    EXPECT_EQ(call.a5, 0);
    EXPECT_EQ(call.a6, 0);
}

TEST(EmbeddedSkinLibrary, IsA32BitDllThatExportsAttachRes) {
    const auto image = EmbeddedSkinLibrary();
    // Stops the test before the two index reads if the image is shorter than two bytes.
    ASSERT_GE(image.size(), 2u);
    EXPECT_EQ(image[0], 'M');
    EXPECT_EQ(image[1], 'Z');
    const PeFacts pe = ReadPe(image);
    ASSERT_TRUE(pe.valid);
    EXPECT_EQ(pe.machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_TRUE(pe.isDll);
    // Compares the whole export list, so an extra export or a decorated name fails as well as a
    // missing one.
    EXPECT_EQ(pe.exports, std::vector<std::string>{"SkinH_AttachRes"});
}

// The contents are an empty file, a short text and a file of exactly the library's length with
// other bytes. Neither an odd size nor wrong bytes may cause a rewrite.
TEST_F(EmbeddedSkinTest, ExistingLibraryIsNeitherReadNorReplacedNorHidden) {
    const std::vector<unsigned char> contents[] = {
        {},
        {'n', 'o', 't', ' ', 'a', ' ', 'd', 'l', 'l'},
        std::vector<unsigned char>(EmbeddedSkinLibrary().size(), 0x5A),
    };
    for (const auto& content : contents) {
        SCOPED_TRACE(content.size());
        ASSERT_TRUE(WriteBytes(library, content));
        const DWORD before = GetFileAttributesW(library.c_str());
        ASSERT_FALSE(before & FILE_ATTRIBUTE_HIDDEN);

        // SetUp runs once per test and not once per round, so the count has to be cleared here for
        // the expected 1 to hold.
        g_calls.clear();
        AttachEmbeddedSkin(20, library);

        EXPECT_EQ(ReadBytes(library), content);
        EXPECT_EQ(GetFileAttributesW(library.c_str()), before);
        EXPECT_EQ(g_calls.size(), 1u) << "the kit is still called";
        DeleteFileW(library.c_str());
    }
}

TEST_F(EmbeddedSkinTest, WriteCutShortLeavesNoLibraryAndTheNextStartWritesItWhole) {
    for (const FileWriter cutShort : {fake::WriteHalfThenFail, fake::WriteHalfAndReportIt}) {
        SCOPED_TRACE(cutShort == fake::WriteHalfThenFail ? "error" : "short count");
        fake::halfWritten = 0;
        WriteSkinLibrary = cutShort;
        DeploySkinLibrary(library);
        ASSERT_GT(fake::halfWritten, 0u) << "the cut-short write never ran";
        EXPECT_FALSE(FileExists(library)) << "a partial library would stay for good";

        WriteSkinLibrary = WriteFile;
        DeploySkinLibrary(library);
        EXPECT_EQ(ReadBytes(library), Bytes(EmbeddedSkinLibrary()));
        EXPECT_TRUE(GetFileAttributesW(library.c_str()) & FILE_ATTRIBUTE_HIDDEN);
        SetFileAttributesW(library.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(library.c_str());
    }
}

TEST_F(EmbeddedSkinTest, ExistingReadOnlyLibraryKeepsItsAttributes) {
    ASSERT_TRUE(WriteBytes(library, std::vector<unsigned char>{1, 2, 3}));
    SetFileAttributesW(library.c_str(), FILE_ATTRIBUTE_READONLY);
    const DWORD before = GetFileAttributesW(library.c_str());
    ASSERT_TRUE(before & FILE_ATTRIBUTE_READONLY);
    // Calls the writing step alone, without the kit, since only the file matters here.
    DeploySkinLibrary(library);
    EXPECT_EQ(GetFileAttributesW(library.c_str()), before);
    EXPECT_EQ(ReadBytes(library), (std::vector<unsigned char>{1, 2, 3}));
}

TEST_F(EmbeddedSkinTest, NumbersOneToFiftyEightPassTheirSkin) {
    // Both ends of the range, their inner neighbours and the default skin. The library is written
    // in the first round and found already there in the later ones.
    for (const int n : {1, 2, 20, 57, 58}) {
        SCOPED_TRACE(n);
        g_calls.clear();
        AttachEmbeddedSkin(n, library);
        ASSERT_EQ(g_calls.size(), 1u);
        const auto skin = Bytes(EmbeddedSkins(n));
        ASSERT_GE(skin.size(), 4u);
        EXPECT_EQ(std::string(skin.begin(), skin.begin() + 4), ".SHE");
        EXPECT_EQ(g_calls[0].skin, skin);
        EXPECT_EQ(g_calls[0].size, static_cast<int>(skin.size()));
    }
}

TEST_F(EmbeddedSkinTest, OtherNumbersPassNullAndZeroButStillCallTheKit) {
    // 0 and 59 lie just outside the range. The two extremes catch index arithmetic that overflows,
    // as n - 1 would for INT_MIN.
    for (const int n : {0, 59, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(n);
        g_calls.clear();
        AttachEmbeddedSkin(n, library);
        EXPECT_TRUE(FileExists(library)) << "the library is written whatever the number";
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_TRUE(g_calls[0].skinWasNull);
        EXPECT_EQ(g_calls[0].size, 0);
        EXPECT_FALSE(g_calls[0].textWasNull);
        EXPECT_EQ(g_calls[0].text, "");
        // The OR of the three is zero only when each of them is zero.
        EXPECT_EQ(g_calls[0].a4 | g_calls[0].a5 | g_calls[0].a6, 0);
        // The library is removed after each round, so the FileExists check above proves a new
        // write for every number and not a leftover from the first.
        SetFileAttributesW(library.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(library.c_str());
    }
}

// EnumWindows callback. The LPARAM carries the address of the caller's bool, which is only ever
// set to true, so the caller must start it at false. Returning FALSE ends the enumeration at the
// first match.
BOOL CALLBACK FindVisibleWindowOfThisProcess(HWND hwnd, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(hwnd)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

TEST_F(EmbeddedSkinTest, FolderThatCannotBeWrittenShowsNothingAndStillCallsTheKit) {
    // The subfolder is never created, so the file cannot be created in it either.
    const std::wstring unwritable = folder.File(L"missing\\SkinH_EL.dll");
    AttachEmbeddedSkin(20, unwritable);

    EXPECT_FALSE(FileExists(unwritable));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].skin, Bytes(EmbeddedSkins(20)));
    bool shown = false;
    EnumWindows(FindVisibleWindowOfThisProcess, reinterpret_cast<LPARAM>(&shown));
    EXPECT_FALSE(shown) << "no message may be shown";
}

TEST_F(EmbeddedSkinTest, PublicRoutinesUseTheLibraryBesideTheProgram) {
    const std::wstring beside = PathBesideProgram(L"SkinH_EL.dll");
    // DeleteFileW fails on a read-only file, so the attributes are reset first. The file has to be
    // gone before the call, because an existing library would be kept and the write would go
    // untested.
    SetFileAttributesW(beside.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(beside.c_str());

    AttachEmbeddedSkin(20);

    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].libraryPath, beside);
    EXPECT_EQ(ReadBytes(beside), Bytes(EmbeddedSkinLibrary()));
    EXPECT_TRUE(GetFileAttributesW(beside.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    // Removes the copy again, as this one lies beside the test program and not in a temporary
    // folder.
    SetFileAttributesW(beside.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(beside.c_str());
}

TEST(LoadedSkinKit, MissingLibraryIsSkippedSilently) {
    TempFolder folder;
    // Never deployed: the load fails and the call returns without a word.
    CallLoadedSkinKit(folder.File(L"SkinH_EL.dll"), EmbeddedSkins(20).data(),
                      static_cast<int>(EmbeddedSkins(20).size()), "", 0, 0, 0);
    bool shown = false;
    EnumWindows(FindVisibleWindowOfThisProcess, reinterpret_cast<LPARAM>(&shown));
    EXPECT_FALSE(shown);
}

// --- The 58 skins themselves -----------------------------------------------------------------

skinformat::Skin ReadEmbedded(int n) {
    skinformat::Skin skin;
    const auto bytes = EmbeddedSkins(n);
    // EXPECT is used because ASSERT needs a function that returns void. After a failed read the
    // caller still gets a skin and carries on, with the failure recorded under its number.
    EXPECT_EQ(skinformat::ReadSkin(bytes.data(), static_cast<long long>(bytes.size()), skin),
              skinformat::Ok)
        << "skin " << n;
    return skin;
}

// Weighted brightness from 0 to 255. The weights add up to 1000, so white gives 255 * 1000 / 1000
// = 255, and the integer division rounds down.
int Luminance(skinformat::Rgb c) {
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

// Sets drop duplicates, so 58 entries after 58 insertions mean that no two skins share a name or a
// full list of colours. The look is three bytes per colour in table order, zero bytes included.
TEST(EmbeddedSkins, FiftyEightValidSkinsEachWithItsOwnNameAndLook) {
    std::set<std::string> names;
    std::set<std::string> looks;
    for (int n = 1; n <= kEmbeddedSkinCount; ++n) {
        const skinformat::Skin skin = ReadEmbedded(n);
        names.insert(skin.name);
        std::string look;
        for (const auto& c : skin.colours)
            look += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
        looks.insert(look);
    }
    // The literal 58 pins the count on its own, so a changed kEmbeddedSkinCount fails here.
    EXPECT_EQ(names.size(), 58u);
    EXPECT_EQ(looks.size(), 58u);
    EXPECT_TRUE(EmbeddedSkins(0).empty());
    EXPECT_TRUE(EmbeddedSkins(59).empty());
}

TEST(EmbeddedSkins, EveryButtonAndCaptionReads) {
    using namespace skinformat;
    for (int n = 1; n <= kEmbeddedSkinCount; ++n) {
        SCOPED_TRACE(n);
        const Skin s = ReadEmbedded(n);
        // One text colour serves all three button states, so it must stand out from each face by
        // at least 70 steps of luminance.
        for (const SkinColour face : {ButtonFace, ButtonFaceHot, ButtonFacePressed})
            EXPECT_GE(std::abs(Luminance(s.colours[ButtonText]) - Luminance(s.colours[face])), 70);
        EXPECT_GE(
            std::abs(Luminance(s.colours[GroupText]) - Luminance(s.colours[WindowBackground])), 70);
        EXPECT_GE(std::abs(Luminance(s.colours[CaptionText]) - Luminance(s.colours[Frame])), 70);
        // The program's blue labels sit on the window background.
        EXPECT_GE(Luminance(s.colours[WindowBackground]), 190);
    }
}

TEST(EmbeddedSkins, SkinTwentyIsLightWithWhiteEditBoxes) {
    using namespace skinformat;
    const Skin s = ReadEmbedded(20);
    EXPECT_GE(Luminance(s.colours[WindowBackground]), 235);
    EXPECT_EQ(s.colours[EditBackground], (Rgb{255, 255, 255}));
}

} // namespace
