// "Test" in "Socks server settings": the server typed there tried on a thread of its own, and what
// happened said in the dialog.
#include "ui/server_test.h"

#include "engine/server_check.h"
#include "engine/text_field.h"
#include "resources/resource.h"
#include "ui/event_text.h"
#include "ui/string_table.h"
#include "ui/window_instance.h"
#include "ui/window_messages.h"

#include <process.h>

#include <memory>

namespace {

struct ServerTest {
    ~ServerTest() { server.setLogin("", ""); }

    HWND dialog = nullptr;
    ProxySettings server;
    bool withLogin = false;
    SetUpResult result;
};

// The dialog may be gone by the time the answer comes; then the answer goes with it.
unsigned __stdcall runServerTest(void* job)
{
    std::unique_ptr<ServerTest> test(static_cast<ServerTest*>(job));
    test->result = checkProxyServer(test->server);
    if (PostMessageW(test->dialog, serverTestDoneMessage, 0, reinterpret_cast<LPARAM>(test.get())))
        test.release();
    return 0;
}

// What Recent events says of the failure, without the mapping it would be about: its texts begin
// with the mapping and a colon.
std::wstring failureText(HINSTANCE instance, const ServerTest& test)
{
    MappingEvent event;
    event.kind = MappingEventKind::setUpFailed;
    event.failure = test.result.failure;
    event.proxyHostCut = copyCut(event.proxyHost, test.result.proxyHost);
    event.proxyPort = test.result.proxyPort;
    wchar_t text[eventTextSize];
    eventText(instance, event, text);
    std::wstring said = text;
    const std::size_t colon = said.find(L": ");
    if (colon != std::wstring::npos)
        said.erase(0, colon + 2);
    // It opens the sentence now.
    if (!said.empty())
        CharUpperBuffW(said.data(), 1);
    return said;
}

}  // namespace

void startServerTest(HWND dialog, const SettingsValue& typed)
{
    auto test = std::make_unique<ServerTest>();
    test->dialog = dialog;
    test->server.setHost(typed.host);
    test->server.port = typed.port;
    test->server.setLogin(typed.user, typed.password);
    test->withLogin = typed.user[0] != '\0';
    EnableWindow(GetDlgItem(dialog, IDC_TEST_SERVER), FALSE);
    SetDlgItemTextW(dialog, IDC_TEST_RESULT, stringTableText(instanceOf(dialog), IDS_TEST_RUNNING).c_str());
    uintptr_t thread = _beginthreadex(nullptr, 0, runServerTest, test.get(), 0, nullptr);
    if (thread == 0) {
        test->result.failure = {SetUpFault::noSocket, 0, static_cast<int>(GetLastError())};
        showServerTestResult(dialog, reinterpret_cast<LPARAM>(test.release()));
        return;
    }
    test.release();
    CloseHandle(reinterpret_cast<HANDLE>(thread));
}

void showServerTestResult(HWND dialog, LPARAM done)
{
    std::unique_ptr<ServerTest> test(reinterpret_cast<ServerTest*>(done));
    HINSTANCE instance = instanceOf(dialog);
    std::wstring said = !test->result.succeeded() ? failureText(instance, *test)
                        : test->withLogin         ? stringTableText(instance, IDS_TEST_LOGIN_ACCEPTED)
                                                  : stringTableText(instance, IDS_TEST_ANSWERED);
    SetDlgItemTextW(dialog, IDC_TEST_RESULT, said.c_str());
    EnableWindow(GetDlgItem(dialog, IDC_TEST_SERVER), TRUE);
}

void dropServerTestResults(HWND dialog)
{
    MSG message;
    while (PeekMessageW(&message, dialog, serverTestDoneMessage, serverTestDoneMessage, PM_REMOVE))
        delete reinterpret_cast<ServerTest*>(message.lParam);
}
