/*
 * Prints which of the required settings are empty, then calls both client accessors, once per
 * process.
 */
#include "cloud/HostedServices.h"

#include "cloud/HostedAuth.h"
#include "cloud/RealtimeDatabase.h"
#include "platform/Console.h"
#include "platform/InstallationSettings.h"

namespace cloud {

void configureHostedServices()
{
    // The initializer of a local static runs once, and a concurrent first caller waits for it. A
    // missing setting is only printed; both clients are still reached.
    static const bool configured = [] {
        const auto& settings = platform::InstallationSettings::hostedServices();
        for (const char* key : {"API_KEY", "PROJECT_ID", "DATABASE_URL"}) {
            if (settings.string(key).isEmpty())
                platform::Console::print(QStringLiteral("The hosted services' settings name no %1.").arg(key));
        }
        HostedAuth::auth();
        RealtimeDatabase::database();
        return true;
    }();
    (void)configured;
}

} // namespace cloud
