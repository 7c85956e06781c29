// The bare main window for tests: no skin, no key.ini, no process end.
#pragma once

#include "app/MainWindow.h"

#include <gtest/gtest.h>

// Gives each test an open main window built with empty events, and pumps the queue after opening
// and closing so posted messages are handled. TearDown skips the destroy when MainWindowHandle()
// is null.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Open({}); }
    void TearDown() override {
        if (MainWindowHandle())
            DestroyWindow(MainWindowHandle());
        Pump();
    }
    void Open(const MainWindowEvents& events) {
        window_ = CreateMainWindow(GetModuleHandleW(nullptr), events);
        ASSERT_NE(window_, nullptr);
        Pump();
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Fails without stopping the test, since ASSERT cannot return a value; the caller may get
    // null.
    static HWND Control(const wchar_t* name) {
        HWND h = FormControl(name);
        EXPECT_NE(h, nullptr) << "no control";
        return h;
    }

    HWND window_ = nullptr;
};
