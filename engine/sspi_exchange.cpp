// The Windows security packages' side of a proxy sign-in.
#include "engine/sign_in_exchange.h"

#include "engine/proxy_settings.h"

SignInCredentials::~SignInCredentials()
{
    wipe(reinterpret_cast<char*>(password.data()), password.size() * sizeof(wchar_t));
}

std::unique_ptr<SignInExchange> newSspiExchange(SignInPackage, const SignInCredentials&, const std::string&)
{
    return nullptr;
}
