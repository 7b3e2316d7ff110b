// A sign-in to an HTTP proxy through Windows' security packages: NTLM's three legs with typed
// credentials against the tests' own server side, the current user's credentials, and the
// refusals said in words.
#include "engine/sign_in_exchange.h"

#include "tests/support/ntlm_server.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::array<unsigned char, 8> serverChallenge{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string bytes(const std::string& hexText)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hexText.size(); i += 2)
        out += static_cast<char>(std::stoi(hexText.substr(i, 2), nullptr, 16));
    return out;
}

std::string utf8(const std::wstring& text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

SignInCredentials typed(const std::wstring& user, const std::wstring& password)
{
    SignInCredentials credentials;
    credentials.user = user;
    credentials.password = password;
    return credentials;
}

// The server side checks what it should, so that a type 3 that passes it is truly NTLMv2 for that
// password: MD4 and HMAC-MD5 from CryptoAPI, and the worked NTLMv2 example of Microsoft's NTLM
// documentation (user "User", domain "Domain", password "Password", time 0, client challenge aa..).
TEST(NtlmServerSide, HashesAndChecksAsTheNtlmDocumentationsExampleDoes)
{
    EXPECT_EQ(hex(ntlm::md4("")), "31d6cfe0d16ae931b73c59d7e0c089c0");

    std::string blob = bytes("0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000"
                             // MsvAvNbDomainName "Domain", MsvAvNbComputerName "Server", MsvAvEOL
                             "02000c0044006f006d00610069006e00" "01000c005300650072007600650072000000"
                             "0000" "00000000");
    ntlm::Answer answer;
    answer.user = L"User";
    answer.domain = L"Domain";
    answer.ntResponse = bytes("68cd0ab851e51c96aabc927bebef6a1c") + blob;
    EXPECT_TRUE(ntlm::provesPassword(answer, serverChallenge, L"Password"));
    EXPECT_FALSE(ntlm::provesPassword(answer, serverChallenge, L"password"));
}

struct ThreeLegs {
    std::string negotiate;
    std::string authenticate;
    bool doneAfterFirst = true;
    bool doneAfterSecond = false;
};

// Runs NTLM's legs to the end against the tests' server side; failures are the test's.
ThreeLegs signIn(SignInPackage package, const SignInCredentials& credentials)
{
    ThreeLegs legs;
    std::unique_ptr<SignInExchange> exchange = newSspiExchange(package, credentials, "proxy.testdom.example");
    EXPECT_NE(exchange, nullptr);
    if (!exchange)
        return legs;
    std::string why;
    EXPECT_TRUE(exchange->next("", legs.negotiate, why)) << why;
    legs.doneAfterFirst = exchange->done();
    std::string challenge = ntlm::challengeMessage(serverChallenge, L"TESTDOM", L"PROXY");
    EXPECT_TRUE(exchange->next(challenge, legs.authenticate, why)) << why;
    legs.doneAfterSecond = exchange->done();
    return legs;
}

TEST(SspiExchange, TypedCredentialsAnswerTheProxysChallengeWithNtlmV2ForThatPassword)
{
    const struct {
        const wchar_t* typed;
        const wchar_t* password;
        const wchar_t* user;    // as the answer must name them
        const wchar_t* domain;  // null: whatever the package fills in for a bare user
    } cases[] = {
        {L"TESTDOM\\alice", L"Secret-1", L"alice", L"TESTDOM"},
        {L"alice@testdom.example", L"Secret-1", L"alice", L"testdom.example"},
        {L"bob", L"Secret-2", L"bob", nullptr},
        // Unicode throughout: a user and password beyond the ANSI code page.
        {L"TESTDOM\\J\u00F6rg", L"p\u00E4ss w\u00F6rd \u20AC\u4E2D", L"J\u00F6rg", L"TESTDOM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.typed));
        ThreeLegs legs = signIn(SignInPackage::ntlm, typed(c.typed, c.password));
        EXPECT_EQ(ntlm::messageType(legs.negotiate), 1u) << "first token: " << hex(legs.negotiate);
        EXPECT_EQ(legs.negotiate.substr(0, 8), std::string("NTLMSSP\0", 8));
        EXPECT_FALSE(legs.doneAfterFirst) << "NTLM needs the proxy's challenge before it is done";

        ntlm::Answer answer;
        ASSERT_TRUE(ntlm::readAnswer(legs.authenticate, answer)) << "third token: " << hex(legs.authenticate);
        EXPECT_TRUE(legs.doneAfterSecond) << "the authenticate message ends the exchange on this side";
        EXPECT_EQ(answer.user, c.user);
        // The domain's case is the client side's: Samba's (Wine's) sends it in capitals.
        if (c.domain != nullptr) {
            EXPECT_EQ(CompareStringOrdinal(answer.domain.data(), static_cast<int>(answer.domain.size()), c.domain, -1, TRUE),
                      CSTR_EQUAL)
                << utf8(answer.domain);
        }
        EXPECT_TRUE(ntlm::provesPassword(answer, serverChallenge, c.password))
            << "NT answer " << hex(answer.ntResponse) << " for " << utf8(answer.domain) << "\\" << utf8(answer.user);
        EXPECT_FALSE(ntlm::provesPassword(answer, serverChallenge, L"Secret-3"));
        // NTLMv2's blob carries the target information of this challenge, the server's name in it.
        std::wstring server = L"PROXY";
        EXPECT_NE(answer.ntResponse.find(std::string(reinterpret_cast<const char*>(server.data()), 10)),
                  std::string::npos);
    }
}

TEST(SspiExchange, AWrongTypedPasswordGivesAnAnswerTheServerRefuses)
{
    ThreeLegs legs = signIn(SignInPackage::ntlm, typed(L"TESTDOM\\alice", L"Secret-X"));
    ntlm::Answer answer;
    ASSERT_TRUE(ntlm::readAnswer(legs.authenticate, answer)) << "third token: " << hex(legs.authenticate);
    EXPECT_FALSE(ntlm::provesPassword(answer, serverChallenge, L"Secret-1"));
    EXPECT_TRUE(ntlm::provesPassword(answer, serverChallenge, L"Secret-X"));
}

bool underWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Negotiate over a proxy that speaks only NTLM. Windows wraps its first token in SPNEGO (an
// ASN.1 application tag, 0x60), which only a proxy's SPNEGO answer continues; Wine's Negotiate
// gives NTLM's own messages, which run to the end here.
TEST(SspiExchange, NegotiateWithTypedCredentialsStartsWithATokenAndRunsNtlmWhereItGivesIt)
{
    std::unique_ptr<SignInExchange> exchange =
        newSspiExchange(SignInPackage::negotiate, typed(L"TESTDOM\\alice", L"Secret-1"), "proxy.testdom.example");
    ASSERT_NE(exchange, nullptr);
    std::string token, why;
    ASSERT_TRUE(exchange->next("", token, why)) << why;
    ASSERT_FALSE(token.empty());
    EXPECT_FALSE(exchange->done());
    if (ntlm::messageType(token) != 1) {
        EXPECT_EQ(static_cast<unsigned char>(token[0]), 0x60) << "neither NTLM nor SPNEGO: " << hex(token);
        return;
    }
    ASSERT_TRUE(exchange->next(ntlm::challengeMessage(serverChallenge, L"TESTDOM", L"PROXY"), token, why)) << why;
    EXPECT_TRUE(exchange->done());
    ntlm::Answer answer;
    ASSERT_TRUE(ntlm::readAnswer(token, answer)) << hex(token);
    EXPECT_TRUE(ntlm::provesPassword(answer, serverChallenge, L"Secret-1"));
}

// The current user's own sign-in: no password typed or stored. What a domain's proxy makes of it
// cannot be shown on a machine outside a domain, and Wine has no Windows sign-in at all.
TEST(SspiExchange, TheCurrentUsersCredentialsAreAcquiredAndAnyRefusalIsInWords)
{
    for (SignInPackage package : {SignInPackage::negotiate, SignInPackage::ntlm}) {
        SCOPED_TRACE(package == SignInPackage::ntlm ? "NTLM" : "Negotiate");
        std::unique_ptr<SignInExchange> exchange = newSspiExchange(package, SignInCredentials{}, "proxy.testdom.example");
        ASSERT_NE(exchange, nullptr);
        std::string token, why;
        if (exchange->next("", token, why)) {
            EXPECT_FALSE(token.empty());
            continue;
        }
        // Under Wine, Negotiate takes the credentials and then finds none to use for its first
        // token (SEC_E_NO_CREDENTIALS): it has no Kerberos ticket.
        EXPECT_EQ(why.rfind("Windows' sign-in was refused: ", 0), 0u) << why;
        EXPECT_NE(exchange->failureStatus(), 0);
    }
}

TEST(SspiExchange, TheCurrentUsersNtlmAnswersWithTheirName)
{
    std::unique_ptr<SignInExchange> exchange =
        newSspiExchange(SignInPackage::ntlm, SignInCredentials{}, "proxy.testdom.example");
    std::string negotiate, authenticate, why;
    ASSERT_TRUE(exchange->next("", negotiate, why)) << why;
    EXPECT_EQ(ntlm::messageType(negotiate), 1u) << hex(negotiate);
    bool answered = exchange->next(ntlm::challengeMessage(serverChallenge, L"TESTDOM", L"PROXY"), authenticate, why);
    if (!answered && underWine()) {
        // Samba's ntlm_auth answers for the current user only with the password winbindd keeps
        // from a sign-in, and no winbindd runs (nor is there a domain to sign in to).
        GTEST_SKIP() << "Wine: the challenge's InitializeSecurityContextW refused, " << why;
    }
    ASSERT_TRUE(answered) << why;
    EXPECT_TRUE(exchange->done());
    ntlm::Answer answer;
    ASSERT_TRUE(ntlm::readAnswer(authenticate, answer)) << hex(authenticate);
    wchar_t user[256];
    DWORD size = 256;
    ASSERT_TRUE(GetUserNameW(user, &size));
    EXPECT_EQ(CompareStringOrdinal(answer.user.data(), static_cast<int>(answer.user.size()), user, -1, TRUE), CSTR_EQUAL)
        << utf8(answer.user);
}

TEST(SspiExchange, RefusalsAreSaidInWordsAndStayRefused)
{
    std::string token, why;

    std::unique_ptr<SignInExchange> unknown =
        newSspiExchange(static_cast<SignInPackage>(7), typed(L"alice", L"Secret-1"), "proxy.testdom.example");
    ASSERT_NE(unknown, nullptr);
    EXPECT_FALSE(unknown->next("", token, why));
    EXPECT_EQ(why, "Windows' sign-in could not begin: Windows has no such security package (0x80090305)");
    EXPECT_EQ(static_cast<unsigned long>(unknown->failureStatus()), 0x80090305ul);
    EXPECT_TRUE(token.empty());

    // A challenge that is no NTLM message, and one cut short: refused, never read past.
    const std::string challenge = ntlm::challengeMessage(serverChallenge, L"TESTDOM", L"PROXY");
    for (const std::string& bad : {std::string("HTTP/1.1 200 OK\r\n\r\n"), challenge.substr(0, 30), std::string()}) {
        SCOPED_TRACE(hex(bad));
        std::unique_ptr<SignInExchange> exchange =
            newSspiExchange(SignInPackage::ntlm, typed(L"TESTDOM\\alice", L"Secret-1"), "proxy.testdom.example");
        ASSERT_TRUE(exchange->next("", token, why)) << why;
        why.clear();
        EXPECT_FALSE(exchange->next(bad, token, why));
        EXPECT_EQ(why.rfind("Windows' sign-in was refused: ", 0), 0u) << why;
        EXPECT_NE(why.find("(0x8009"), std::string::npos) << why;
        EXPECT_NE(exchange->failureStatus(), 0);
        EXPECT_TRUE(token.empty());
        // A failed context is not used again, even for a good challenge.
        EXPECT_FALSE(exchange->next(challenge, token, why));
    }

    // A proxy that asks again after the last token did not take the sign-in.
    std::unique_ptr<SignInExchange> exchange =
        newSspiExchange(SignInPackage::ntlm, typed(L"TESTDOM\\alice", L"Secret-1"), "proxy.testdom.example");
    ASSERT_TRUE(exchange->next("", token, why)) << why;
    ASSERT_TRUE(exchange->next(challenge, token, why)) << why;
    ASSERT_TRUE(exchange->done());
    EXPECT_FALSE(exchange->next(challenge, token, why));
    EXPECT_EQ(why, "Windows' sign-in was refused: the logon attempt failed (0x8009030C)");
    EXPECT_EQ(static_cast<unsigned long>(exchange->failureStatus()), 0x8009030Cul);
}

}  // namespace
