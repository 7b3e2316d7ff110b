// A sign-in to an HTTP proxy through a Windows security package: the tokens that go in its
// Proxy-Authorization header, each made from the proxy's last challenge.
#pragma once

#include <memory>
#include <string>

enum class SignInPackage { negotiate, ntlm };

struct SignInCredentials {
    // Empty: the Windows sign-in of the user Quillor runs as. Otherwise "DOMAIN\user",
    // "user@domain" or "user", with its password.
    std::wstring user;
    std::wstring password;
    ~SignInCredentials();
};

class SignInExchange {
public:
    virtual ~SignInExchange() = default;
    // The next token to send (raw bytes, not yet in base64), from the proxy's challenge, empty for
    // the first leg. False, with why in words, where the package refused.
    virtual bool next(const std::string& challenge, std::string& token, std::string& why) = 0;
    // Whether the last token made ends the exchange on this side.
    virtual bool done() const = 0;
    // Why the exchange failed, as the package's SECURITY_STATUS (SEC_E_LOGON_DENIED where the
    // proxy asked again after the last token), for words of the caller's own; 0 until it fails.
    virtual long failureStatus() const { return 0; }
};

// For the proxy of that host (the service "HTTP/host"). Never null: a package that is not there,
// or credentials it will not take, make the first next() fail in words.
std::unique_ptr<SignInExchange> newSspiExchange(SignInPackage package, const SignInCredentials& credentials,
                                                const std::string& proxyHost);
