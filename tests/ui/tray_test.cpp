// The tray icon's record and the tray menu's items.
#include "app/app_state.h"
#include "resources/resource.h"
#include "tests/support/mapping_value.h"
#include "tests/support/process_windows.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_harness.h"
#include "ui/tray_icon.h"
#include "ui/tray_mappings_menu.h"
#include "ui/tray_servers_menu.h"
#include "ui/tray_status.h"
#include "ui/window_messages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Rows as the program would hand them to its window.
class ListedRows : public MappingRows {
public:
    explicit ListedRows(std::vector<MappingValue> shown) : values(std::move(shown)) {}
    int rowCount() const override { return static_cast<int>(values.size()); }
    bool rowAt(int row, MappingRow& shown) const override
    {
        if (row < 0 || row >= rowCount())
            return false;
        shown = MappingRow{};
        shown.value = values[static_cast<std::size_t>(row)];
        return true;
    }

private:
    std::vector<MappingValue> values;
};

MappingValue mapping(std::uint16_t localPort, const char* address, std::uint16_t remotePort, const char* name = "",
                     bool forwarding = true)
{
    return mappingValue(address, remotePort, localPort, name, forwarding);
}

// What the shell is given: the window's one icon, in the first layout that every shell takes,
// with the program's name as its tip and mouse events as a message of the program's own.
TEST(TrayIconTest, TheShellTakesTheWindowsIconWithTheNameAsTipAndAMessageOfItsOwn)
{
    startUiOnce();
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, appInstance, nullptr);
    HICON icon = LoadIconA(appInstance, MAKEINTRESOURCEA(IDI_APP));
    ASSERT_NE(icon, nullptr);
    NOTIFYICONDATAA record = trayIconRecord(window, icon);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &record)) << "the shell refused the record";
    // Found again by the window and the id alone, in the first layout: the icon is the window's own.
    NOTIFYICONDATAA bare = {};
    bare.cbSize = NOTIFYICONDATAA_V1_SIZE;
    bare.hWnd = window;
    bare.uID = 0;
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &bare)) << "the icon is not the window's with id 0";
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &bare));
    DestroyWindow(window);

    EXPECT_EQ(record.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP), static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP))
        << "the shell is not told of the message, the icon and the tip";
    EXPECT_EQ(record.hIcon, icon);
    EXPECT_STREQ(record.szTip, "Quillor");
    EXPECT_EQ(record.uCallbackMessage, static_cast<UINT>(trayCallbackMessage)) << "not the one the main window takes";
    EXPECT_GE(record.uCallbackMessage, static_cast<UINT>(WM_APP)) << "a number the dialog manager also uses";
    EXPECT_LT(record.uCallbackMessage, 0xC000u);
}

TEST(TrayIconTest, AddAndRemoveReachTheShell)
{
    startUiOnce();
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, appInstance, nullptr);
    HICON icon = LoadIconA(appInstance, MAKEINTRESOURCEA(IDI_APP));
    ASSERT_NE(icon, nullptr);
    NOTIFYICONDATAA record = trayIconRecord(window, icon);
    addTrayIcon(window, icon);
    // NIM_MODIFY fails for an icon the shell does not have, so it shows whether the icon is there
    // without adding one.
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &record)) << "the icon was not added";
    removeTrayIcon(window, icon);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &record)) << "the icon was not removed";
    DestroyWindow(window);
}

TEST(TrayMenuTest, MenuHoldsAboutShowWindowMappingsRecentEventsExportImportAndExitInThatOrder)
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
    // A submenu's item has no command of its own.
    // Regression: "About..", "Show window", "Recent events.." and "Exit" had no access key.
    const Item expected[] = {{"&About..", IDM_ABOUT},
                             {"Sho&w window", IDM_SHOW_WINDOW},
                             {"&Mappings", static_cast<UINT>(-1)},
                             {"Ser&vers", static_cast<UINT>(-1)},
                             {"&Recent events..", IDM_RECENT_EVENTS},
                             {"&Servers..", IDC_SOCKS_SERVER},
                             {"Se&ttings..", IDC_SETTINGS},
                             {"&Export..", IDC_EXPORT},
                             {"&Import..", IDC_IMPORT},
                             {"E&xit", IDM_EXIT}};
    ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(std::size(expected)));
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        GetMenuStringA(popup, i, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, expected[i].text);
        EXPECT_EQ(GetMenuItemID(popup, i), expected[i].id);
        if (expected[i].id != static_cast<UINT>(-1)) {
            EXPECT_EQ(GetMenuState(popup, i, MF_BYPOSITION), 0u) << "item " << i << " is not a plain enabled item";
        }
    }
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), static_cast<UINT>(-1));
    // Each item has one access key, and no two items the same.
    std::set<char> keys;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        GetMenuStringA(popup, i, text, sizeof text, MF_BYPOSITION);
        const char* mark = std::strchr(text, '&');
        ASSERT_NE(mark, nullptr) << text << " has no access key";
        EXPECT_EQ(std::strchr(mark + 1, '&'), nullptr) << text << " has two";
        EXPECT_TRUE(keys.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(mark[1])))).second)
            << text << "'s access key is another item's too";
    }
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
                       [&] {
                           pressWhenMenuOpens(owner, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
                                              opened);
                       });
    showTrayMenu(owner, 100, 100, 0, ListedRows({mapping(8080, "db.example", 5432)}));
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
    showTrayMenu(owner, 100, 100, 0, ListedRows({}));
    reader.join();
    ASSERT_TRUE(opened) << "the menu did not open";
    EXPECT_EQ(byDefault, static_cast<UINT>(IDM_SHOW_WINDOW));
    DestroyWindow(owner);
}

// The "Mappings" submenu as the tray menu opens with it: each mapping by its name and where it
// goes, or by where it goes alone, ticked while it forwards, and a name's "&" shown as itself.
// Regression: a named mapping showed by its name alone, so two on one port differed only by name.
TEST(TrayMenuTest, TheMappingsSubmenuListsEachMappingTickedWhileItForwards)
{
    startUiOnce();
    struct Case {
        const char* what;
        std::vector<MappingValue> mappings;
        std::vector<std::wstring> texts;  // the items, "More in the window.." included
        std::vector<bool> ticked;
        bool greyed;
    };
    std::vector<MappingValue> many;
    std::vector<std::wstring> manyTexts;
    for (int i = 0; i < 30; ++i) {
        many.push_back(mapping(static_cast<std::uint16_t>(9000 + i), "10.0.0.1", 80));
        if (i < mostMappingsInTrayMenu)
            manyTexts.push_back(std::to_wstring(9000 + i) + L" \u2192 10.0.0.1:80");
    }
    manyTexts.push_back(L"More in the &window..");
    const Case cases[] = {
        {"no mapping", {}, {L"More in the &window.."}, {false}, true},
        {"named and unnamed, on and off",
         {mapping(8080, "db.example", 5432, "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 \xe2\x80\x93 prod"),
          mapping(8081, "test.example", 80, "", false), mapping(25, "mail.example", 25, "R&D mail")},
         {L"\u6570\u636e\u5e93 \u2013 prod (8080 \u2192 db.example:5432)", L"8081 \u2192 test.example:80",
          L"R&&D mail (25 \u2192 mail.example:25)"},
         {true, false, true},
         false},
        {"more than the submenu lists", many, manyTexts, std::vector<bool>(26, true), false},
        {"an IPv6 remote", {mapping(8082, "::1", 5432, "local db")}, {L"local db (8082 \u2192 [::1]:5432)"}, {true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HMENU menu = LoadMenuA(appInstance, MAKEINTRESOURCEA(IDR_TRAY_MENU));
        HMENU tray = GetSubMenu(menu, 0);
        fillMappingsMenu(tray, appInstance, ListedRows(c.mappings));
        HMENU submenu = GetSubMenu(tray, 2);
        ASSERT_NE(submenu, nullptr);
        EXPECT_EQ((GetMenuState(tray, 2, MF_BYPOSITION) & MF_GRAYED) != 0, c.greyed);
        if (!c.greyed) {
            ASSERT_EQ(GetMenuItemCount(submenu), static_cast<int>(c.texts.size()));
            for (int i = 0; i < GetMenuItemCount(submenu); ++i) {
                wchar_t text[128] = L"";
                GetMenuStringW(submenu, i, text, 128, MF_BYPOSITION);
                EXPECT_EQ(std::wstring(text), c.texts[static_cast<std::size_t>(i)]) << "item " << i;
                UINT id = GetMenuItemID(submenu, i);
                bool last = i == GetMenuItemCount(submenu) - 1 && c.mappings.size() > mostMappingsInTrayMenu;
                EXPECT_EQ(id, last ? static_cast<UINT>(IDM_MORE_MAPPINGS) : static_cast<UINT>(IDM_MAPPING_FIRST + i));
                int row = -1;
                EXPECT_EQ(rowOfMappingCommand(static_cast<int>(id), row), !last);
                if (!last) {
                    EXPECT_EQ(row, i);
                    EXPECT_EQ((GetMenuState(submenu, i, MF_BYPOSITION) & MF_CHECKED) != 0,
                              c.ticked[static_cast<std::size_t>(i)]) << "item " << i;
                }
            }
        }
        DestroyMenu(menu);
    }
}

// "Servers": "In order", then "Use only" each server, the choice that stands checked, a name's "&"
// shown as itself; a pin of a server the list no longer has stands for none.
TEST(TrayMenuTest, TheServersSubmenuOffersInOrderAndEachServerCheckedAsItStands)
{
    startUiOnce();
    const std::vector<std::string> three = {"office", "\xe5\xae\xb6 home", "R&D lab"};
    const struct {
        const char* what;
        ServerChoice choice;
        int checked;  // the item's place
        bool greyed;
    } cases[] = {
        {"one server", {{"office"}, ""}, 0, true},
        {"in order", {three, ""}, 0, false},
        {"pinned", {three, "\xe5\xae\xb6 home"}, 2, false},
        {"pinned to a server gone", {three, "gone"}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HMENU menu = LoadMenuA(appInstance, MAKEINTRESOURCEA(IDR_TRAY_MENU));
        HMENU tray = GetSubMenu(menu, 0);
        fillServersMenu(tray, appInstance, c.choice);
        HMENU submenu = GetSubMenu(tray, 3);
        ASSERT_NE(submenu, nullptr);
        EXPECT_EQ((GetMenuState(tray, 3, MF_BYPOSITION) & MF_GRAYED) != 0, c.greyed);
        std::vector<std::wstring> texts;
        for (int i = 0; i < GetMenuItemCount(submenu); ++i) {
            wchar_t text[128] = L"";
            GetMenuStringW(submenu, i, text, 128, MF_BYPOSITION);
            texts.push_back(text);
            EXPECT_EQ((GetMenuState(submenu, i, MF_BYPOSITION) & MF_CHECKED) != 0, i == c.checked) << "item " << i;
            std::string pinned = "unchanged";
            ASSERT_TRUE(pinOfServerCommand(static_cast<int>(GetMenuItemID(submenu, i)), c.choice, pinned)) << i;
            EXPECT_EQ(pinned, i == 0 ? "" : c.choice.names[static_cast<std::size_t>(i - 1)]);
        }
        std::vector<std::wstring> expected = {L"&In order"};
        if (c.choice.names.size() == 3)
            expected.insert(expected.end(),
                            {L"Use only \"office\"", L"Use only \"\u5bb6 home\"", L"Use only \"R&&D lab\""});
        else
            expected.push_back(L"Use only \"office\"");
        EXPECT_EQ(texts, expected);
        DestroyMenu(menu);
    }
    std::string pinned = "unchanged";
    EXPECT_FALSE(pinOfServerCommand(IDM_SERVER_FIRST + 3, {three, ""}, pinned)) << "a server past the list's end";
    EXPECT_FALSE(pinOfServerCommand(IDM_ABOUT, {three, ""}, pinned));
    EXPECT_EQ(pinned, "unchanged");
}

// The tip says while a later server stands in for the first, in a line that leaves the tip room
// for the failing count whatever the names' lengths.
TEST(TrayTipTest, ItSaysWhenALaterServerIsInUseAndFitsTheTip)
{
    startUiOnce();
    auto states = [](const std::vector<std::string>& names, const std::vector<bool>& down) {
        std::vector<ServerState> all;
        for (std::size_t i = 0; i < names.size(); ++i)
            all.push_back({names[i], down[i], {}});
        return all;
    };
    const std::string longName(64, 'n');
    const struct {
        const char* what;
        std::vector<ServerState> servers;
        std::string pinned;
        std::wstring line;
    } cases[] = {
        {"the first serves", states({"office", "home"}, {false, true}), "", L""},
        {"the first is down", states({"office", "home"}, {true, false}), "", L"Using \"home\": \"office\" is down"},
        {"the first two are down", states({"office", "home", "lab"}, {true, true, false}), "",
         L"Using \"lab\": \"office\" is down"},
        {"every one is down", states({"office", "home"}, {true, true}), "", L""},
        {"pinned", states({"office", "home"}, {true, false}), "home", L""},
        {"pinned to a server gone", states({"office", "home"}, {true, false}), "gone",
         L"Using \"home\": \"office\" is down"},
        {"one server", states({"office"}, {true}), "", L""},
        {"long names, cut", states({longName, "\xe5\xae\xb6" + longName}, {true, false}), "",
         L"Using \"\u5bb6" + std::wstring(28, L'n') + L"\u2026\": \"" + std::wstring(29, L'n') + L"\u2026\" is down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring line = laterServerLine(appInstance, c.servers, c.pinned);
        EXPECT_EQ(line, c.line);
        wchar_t tip[128];
        trayTipWith(appInstance, 500, line, tip);
        const std::wstring failing = L"Quillor: 500 mappings failing";
        EXPECT_EQ(std::wstring(tip), line.empty() ? failing : failing + L"\n" + line) << "the tip was cut";
        trayTipWith(appInstance, 0, line, tip);
        EXPECT_EQ(std::wstring(tip), line.empty() ? L"Quillor" : L"Quillor\n" + line);
    }
}

}  // namespace
