// Finding a process by image name and ending it, and the close ending only its own process.
#include "app/ProcessEnd.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Runs the lookup and ending routines against real processes: the running test program and copies
// of it that ChildCopy puts in a temp folder under a chosen name. A copy created suspended never
// runs its own code, so it is a steady target, while one started normally runs the test its filter
// names. ExitCodeAfter turns a finished child into its exit code, which is how the parent learns
// what happened there.
std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::string OwnImageName() {
    const std::wstring path = OwnPath();
    const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    return std::string(name.begin(), name.end());  // the test's name is ASCII
}

std::string WithCase(std::string s, bool upper) {
    for (char& c : s) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// A copy of this test program under another name, started suspended or running one test.
class ChildCopy {
public:
    // When the copying or the start fails, pi_ stays zeroed and process() gives null, so a test
    // must assert on it before using the child.
    ChildCopy(const std::wstring& imageName, const std::wstring& arguments, bool suspended) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"vantrel-end-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        path_ = folder_ + L"\\" + imageName;
        if (!CopyFileW(OwnPath().c_str(), path_.c_str(), FALSE))
            return;
        // The path is quoted because a temp folder's name may hold spaces. CreateProcessW may
        // write into the command line, so it gets the string's own buffer.
        std::wstring command = L"\"" + path_ + L"\" " + arguments;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (CreateProcessW(path_.c_str(), command.data(), nullptr, nullptr, FALSE,
                           suspended ? CREATE_SUSPENDED : 0, nullptr, folder_.c_str(), &si, &pi_)) {
            CloseHandle(pi_.hThread);
            pi_.hThread = nullptr;
        }
    }
    ~ChildCopy() {
        if (pi_.hProcess) {
            TerminateProcess(pi_.hProcess, 99);
            // The image file of a running process cannot be deleted, so the end is awaited before
            // the file and then the emptied folder go.
            WaitForSingleObject(pi_.hProcess, 5000);
            CloseHandle(pi_.hProcess);
        }
        DeleteFileW(path_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    HANDLE process() const { return pi_.hProcess; }
    std::int32_t id() const { return static_cast<std::int32_t>(pi_.dwProcessId); }

private:
    std::wstring folder_, path_;
    PROCESS_INFORMATION pi_{};
};

DWORD ExitCodeAfter(HANDLE process, DWORD ms) {
    // A timeout gives STILL_ACTIVE (259), which cannot be mistaken for the 0 the tests expect.
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}

}  // namespace

TEST(FindProcessByImageName, FindsItselfInAnyCaseUnlessCaseCounts) {
    const std::int32_t self = static_cast<std::int32_t>(GetCurrentProcessId());
    const std::string name = OwnImageName();
    const std::string upper = WithCase(name, true);
    const std::string lower = WithCase(name, false);
    ASSERT_NE(upper, lower);
    EXPECT_EQ(FindProcessByImageName(name.c_str()), self);
    EXPECT_EQ(FindProcessByImageName(upper.c_str()), self);
    EXPECT_EQ(FindProcessByImageName(lower.c_str(), 0), self);
    EXPECT_EQ(FindProcessByImageName(name.c_str(), 1), self);
    EXPECT_EQ(FindProcessByImageName(upper.c_str(), 1), -1);
}

TEST(FindProcessByImageName, UnknownOrPartNameGivesMinusOne) {
    EXPECT_EQ(FindProcessByImageName("no-such-program-here.exe"), -1);
    const std::string name = OwnImageName();
    EXPECT_EQ(FindProcessByImageName(name.substr(0, name.size() - 4).c_str()), -1);
    EXPECT_EQ(FindProcessByImageName(""), -1);
    EXPECT_EQ(FindProcessByImageName("Vantrel Ver1.0.exe"), -1);
}

TEST(TerminateProcessById, MinusOneEndsNothing) { EXPECT_EQ(TerminateProcessById(-1), 0); }

TEST(TerminateProcessById, EndsAnotherProcessWithExitCodeZero) {
    // Suspended, because a listing run that finished by itself would also leave with 0 and hide
    // whether the call ended it.
    ChildCopy child(L"vantrel-child.exe", L"--gtest_list_tests", true);
    ASSERT_NE(child.process(), nullptr);
    EXPECT_EQ(TerminateProcessById(child.id()), 1);
    EXPECT_EQ(ExitCodeAfter(child.process(), 5000), 0u);
}

TEST(EndOwnProcess, LeavesAnotherCopyOfTheNameRunning) {
    ChildCopy other(L"VantrelVer1.0.exe", L"--gtest_list_tests", true);
    ASSERT_NE(other.process(), nullptr);
    // Shows that the copy can be found by this name, so its survival below is not due to a failed
    // lookup.
    ASSERT_EQ(FindProcessByImageName("vantrelver1.0.EXE"), other.id());
    EndOwnProcess();
    EXPECT_EQ(WaitForSingleObject(other.process(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Run in a copy named VantrelVer1.0.exe by the test below: ends itself with code 0, or leaves
// with 7 when it was not ended.
TEST(EndOwnProcessChild, EndsItself) {
    // In the ordinary run the program has another name and must not end itself halfway through the
    // tests.
    if (OwnImageName() != "VantrelVer1.0.exe")
        GTEST_SKIP() << "runs only as the named copy";
    EndOwnProcess();
    ExitProcess(7);
}

TEST(EndOwnProcess, EndsThisProcessWhenItHasTheName) {
    // The file name must be the one the child test compares with, since a skipped run would leave
    // with 0 too.
    ChildCopy copy(L"VantrelVer1.0.exe", L"--gtest_filter=EndOwnProcessChild.EndsItself", false);
    ASSERT_NE(copy.process(), nullptr);
    EXPECT_EQ(ExitCodeAfter(copy.process(), 30000), 0u);
}
