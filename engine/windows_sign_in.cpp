// The Windows sign-in for an HTTP proxy through Windows' own security packages, as the program
// gives it to the engine.
#include "engine/sign_in_maker.h"

std::unique_ptr<SignInExchange> windowsSignInMaker(SignInPackage package, const std::wstring& user,
                                                   const std::wstring& password, const std::string& proxyHost)
{
    SignInCredentials credentials;
    credentials.user = user;
    credentials.password = password;
    return newSspiExchange(package, credentials, proxyHost);
}
