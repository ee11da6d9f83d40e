#pragma once

namespace cloud {

// Configures the hosted authentication and realtime database clients from the
// hosted services' settings file (bundle, overridden by the user's
// configuration directory). Missing settings are printed; the clients then
// answer every request with an error. Later calls change nothing.
void configureHostedServices();

} // namespace cloud
