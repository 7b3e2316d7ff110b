// The Windows security packages' side of a proxy sign-in: credentials from the package (the
// user's own sign-in, or the user and password typed), then one security context whose output
// tokens answer the proxy's challenges in turn.
#include "engine/sign_in_exchange.h"

#include "engine/proxy_settings.h"
#include "engine/system_library.h"

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

#include <algorithm>
#include <cstdio>
#include <vector>

SignInCredentials::~SignInCredentials()
{
    // A password that was once longer leaves its end beyond the size: resizing to the capacity
    // overwrites that without moving the text.
    password.resize(password.capacity());
    wipe(reinterpret_cast<char*>(password.data()), password.size() * sizeof(wchar_t));
}

namespace {

// Windows' security packages, from secur32.dll loaded the first time a sign-in is asked for
// rather than imported: most users never sign in to a proxy this way, and an imported DLL is
// loaded at every start with all it brings (under Wine, Windows Sockets among it). Null where
// the DLL or its table is missing. The DLL stays loaded for the process's life, as the table
// and every handle made through it are its.
const SecurityFunctionTableW* securityFunctions()
{
    // Made once, by the first caller, while any others wait for it.
    static const SecurityFunctionTableW* const table = []() -> const SecurityFunctionTableW* {
        HMODULE secur32 = loadSystemLibrary(L"secur32.dll");
        if (secur32 == nullptr)
            return nullptr;
        auto initSecurityInterface = reinterpret_cast<INIT_SECURITY_INTERFACE_W>(
            reinterpret_cast<void*>(GetProcAddress(secur32, "InitSecurityInterfaceW")));
        return initSecurityInterface != nullptr ? initSecurityInterface() : nullptr;
    }();
    return table;
}

// What an HTTP client asks of the context: a sign-in bound to the one connection it goes over,
// each token in a buffer the package allocates.
constexpr ULONG contextRequirements = ISC_REQ_CONNECTION | ISC_REQ_ALLOCATE_MEMORY;

class CredentialsHandle {
public:
    explicit CredentialsHandle(const SecurityFunctionTableW* functions) : sspi(functions) {}
    ~CredentialsHandle()
    {
        if (held)
            sspi->FreeCredentialsHandle(&handle);
    }
    CredentialsHandle(const CredentialsHandle&) = delete;
    CredentialsHandle& operator=(const CredentialsHandle&) = delete;

    // For AcquireCredentialsHandleW to fill; call taken() once it has.
    CredHandle* out() { return &handle; }
    void taken() { held = true; }
    CredHandle* get() { return &handle; }

private:
    const SecurityFunctionTableW* sspi;
    CredHandle handle{};
    bool held = false;
};

class ContextHandle {
public:
    explicit ContextHandle(const SecurityFunctionTableW* functions) : sspi(functions) {}
    ~ContextHandle()
    {
        if (held)
            sspi->DeleteSecurityContext(&handle);
    }
    ContextHandle(const ContextHandle&) = delete;
    ContextHandle& operator=(const ContextHandle&) = delete;

    // Null before the first InitializeSecurityContextW has made the context, as that call asks.
    CtxtHandle* current() { return held ? &handle : nullptr; }
    CtxtHandle* out() { return &handle; }
    void taken() { held = true; }

private:
    const SecurityFunctionTableW* sspi;
    CtxtHandle handle{};
    bool held = false;
};

// A token the package allocated (ISC_REQ_ALLOCATE_MEMORY), freed as the package asks.
class PackageBuffer {
public:
    explicit PackageBuffer(const SecurityFunctionTableW* functions) : sspi(functions) {}
    ~PackageBuffer()
    {
        if (buffer.pvBuffer != nullptr)
            sspi->FreeContextBuffer(buffer.pvBuffer);
    }
    PackageBuffer(const PackageBuffer&) = delete;
    PackageBuffer& operator=(const PackageBuffer&) = delete;

    SecBuffer buffer{0, SECBUFFER_TOKEN, nullptr};

private:
    const SecurityFunctionTableW* sspi;
};

// A typed "DOMAIN\user" or "user@domain" taken apart as SEC_WINNT_AUTH_IDENTITY_W wants it, with
// a copy of the password that is wiped when the identity goes. The package keeps copies of its
// own once it has the credentials, so the identity lives only as long as that call.
class TypedIdentity {
public:
    explicit TypedIdentity(const SignInCredentials& credentials)
        : password(credentials.password.size() + 1, L'\0')
    {
        // Sized once, with its terminator, so that no reallocation leaves a copy behind.
        std::copy(credentials.password.begin(), credentials.password.end(), password.begin());
        const std::wstring& typed = credentials.user;
        std::size_t backslash = typed.find(L'\\');
        std::size_t at = typed.rfind(L'@');
        if (backslash != std::wstring::npos) {
            domain.assign(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(backslash));
            user.assign(typed.begin() + static_cast<std::ptrdiff_t>(backslash) + 1, typed.end());
        } else if (at != std::wstring::npos) {
            user.assign(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(at));
            domain.assign(typed.begin() + static_cast<std::ptrdiff_t>(at) + 1, typed.end());
        } else {
            user.assign(typed.begin(), typed.end());
        }
        // The lengths count no terminator; each buffer ends with one all the same.
        identity.UserLength = static_cast<unsigned long>(user.size());
        identity.DomainLength = static_cast<unsigned long>(domain.size());
        identity.PasswordLength = static_cast<unsigned long>(password.size() - 1);
        user.push_back(L'\0');
        domain.push_back(L'\0');
        identity.User = reinterpret_cast<unsigned short*>(user.data());
        identity.Domain = identity.DomainLength > 0 ? reinterpret_cast<unsigned short*>(domain.data()) : nullptr;
        identity.Password = reinterpret_cast<unsigned short*>(password.data());
        identity.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
    }
    ~TypedIdentity() { wipe(reinterpret_cast<char*>(password.data()), password.size() * sizeof(wchar_t)); }
    TypedIdentity(const TypedIdentity&) = delete;
    TypedIdentity& operator=(const TypedIdentity&) = delete;

    SEC_WINNT_AUTH_IDENTITY_W* get() { return &identity; }

private:
    std::vector<wchar_t> user;
    std::vector<wchar_t> domain;
    std::vector<wchar_t> password;
    SEC_WINNT_AUTH_IDENTITY_W identity{};
};

struct StatusWords {
    SECURITY_STATUS status;
    const char* words;
};

// The refusals a sign-in to a proxy meets, in the words of this program's messages.
constexpr StatusWords knownStatuses[] = {
    {SEC_E_LOGON_DENIED, "the logon attempt failed"},
    {SEC_E_UNKNOWN_CREDENTIALS, "the package does not know the credentials given"},
    {SEC_E_NO_CREDENTIALS, "there are no credentials for the package to use"},
    {SEC_E_NOT_OWNER, "the credentials are not this user's"},
    {SEC_E_SECPKG_NOT_FOUND, "Windows has no such security package"},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "Windows' security packages (secur32.dll) could not be loaded"},
    {SEC_E_INVALID_TOKEN, "the proxy's challenge is not a token the package can read"},
    {SEC_E_INCOMPLETE_MESSAGE, "the proxy's challenge is cut short"},
    {SEC_E_TARGET_UNKNOWN, "the domain does not know the proxy's name"},
    {SEC_E_WRONG_PRINCIPAL, "the proxy's name is not the one its account has in the domain"},
    {SEC_E_NO_AUTHENTICATING_AUTHORITY, "no domain controller could be reached"},
    {SEC_E_TIME_SKEW, "this computer's clock is too far from the domain's"},
    {SEC_E_CONTEXT_EXPIRED, "the sign-in has expired"},
    {SEC_E_ALGORITHM_MISMATCH, "the proxy and this computer have no method in common"},
    {SEC_E_DOWNGRADE_DETECTED, "the proxy's challenge asks for a weaker method than was offered"},
    {SEC_E_INTERNAL_ERROR, "the Local Security Authority cannot be contacted"},
    {SEC_E_INSUFFICIENT_MEMORY, "there is not enough memory"},
    {SEC_E_UNSUPPORTED_FUNCTION, "the package does not do what was asked"},
    {SEC_E_INVALID_HANDLE, "the package's handle is not valid"},
};

// "Windows' sign-in was refused: the logon attempt failed (0x8009030C)".
std::string failureWords(const char* step, SECURITY_STATUS status)
{
    const char* reason = "the security package gave an error";
    for (const StatusWords& known : knownStatuses) {
        if (known.status == status)
            reason = known.words;
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return std::string("Windows' sign-in ") + step + ": " + reason + " (" + code + ")";
}

std::wstring servicePrincipalName(const std::string& proxyHost)
{
    std::wstring name = L"HTTP/";
    int length = MultiByteToWideChar(CP_UTF8, 0, proxyHost.data(), static_cast<int>(proxyHost.size()), nullptr, 0);
    if (length > 0) {
        std::wstring host(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, proxyHost.data(), static_cast<int>(proxyHost.size()), host.data(), length);
        name += host;
    }
    return name;
}

class SspiExchange final : public SignInExchange {
public:
    SspiExchange(SignInPackage package, const SignInCredentials& credentials, const std::string& proxyHost)
        : sspi(securityFunctions()), target(servicePrincipalName(proxyHost)), credentialsHandle(sspi), context(sspi)
    {
        if (sspi == nullptr) {
            fail("could not begin", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
            return;
        }
        const wchar_t* packageName = package == SignInPackage::negotiate ? L"Negotiate"
                                     : package == SignInPackage::ntlm    ? L"NTLM"
                                                                         : nullptr;
        if (packageName == nullptr) {
            fail("could not begin", SEC_E_SECPKG_NOT_FOUND);
            return;
        }
        SECURITY_STATUS status;
        TimeStamp expiry;
        if (credentials.user.empty()) {
            status = sspi->AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(packageName), SECPKG_CRED_OUTBOUND,
                                                     nullptr, nullptr, nullptr, nullptr, credentialsHandle.out(), &expiry);
        } else {
            TypedIdentity identity(credentials);
            status = sspi->AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(packageName), SECPKG_CRED_OUTBOUND,
                                                     nullptr, identity.get(), nullptr, nullptr, credentialsHandle.out(), &expiry);
        }
        if (status != SEC_E_OK) {
            fail("could not begin", status);
            return;
        }
        credentialsHandle.taken();
    }

    bool next(const std::string& challenge, std::string& token, std::string& why) override
    {
        token.clear();
        if (failed) {
            why = failedWhy;
            return false;
        }
        if (finished) {
            // The proxy asks again after the last token: it did not take the sign-in.
            return fail("was refused", SEC_E_LOGON_DENIED, why);
        }
        bool first = context.current() == nullptr;
        if (!first && challenge.empty())
            return fail("was refused", SEC_E_INVALID_TOKEN, why);

        std::vector<char> challengeBytes(challenge.begin(), challenge.end());
        SecBuffer in{static_cast<unsigned long>(challengeBytes.size()), SECBUFFER_TOKEN, challengeBytes.data()};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &in};
        PackageBuffer out(sspi);
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out.buffer};
        ULONG granted = 0;
        TimeStamp expiry;
        SECURITY_STATUS status = sspi->InitializeSecurityContextW(
            credentialsHandle.get(), context.current(), target.data(), contextRequirements, 0, SECURITY_NATIVE_DREP,
            first ? nullptr : &inDesc, 0, context.out(), &outDesc, &granted, &expiry);
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED && status != SEC_I_COMPLETE_NEEDED
            && status != SEC_I_COMPLETE_AND_CONTINUE)
            return fail("was refused", status, why);
        context.taken();
        if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
            SECURITY_STATUS completed = sspi->CompleteAuthToken(context.current(), &outDesc);
            if (completed != SEC_E_OK)
                return fail("could not complete its token", completed, why);
        }
        finished = status == SEC_E_OK || status == SEC_I_COMPLETE_NEEDED;
        if (out.buffer.pvBuffer != nullptr)
            token.assign(static_cast<const char*>(out.buffer.pvBuffer), out.buffer.cbBuffer);
        return true;
    }

    bool done() const override { return finished; }

    long failureStatus() const override { return lastFailure; }

private:
    void fail(const char* step, SECURITY_STATUS status)
    {
        failed = true;
        lastFailure = status;
        failedWhy = failureWords(step, status);
    }

    bool fail(const char* step, SECURITY_STATUS status, std::string& why)
    {
        fail(step, status);
        why = failedWhy;
        return false;
    }

    const SecurityFunctionTableW* sspi;
    std::wstring target;
    CredentialsHandle credentialsHandle;
    ContextHandle context;
    bool finished = false;
    // Once refused, the exchange stays refused: a context that failed is not used again.
    bool failed = false;
    SECURITY_STATUS lastFailure = SEC_E_OK;
    std::string failedWhy;
};

}  // namespace

std::unique_ptr<SignInExchange> newSspiExchange(SignInPackage package, const SignInCredentials& credentials,
                                                const std::string& proxyHost)
{
    return std::make_unique<SspiExchange>(package, credentials, proxyHost);
}
