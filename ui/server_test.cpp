// "Test" in "Server settings" and "Servers": the server tried by the program's tester, and what it
// found said in the dialog.
#include "ui/server_test.h"

#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/event_text.h"
#include "ui/string_table.h"
#include "ui/window_instance.h"
#include "ui/window_messages.h"

namespace {

UINT failureFormat(const SetUpFailure& failure)
{
    switch (failure.fault) {
    case SetUpFault::proxyNotFound:
        return IDS_TEST_PROXY_NOT_FOUND;
    case SetUpFault::proxyUnreachable:
        return failure.error == WSAECONNREFUSED ? IDS_TEST_PROXY_REFUSED : IDS_TEST_PROXY_UNREACHABLE;
    case SetUpFault::notSocks5:
        return IDS_TEST_NOT_SOCKS5;
    case SetUpFault::loginRequired:
        return IDS_TEST_LOGIN_REQUIRED;
    case SetUpFault::noAcceptableMethod:
        return IDS_TEST_NO_METHOD;
    case SetUpFault::loginMayBeNeeded:
        return IDS_TEST_LOGIN_MAY_BE_NEEDED;
    case SetUpFault::loginRefused:
        return IDS_TEST_LOGIN_REFUSED;
    case SetUpFault::noSocket:
        return IDS_TEST_PROXY_UNREACHABLE;
    case SetUpFault::proxyEnded:
    default:
        // A greeting has no remote and no client: what is left is the server's end.
        return IDS_TEST_PROXY_ENDED;
    }
}

// A server that is asked to connect to the target, or Quillor itself for a direct one: what came
// of that, the target's failures said as the target's.
std::wstring targetTestText(HINSTANCE instance, const ServerTestAnswer& answer, const wchar_t* proxy, unsigned port)
{
    const std::wstring target = fromUtf8(answer.targetHost);
    const auto targetPort = static_cast<unsigned>(answer.targetPort);
    const std::wstring kind =
        stringTableText(instance, answer.kind == ServerKind::socks4a ? IDS_TEST_SOCKS4A_SERVER : IDS_TEST_HTTP_PROXY);
    const SetUpFailure& failure = answer.failure;
    switch (failure.fault) {
    case SetUpFault::none:
        if (answer.kind == ServerKind::direct)
            return stringTableText(instance, IDS_TEST_DIRECT_CONNECTED, target.c_str(), targetPort);
        return stringTableText(instance, IDS_TEST_KIND_CONNECTED, kind.c_str(), proxy, port, target.c_str(), targetPort);
    case SetUpFault::remoteNotFound:
        return stringTableText(instance, IDS_TEST_TARGET_NOT_FOUND, target.c_str());
    case SetUpFault::remoteUnreachable:
        if (failure.error == WSAECONNREFUSED)
            return stringTableText(instance, IDS_TEST_TARGET_REFUSED, target.c_str(), targetPort);
        return stringTableText(instance, IDS_TEST_TARGET_UNREACHABLE, target.c_str(), targetPort, failure.error);
    case SetUpFault::connectRefused:
        if (answer.kind == ServerKind::socks4a && failure.replyCode == 91)
            return stringTableText(instance, IDS_TEST_KIND_TARGET_REFUSED, kind.c_str(), proxy, port, target.c_str(),
                                   targetPort);
        break;
    default:
        break;
    }
    return stringTableText(instance, IDS_TEST_KIND_FAILED, kind.c_str(), proxy, port,
                           serverFailureWords(instance, failure).c_str());
}

}  // namespace

std::wstring serverTestText(HINSTANCE instance, const ServerTestAnswer& given)
{
    ServerTestAnswer answer = given;
    if (answer.kind == ServerKind::windowsProxy) {
        if (answer.failure.fault == SetUpFault::noWindowsProxyWay)
            return stringTableText(instance, IDS_TEST_NO_WINDOWS_PROXY_WAY, fromUtf8(answer.targetHost).c_str(),
                                   static_cast<unsigned>(answer.targetPort));
        // Said as the way of the setting that was tried last.
        answer.kind = answer.failure.serverKind;
    }
    if (answer.kind == ServerKind::http || answer.kind == ServerKind::socks4a || answer.kind == ServerKind::direct) {
        wchar_t shown[shownNameLength + 4];
        shownAddress(answer.proxyHost, answer.proxyHostCut, shown);
        return targetTestText(instance, answer, shown, static_cast<unsigned>(answer.proxyPort));
    }
    if (answer.failure.fault == SetUpFault::none)
        return stringTableText(instance, answer.withLogin ? IDS_TEST_LOGIN_ACCEPTED : IDS_TEST_ANSWERED);
    wchar_t shown[shownNameLength + 4];
    shownAddress(answer.proxyHost, answer.proxyHostCut, shown);
    const wchar_t* proxy = shown;
    const auto port = static_cast<unsigned>(answer.proxyPort);
    switch (UINT id = failureFormat(answer.failure)) {
    case IDS_TEST_PROXY_NOT_FOUND:
        return stringTableText(instance, id, proxy);
    case IDS_TEST_PROXY_REFUSED:
        return stringTableText(instance, id, proxy, port);
    case IDS_TEST_PROXY_UNREACHABLE:
        return stringTableText(instance, id, proxy, port, answer.failure.error);
    default:
        return stringTableText(instance, id);
    }
}

void startServerTest(HWND dialog, ServerTester& tester, std::uint32_t& awaited, const ServerValue& typed,
                     const ServerTestTarget& target)
{
    if (awaited != 0)
        return;
    SetDlgItemTextW(dialog, IDC_TEST_RESULT, stringTableText(instanceOf(dialog), IDS_TEST_RUNNING).c_str());
    awaited = tester.startTest(typed, target, dialog, serverTestDoneMessage);
}

void showServerTestResult(HWND dialog, ServerTester& tester, std::uint32_t& awaited, WPARAM test)
{
    ServerTestAnswer answer;
    // An answer the dialog no longer waits for is taken all the same, and dropped.
    if (!tester.takeAnswer(static_cast<std::uint32_t>(test), answer) || test != awaited)
        return;
    awaited = 0;
    SetDlgItemTextW(dialog, IDC_TEST_RESULT, serverTestText(instanceOf(dialog), answer).c_str());
}

void forgetServerTest(HWND dialog, std::uint32_t& awaited)
{
    awaited = 0;
    SetDlgItemTextW(dialog, IDC_TEST_RESULT, L"");
}
