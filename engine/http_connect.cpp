// The client side of an HTTP proxy's CONNECT, on what ProxyExchange shares with the other kinds
// of server. Nothing of the client's goes to the proxy before its 2xx: the bytes the client sent
// meanwhile go out with the relay, so that a refusal or a next server loses none of them.
#include "engine/http_connect.h"

#include "engine/sign_in_maker.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A proxy that asks again and again never lets the client through; NTLM takes three requests.
constexpr int mostRequests = 4;

std::string base64(const std::string& bytes)
{
    DWORD length = 0;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &length))
        return "";
    std::string text(length, '\0');
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, text.data(), &length))
        return "";
    text.resize(length);
    return text;
}

bool fromBase64(const std::string& text, std::string& bytes)
{
    DWORD length = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &length,
                              nullptr, nullptr))
        return false;
    bytes.assign(length, '\0');
    auto* data = reinterpret_cast<BYTE*>(bytes.data());
    return CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, data, &length,
                                nullptr, nullptr)
           && (bytes.resize(length), true);
}

std::wstring wide(const char* utf8)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring text(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), length);
    text.resize(text.size() - 1);
    return text;
}

void wipeText(std::string& secret)
{
    wipe(secret.data(), secret.size());
    secret.clear();
}

// "Basic " and the login in base64, made in a buffer of its whole size: a concatenation would
// move the encoded login and leave the old buffer freed without a wipe.
std::string basicAuthorization(const std::string& login)
{
    std::string encoded = base64(login);
    std::string authorization;
    authorization.reserve(6 + encoded.size());
    authorization.append("Basic ").append(encoded);
    wipeText(encoded);
    return authorization;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

}  // namespace

HttpConnect::HttpConnect(const ProxySettings& server, SOCKET clientSocket, HANDLE clientNotices, HANDLE proxyNotices,
                         SocketHandle spare, int family, OpenConnection& open)
    : ProxyExchange(server, ServerKind::http, clientSocket, clientNotices, proxyNotices, std::move(spare), family, open)
{
}

HttpConnect::HttpConnect(HANDLE proxyNotices, HANDLE stopEvent, DWORD limitMs, const ProxySettings& server)
    : ProxyExchange(SocketHandle(), proxyNotices, stopEvent, limitMs, server, ServerKind::http)
{
}

bool HttpConnect::authority(std::string& out)
{
    char text[INET6_ADDRSTRLEN];
    if (byName) {
        if (!http::fitsAuthority(result.remoteAddress))
            return fail(SetUpFault::remoteNotFound);
        out = result.remoteAddress;
    } else if (inet_ntop(remoteFound.family, remoteFound.bytes.data(), text, sizeof text) == nullptr) {
        return fail(SetUpFault::remoteNotFound);
    } else {
        out = remoteFound.family == AF_INET6 ? "[" + std::string(text) + "]" : text;
    }
    out += ":" + std::to_string(result.remotePort);
    return true;
}

void HttpConnect::connectThrough()
{
    std::string authorization;
    if (settings.loginAtOnce && !settings.windowsSignIn) {
        ProxySettings::LoginText user, password;
        settings.copyLogin(user, password);
        if (user[0] != '\0') {
            std::string login = std::string(user) + ":" + password;
            authorization = basicAuthorization(login);
            basicSent = true;
            wipeText(login);
        }
        wipe(password, sizeof password);
    }
    http::Answer answer;
    bool going = reachServer();
    for (int request = 0; going && request < mostRequests; ++request) {
        going = ask(authorization, answer);
        wipeText(authorization);
        if (!going)
            break;
        // A 407 is an answer about the login, not about the target.
        connectReplyCame = answer.status != 407;
        if (isSuccess(answer.status)) {
            // What came after the blank line is the remote's.
            int after = have - headerSize;
            std::memcpy(result.fromRemote.bytes, read.data() + headerSize, static_cast<std::size_t>(after));
            result.fromRemote.hold(after);
            return;
        }
        if (answer.status != 407) {
            failSaying(SetUpFault::httpRefused, answer.status, answer.reason.data(), answer.reason.size());
            return;
        }
        going = loginFor(answer, authorization) && readyForNextLeg(answer);
    }
    wipeText(authorization);
    if (going)
        fail(SetUpFault::loginRefused, 407);
}

bool HttpConnect::ask(const std::string& authorization, http::Answer& answer)
{
    std::string target;
    if (!authority(target))
        return false;
    std::string request = http::connectRequest(target, authorization);
    bool sent = sendToProxy(reinterpret_cast<const std::uint8_t*>(request.data()), static_cast<int>(request.size()));
    wipeText(request);
    // The client is watched from here on at the latest, while the proxy connects to the remote,
    // the slowest step of the exchange: there the read and the selection cost no time.
    if (!sent || !watchClient())
        return false;
    // The answer includes the remote's time to connect; a proxy that says nothing at all in
    // this while gives the client to the next server where there is one.
    boundStep(greetingAnswerLimitMs, SetUpFault::proxySilent, 0);
    // Each receive takes at most a chunk, so that what follows the header in the last one fits
    // the remote's chunk.
    static_assert(httpHeaderMost % chunkSize == 0, "the header's room is whole chunks");
    for (;;) {
        int size = 0;
        switch (http::scanHeader(read.data(), have, size)) {
        case http::HeaderScan::complete:
            headerSize = size;
            answer = http::readAnswer(read.data(), size);
            // 1xx answers are interim: the one that counts follows them.
            if (answer.status >= 100 && answer.status <= 199) {
                std::memmove(read.data(), read.data() + size, static_cast<std::size_t>(have - size));
                have -= size;
                continue;
            }
            boundStep(0, SetUpFault::none, 0);
            return true;
        case http::HeaderScan::notHttp:
            return fail(SetUpFault::notHttp);
        case http::HeaderScan::lineNotCrlf:
            return fail(SetUpFault::httpLineNotCrlf);
        case http::HeaderScan::tooLong:
            return fail(SetUpFault::httpHeaderTooLong);
        case http::HeaderScan::incomplete:
            break;
        }
        if (!receiveFromProxy(read.data(), std::min(have + chunkSize, httpHeaderMost), have, have + 1))
            return false;
    }
}

bool HttpConnect::loginFor(const http::Answer& answer, std::string& authorization)
{
    ProxySettings::LoginText user, password;
    settings.copyLogin(user, password);
    bool withUser = user[0] != '\0';
    bool made = false;
    if (signIn != nullptr) {
        // The next leg of a sign-in under way: the proxy's challenge in its scheme, until the
        // package has said its last.
        const http::Challenge* challenge = http::challengeOf(answer.challenges, signInScheme);
        std::string bytes, token, why;
        if (challenge == nullptr || challenge->token.empty() || signIn->done() || !fromBase64(challenge->token, bytes))
            made = fail(SetUpFault::loginRefused, 407);
        else if (!signIn->next(bytes, token, why))
            made = failSaying(SetUpFault::signInFailed, 407, why.data(), why.size());
        else {
            authorization = std::string(signInScheme) + " " + base64(token);
            made = true;
        }
    } else if (basicSent && http::challengeOf(answer.challenges, "Basic") != nullptr) {
        made = fail(SetUpFault::loginRefused, 407);
    } else if (basicSent) {
        // Sent at once, Basic was not what the proxy takes.
        std::string offered = http::offeredSchemes(answer.challenges);
        made = failSaying(SetUpFault::httpLoginOffered, 407, offered.data(), offered.size());
    } else if (const char* scheme = !settings.windowsSignIn ? nullptr
                                    : http::challengeOf(answer.challenges, "Negotiate") != nullptr ? "Negotiate"
                                    : http::challengeOf(answer.challenges, "NTLM") != nullptr    ? "NTLM"
                                                                                                 : nullptr) {
        // Empty: the Windows sign-in of the user Quillor runs as.
        std::wstring typedUser, typedPassword;
        if (withUser) {
            typedUser = wide(user);
            typedPassword = wide(password);
        }
        SignInPackage package = std::strcmp(scheme, "NTLM") == 0 ? SignInPackage::ntlm : SignInPackage::negotiate;
        SignInMaker maker = signInMaker();
        signIn = maker != nullptr ? maker(package, typedUser, typedPassword, result.proxyHost) : nullptr;
        wipe(reinterpret_cast<char*>(typedPassword.data()), typedPassword.size() * sizeof(wchar_t));
        signInScheme = scheme;
        std::string token, why;
        if (signIn == nullptr)
            made = failSaying(SetUpFault::signInUnavailable, 407, scheme, std::strlen(scheme));
        else if (!signIn->next("", token, why))
            made = failSaying(SetUpFault::signInFailed, 407, why.data(), why.size());
        else {
            authorization = std::string(scheme) + " " + base64(token);
            made = true;
        }
    } else if (http::challengeOf(answer.challenges, "Basic") != nullptr) {
        if (!withUser) {
            made = fail(SetUpFault::loginRequired, 407);
        } else {
            std::string login = std::string(user) + ":" + password;
            authorization = basicAuthorization(login);
            wipeText(login);
            basicSent = true;
            made = true;
        }
    } else {
        std::string offered = http::offeredSchemes(answer.challenges);
        made = failSaying(SetUpFault::httpLoginOffered, 407, offered.data(), offered.size());
    }
    wipe(password, sizeof password);
    return made;
}

bool HttpConnect::readyForNextLeg(const http::Answer& answer)
{
    long long bodyLeft = answer.bodyLength - (have - headerSize);
    if (answer.closes || answer.bodyLength < 0 || bodyLeft > httpHeaderMost) {
        // Not a byte more of this connection is read; its notices must not pass for the next one's.
        result.proxySocket.reset();
        ResetEvent(proxyEvent);
        have = 0;
        return reachServer();
    }
    // The body of the 407, which says nothing this needs, and nothing after it: the next answer is
    // the next request's.
    int need = static_cast<int>(std::max(bodyLeft, 0LL));
    have = 0;
    for (int taken = 0; taken < need;) {
        int want = std::min(need - taken, httpHeaderMost);
        int got = 0;
        if (!receiveFromProxy(read.data(), want, got, want))
            return false;
        taken += got;
    }
    headerSize = 0;
    return true;
}
