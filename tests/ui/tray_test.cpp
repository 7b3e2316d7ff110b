// The tray icon's record and the tray menu's items.
#include "app/app_state.h"
#include "resources/resource.h"
#include "tests/support/process_windows.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_harness.h"
#include "ui/tray_icon.h"
#include "ui/window_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TrayIconTest, RecordIsTheFirstLayoutWithMessageIconAndTip)
{
    startUiOnce();
    HWND window = reinterpret_cast<HWND>(0x1234);
    HICON icon = reinterpret_cast<HICON>(0x5678);
    NOTIFYICONDATAA record = trayIconRecord(window, icon);
    EXPECT_EQ(record.cbSize, 88u);
    EXPECT_EQ(record.hWnd, window);
    EXPECT_EQ(record.uID, 0u);
    EXPECT_EQ(record.uFlags, 7u);
    EXPECT_EQ(record.uCallbackMessage, static_cast<UINT>(trayCallbackMessage));
    EXPECT_GE(record.uCallbackMessage, static_cast<UINT>(WM_APP)) << "a number the dialog manager also uses";
    EXPECT_LT(record.uCallbackMessage, 0xC000u);
    EXPECT_EQ(record.hIcon, icon);
    EXPECT_STREQ(record.szTip, "Quillor");
    for (int i = 8; i < 64; ++i)
        EXPECT_EQ(record.szTip[i], 0) << i;
}

TEST(TrayIconTest, AddAndRemoveReachTheShell)
{
    startUiOnce();
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, appInstance, nullptr);
    HICON icon = LoadIconA(appInstance, MAKEINTRESOURCEA(IDI_APP));
    ASSERT_NE(icon, nullptr);
    NOTIFYICONDATAA record = trayIconRecord(window, icon);
    addTrayIcon(window, icon);
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &record)) << "the icon was not added";
    removeTrayIcon(window, icon);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &record)) << "the icon was not removed";
    DestroyWindow(window);
}

TEST(TrayMenuTest, MenuHoldsAboutShowWindowRecentEventsAndExitInThatOrder)
{
    startUiOnce();
    HMENU menu = LoadMenuA(appInstance, MAKEINTRESOURCEA(IDR_TRAY_MENU));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    char text[64] = "";
    GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "1");
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    struct Item {
        const char* text;
        UINT id;
    };
    const Item expected[] = {
        {"About..", IDM_ABOUT}, {"Show window", IDM_SHOW_WINDOW}, {"Recent events..", IDM_RECENT_EVENTS}, {"Exit", IDM_EXIT}};
    ASSERT_EQ(GetMenuItemCount(popup), 4);
    for (int i = 0; i < 4; ++i) {
        GetMenuStringA(popup, i, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, expected[i].text);
        EXPECT_EQ(GetMenuItemID(popup, i), expected[i].id);
        EXPECT_EQ(GetMenuState(popup, i, MF_BYPOSITION), 0u) << "item " << i << " is not a plain enabled item";
    }
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), static_cast<UINT>(-1));
    DestroyMenu(menu);
}

// The menu loop reads the keyboard from this thread's queue, so posted keys choose an item.
void pressWhenMenuOpens(HWND owner, std::initializer_list<WPARAM> keys, bool& opened)
{
    opened = waitUntil([] { return shownMenuOf(GetCurrentProcessId()) != nullptr; });
    for (WPARAM key : keys)
        PostMessageA(owner, WM_KEYDOWN, key, 0);
}

TEST(TrayMenuTest, ChosenItemArrivesAsACommandAtTheOwner)
{
    startUiOnce();
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, appInstance, nullptr);
    bool opened = false;
    BoundedThread keys("the keys for the tray menu",
                       [&] { pressWhenMenuOpens(owner, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, opened); });
    showTrayMenu(owner, 100, 100, 0);
    keys.join();
    ASSERT_TRUE(opened) << "the menu did not open";
    UINT command = 0;
    EXPECT_TRUE(waitUntil([&] {
        MSG message;
        if (PeekMessageA(&message, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            command = LOWORD(message.wParam);
        return command != 0;
    })) << "no command came from the menu within 20 s";
    EXPECT_EQ(command, static_cast<UINT>(IDM_EXIT));
    DestroyWindow(owner);
}

// Regression: the menu had no default item, though a click on the icon does "Show window".
TEST(TrayMenuTest, ShownMenuHasShowWindowAsItsDefaultItem)
{
    startUiOnce();
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, appInstance, nullptr);
    UINT byDefault = 0;
    bool opened = false;
    BoundedThread reader("reading the tray menu", [&] {
        HWND menuWindow = nullptr;
        opened = waitUntil([&] { return (menuWindow = shownMenuOf(GetCurrentProcessId())) != nullptr; });
        if (opened)
            byDefault = GetMenuDefaultItem(reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0)), FALSE, 0);
        PostMessageA(owner, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    showTrayMenu(owner, 100, 100, 0);
    reader.join();
    ASSERT_TRUE(opened) << "the menu did not open";
    EXPECT_EQ(byDefault, static_cast<UINT>(IDM_SHOW_WINDOW));
    DestroyWindow(owner);
}

}  // namespace
