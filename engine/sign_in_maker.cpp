// What makes the exchange of a Windows sign-in for an HTTP proxy.
#include "engine/sign_in_maker.h"

#include <atomic>

namespace {

std::atomic<SignInMaker> given{nullptr};

}  // namespace

void useSignInMaker(SignInMaker maker)
{
    given = maker;
}

SignInMaker signInMaker()
{
    return given.load();
}
