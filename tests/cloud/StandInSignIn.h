#pragma once

#include "support/DevCloudProcess.h"
#include "support/FakeSecretStore.h"
#include "support/WaitFor.h"

#include "cloud/HostedAuthClient.h"
#include "cloud/KeychainSecretStore.h"
#include "cloud/OidcClient.h"
#include "platform/Bundle.h"
#include "platform/InstallationSettings.h"
#include "platform/UrlEventRouter.h"
#include "services/GCorvane.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>
#include <vector>

namespace testsupport {

// The Google sign-in as the running program does it, against a stand-in of its
// own: the shared GCorvane (its browser replaced by a handler that follows the
// authorize redirect itself) and the shared hosted client, configured from the
// settings files that the stand-in overrides; the redirect comes back from a
// second process through UrlEventRouter, as the desktop hands it over.
class StandInSignIn
{
public:
    enum class Browser { Consent, Deny, ForgeFirst };
    // Real keychain, or in-memory secrets shared by every client made.
    enum class Keychain { SecretService, InMemory };

    explicit StandInSignIn(Keychain keychain, QStringList cloudArguments = {})
        : cloud(std::move(cloudArguments)), m_keychain(keychain)
    {
        cloud.writeUserSettings();
        const platform::InstallationSettings installation("installation.json");
        oauthSettings = GCorvane::Settings{installation.string("oauthIssuer"), installation.string("oauthClientId"),
                                           installation.string("oauthClientSecret")};
        const platform::InstallationSettings hostedServices("hosted-services.json");
        hostedSettings = cloud::HostedAuthSettings::fromSettings(hostedServices);
        databaseUrl = QUrl(hostedServices.string("DATABASE_URL"));

        if (router.start({}) != platform::UrlEventRouter::Role::Primary)
            throw std::runtime_error("the URL event router did not start");
        // What the start-up wiring does with a URL event.
        QObject::connect(&router, &platform::UrlEventRouter::urlReceived, [](const QString& text) {
            const QUrl url(text);
            if (url.isValid())
                GCorvane::shared().resumeAuthorizationFlow(url);
        });
        launch();
    }

    ~StandInSignIn()
    {
        GCorvane::setShared(nullptr);
        cloud::HostedAuth::setAuth(nullptr);
        for (auto& process : m_secondStarts)
            process->waitForFinished(5000);
    }

    // New client objects, as a new launch of the program makes them.
    void launch()
    {
        GCorvane::setShared(nullptr);
        cloud::HostedAuth::setAuth(nullptr);
        GCorvane::setShared(std::make_unique<GCorvane>(
            std::make_unique<cloud::OidcClient>([this](const QUrl& url) { return openInBrowser(url); }),
            std::make_unique<cloud::KeychainStore>(secrets()), oauthSettings));
        GCorvane::shared().appendScope("email");
        cloud::HostedAuth::setAuth(std::make_unique<cloud::HostedAuthClient>(
            hostedSettings, secrets(), cloud::HostedAuthClient::keychainItemName(hostedSettings.projectId)));
    }

    // A control call of the stand-in (failures, next user, reset).
    void control(const QString& call, const QJsonObject& body = {})
    {
        QNetworkRequest request(QUrl(cloud.baseUrl() + "/__control/" + call));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson());
        waitFor([&] { return reply->isFinished(); }, 10000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status != 200)
            throw std::runtime_error("control call " + call.toStdString() + " failed");
    }

    QByteArray controlGet(const QString& call)
    {
        QNetworkReply* reply = m_network.get(QNetworkRequest(QUrl(cloud.baseUrl() + "/__control/" + call)));
        waitFor([&] { return reply->isFinished(); }, 10000);
        reply->deleteLater();
        return reply->readAll();
    }

    DevCloudProcess cloud;
    GCorvane::Settings oauthSettings;
    cloud::HostedAuthSettings hostedSettings;
    QUrl databaseUrl;
    Browser browser = Browser::Consent;
    // Changes the authorize request on its way to the stand-in (to make the provider refuse it).
    std::function<void(QUrlQuery&)> alterRequest;
    // Every authorize URL opened and every redirect URL handed over (they carry secrets).
    QStringList opened;
    QStringList redirects;
    std::shared_ptr<FakeSecretStore::Contents> inMemorySecrets = std::make_shared<FakeSecretStore::Contents>();

private:
    std::unique_ptr<cloud::SecretStore> secrets() const
    {
        if (m_keychain == Keychain::SecretService)
            return std::make_unique<cloud::KeychainSecretStore>(platform::Bundle::identifier());
        return std::make_unique<FakeSecretStore>(inMemorySecrets);
    }

    // The test's browser: asks the authorize endpoint (which consents at once)
    // and hands the redirect it answers to a second start of the program.
    bool openInBrowser(const QUrl& url)
    {
        opened << url.toString();
        const QUrlQuery query(url);
        const QString redirectUri = query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
        if (browser == Browser::Deny) {
            // A browser answers later, never inside the call that opened it.
            QMetaObject::invokeMethod(&m_network, [this, redirectUri, state] {
                secondStart(redirectUri + "?error=access_denied&error_description=End-User+aborted+interaction&state=" + state);
            }, Qt::QueuedConnection);
            return true;
        }
        QUrl asked = url;
        if (alterRequest) {
            QUrlQuery altered(asked);
            alterRequest(altered);
            asked.setQuery(altered);
        }
        QNetworkRequest request(asked);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, redirectUri] {
            const QString location = QString::fromUtf8(reply->rawHeader("Location"));
            reply->deleteLater();
            if (location.isEmpty())
                return;
            if (browser == Browser::ForgeFirst)
                secondStart(redirectUri + "?code=forged-code&state=forged-state");
            secondStart(location);
        });
        return true;
    }

    void secondStart(const QString& url)
    {
        redirects << url;
        auto process = std::make_unique<QProcess>();
        process->start(QUILLMERE_URL_FORWARDER, {router.socketName(), url});
        // One after the other, as a person's clicks would come.
        waitFor([&] { return process->state() == QProcess::NotRunning; }, 10000);
        m_secondStarts.push_back(std::move(process));
    }

    Keychain m_keychain;
    QTemporaryDir m_socketDirectory;
    platform::UrlEventRouter router{m_socketDirectory.filePath("url-events")};
    QNetworkAccessManager m_network;
    std::vector<std::unique_ptr<QProcess>> m_secondStarts;
};

} // namespace testsupport
