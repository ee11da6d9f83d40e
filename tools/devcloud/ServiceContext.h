#pragma once

#include "Database.h"
#include "FailureSchedule.h"
#include "Jwt.h"
#include "Options.h"
#include "SignInRefusal.h"
#include "SignInUser.h"
#include "SigningKey.h"

#include <string>

namespace devcloud {

// What the services share. A service added later (the object-store sync
// service) verifies the hosted authentication service's ID tokens through
// `idTokens`.
struct ServiceContext
{
    const Options& options;
    std::string baseUrl;
    Database& database;
    // The OpenID provider's key and the hosted authentication service's key:
    // two parties, two keys, so a token of one is never taken for the other's.
    const SigningKey& providerKey;
    const SigningKey& authKey;
    // Google ID tokens: signed by the provider, issued by the base URL, any audience.
    const jwt::TokenVerifier& googleIdTokens;
    // The service's ID tokens: issuer "https://securetoken.google.com/<project>", audience the project.
    const jwt::TokenVerifier& idTokens;
    FailureSchedule& failures;
    SignInUserChoice& signInUser;
    SignInRefusals& signInRefusals;
};

} // namespace devcloud
