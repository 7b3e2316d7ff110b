// What makes the exchange of a Windows sign-in for an HTTP proxy, as the program gives it to the
// engine at its start.
#pragma once

#include "engine/sign_in_exchange.h"

#include <memory>
#include <string>

// user and password as SignInCredentials takes them; the caller wipes its copies.
using SignInMaker = std::unique_ptr<SignInExchange> (*)(SignInPackage package, const std::wstring& user,
                                                        const std::wstring& password, const std::string& proxyHost);

// The program's maker: windowsSignInMaker for Quillor itself, a stand-in for a test, null (no
// Windows sign-in) until one is given. Given rather than called by name so that a test can put a
// sign-in of its own, or none, in the place of Windows' packages.
void useSignInMaker(SignInMaker maker);
SignInMaker signInMaker();

// newSspiExchange with the credentials given.
std::unique_ptr<SignInExchange> windowsSignInMaker(SignInPackage package, const std::wstring& user,
                                                   const std::wstring& password, const std::string& proxyHost);
