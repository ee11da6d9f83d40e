/*
 * Signs users in against the hosted service, keeps the session in memory and in the keychain, and
 * renews its ID token on demand. At construction the remembered session is read back; listeners
 * get their first call once that read has answered. Sign-in, renewal and restoring all end in
 * m_session, and sign-in and renewal also write it to the keychain. A generation number, raised by
 * sign-in and sign-out, lets answers that belong to an earlier session be recognised and dropped.
 * Callers who need a token during a renewal share one request.
 */
#include "cloud/HostedAuthClient.h"

#include "cloud/HostedAuthError.h"

#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/InstallationSettings.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QJsonDocument>
#include <QUrlQuery>

namespace cloud {

namespace {

constexpr int kFormatVersion = 1;

QString describeFailure(const HttpClient::Response& response)
{
    return HostedAuthError::fromFailure(response).description();
}

QString malformedAnswer()
{
    return HostedAuthError{HostedAuthError::Code::malformedAnswer}.description();
}

std::optional<QString> nonEmpty(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Reads a duration sent either as a number or as decimal text: 3600 and "3600" both give 3600.
// Zero, negative values and other text give none, so callers treat them as a malformed answer.
std::optional<qint64> seconds(const QJsonValue& value)
{
    bool ok = value.isDouble();
    const qint64 result = ok ? qint64(value.toDouble()) : value.toString().toLongLong(&ok);
    if (!ok || result <= 0)
        return std::nullopt;
    return result;
}

// Serves both the sign-in answer and the keychain entry, so remember() has to write the same keys
// that are read here. Empty texts and an invalid photo address become absent values.
AuthUser userFrom(const QJsonObject& json, const QString& uid)
{
    AuthUser user{uid, nonEmpty(json.value("email")), nonEmpty(json.value("displayName")), std::nullopt};
    if (const auto photo = nonEmpty(json.value("photoUrl")); photo && QUrl(*photo).isValid())
        user.photoURL = QUrl(*photo);
    return user;
}

} // namespace

HostedAuthSettings HostedAuthSettings::fromSettings(const platform::InstallationSettings& settings)
{
    return HostedAuthSettings{
        settings.string("API_KEY"),
        QUrl(settings.string("AUTH_HOST", "https://identitytoolkit.googleapis.com")),
        QUrl(settings.string("SECURE_TOKEN_HOST", "https://securetoken.googleapis.com")),
        settings.string("PROJECT_ID"),
    };
}

QString HostedAuthClient::keychainItemName(const QString& projectId)
{
    return platform::Bundle::identifier() + "HostedAuthUser." + projectId;
}

HostedAuthClient::HostedAuthClient(HostedAuthSettings settings, std::unique_ptr<SecretStore> keychain, QString keychainItemName)
    : m_settings(std::move(settings))
    , m_keychain(std::move(keychain))
    , m_keychainItemName(std::move(keychainItemName))
{
    // Last, since it uses the keychain and item name set above. Until the read answers,
    // currentUser() reports nobody unless a sign-in comes first.
    restore();
}

// Runs the block from the event loop rather than inside the caller, so a caller has returned
// before its completion runs. Blocks still queued when m_context is destroyed are dropped by Qt.
void HostedAuthClient::later(std::function<void()> block)
{
    QMetaObject::invokeMethod(&m_context, std::move(block), Qt::QueuedConnection);
}

QUrl HostedAuthClient::endpoint(const QUrl& host, const QString& path) const
{
    QUrl url = HttpClient::withPath(host, path);
    QUrlQuery query(url);
    // QUrlQuery leaves a plus sign as it is, and servers commonly read that as a space. Encoding
    // the value first turns "a+b" into "a%2Bb", which arrives intact; the form fields below are
    // treated the same way.
    query.addQueryItem("key", QString::fromLatin1(QUrl::toPercentEncoding(m_settings.apiKey)));
    url.setQuery(query);
    return url;
}

// None means the host may be used. Callers check this before they build a request, so neither the
// key nor a token goes to a refused host.
std::optional<QString> HostedAuthClient::endpointProblem(const QUrl& host) const
{
    if (m_settings.apiKey.isEmpty())
        return QStringLiteral("The hosted authentication service is not configured: its API key is missing.");
    if (!HttpClient::isAllowedEndpoint(host))
        return QStringLiteral("The hosted authentication service at %1 is refused: only https is allowed, except on this machine.").arg(HttpClient::printable(host));
    return std::nullopt;
}

void HostedAuthClient::restore()
{
    // If this is 4 when the read starts and a sign-in raises it to 5, the stored user is ignored
    // when the read answers.
    const quint64 generation = m_generation;
    m_keychain->read(m_keychainItemName, [this, generation](std::optional<QByteArray> data, std::optional<QString> error) {
        // A sign-in or sign-out while the keychain was asked wins over what it held.
        if (generation == m_generation && data) {
            const QJsonObject json = QJsonDocument::fromJson(*data).object();
            const auto uid = nonEmpty(json.value("uid"));
            const auto refreshToken = nonEmpty(json.value("refreshToken"));
            // The refresh token is required because the rest can be renewed from it. A missing ID
            // token reads as empty and a missing expiry as 1970, and either one makes getIDToken()
            // ask for a new token.
            if (json.value("version").toInt() == kFormatVersion && uid && refreshToken) {
                m_session = Session{userFrom(json, *uid), json.value("idToken").toString(), *refreshToken,
                                    QDateTime::fromMSecsSinceEpoch(qint64(json.value("expiresAt").toDouble()), QTimeZone::utc())};
            } else {
                platform::Console::print("The remembered user in the keychain cannot be read; nobody is signed in.");
            }
        }
        if (error)
            platform::Console::print("Unable to look up the remembered user: " + *error);
        // Set even when the read failed or found nothing, because listeners wait for this answer
        // and must then hear that nobody is signed in.
        m_restored = true;
        // These listeners registered before the read answered. Their handles stay in the set until
        // callFirstTime() takes them out.
        for (ListenerHandle handle : m_awaitingFirstCall)
            later([this, handle] { callFirstTime(handle); });
    });
}

std::optional<AuthUser> HostedAuthClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

void HostedAuthClient::getIDToken(std::function<void(std::optional<QString>, std::optional<QString>)> completion)
{
    if (!m_session)
        return later([completion] { completion(std::nullopt, QStringLiteral("No user is signed in.")); });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The margin avoids handing out a token that would expire on its way to the server. An empty
    // token is renewed whatever its expiry says.
    if (!m_session->idToken.isEmpty() && now.secsTo(m_session->expiration) > refreshMarginSeconds)
        return later([completion, token = m_session->idToken] { completion(token, std::nullopt); });
    // The first caller in the list starts the request and later ones just join it: with three
    // callers, one request goes out and all three get its result. Each path of refreshIdToken()
    // must therefore end in finishTokenRequests(); otherwise the list would never empty and no
    // further renewal would start.
    m_tokenRequests.push_back(std::move(completion));
    if (m_tokenRequests.size() == 1)
        refreshIdToken();
}

void HostedAuthClient::refreshIdToken()
{
    if (auto problem = endpointProblem(m_settings.secureTokenHost))
        return later([this, problem] { finishTokenRequests(std::nullopt, problem); });
    QUrlQuery form;
    form.addQueryItem("grant_type", "refresh_token");
    form.addQueryItem("refresh_token", QString::fromLatin1(QUrl::toPercentEncoding(m_session->refreshToken)));
    const quint64 generation = m_generation;
    m_http.postForm(endpoint(m_settings.secureTokenHost, "/v1/token"), form, [this, generation](const HttpClient::Response& response) {
        // After a sign-out or a new sign-in this answer belongs to an earlier session, so its
        // tokens must not be stored in the present one.
        if (generation != m_generation || !m_session)
            return finishTokenRequests(std::nullopt, QStringLiteral("The signed-in user changed while its ID token was renewed."));
        if (!response.succeeded())
            return finishTokenRequests(std::nullopt, describeFailure(response));
        const auto json = response.jsonObject().value_or(QJsonObject());
        const auto idToken = nonEmpty(json.value("id_token"));
        const auto lifetime = seconds(json.value("expires_in"));
        const auto userId = nonEmpty(json.value("user_id"));
        // The user ID may be left out of the answer, but one that differs from the signed-in user
        // makes the whole answer unusable. Nothing in the session has been changed at this point.
        if (!idToken || !lifetime || (userId && *userId != m_session->user.uid))
            return finishTokenRequests(std::nullopt, malformedAnswer());
        m_session->idToken = *idToken;
        // The lifetime counts from the moment the answer is handled: 3600 puts the expiry one hour
        // from now.
        m_session->expiration = QDateTime::currentDateTimeUtc().addSecs(*lifetime);
        // A new refresh token replaces the old one; without one, the old one stays in use.
        if (const auto refreshToken = nonEmpty(json.value("refresh_token")))
            m_session->refreshToken = *refreshToken;
        // Written before the callers run, so that if one of them signs out, its removal is
        // requested after this write and not before it.
        remember();
        finishTokenRequests(*idToken, std::nullopt);
    });
}

void HostedAuthClient::finishTokenRequests(std::optional<QString> token, std::optional<QString> error)
{
    // The list is emptied before the calls. A completion that asks for a token again then starts a
    // fresh list instead of changing the one being walked through.
    const auto waiting = std::exchange(m_tokenRequests, {});
    for (const auto& completion : waiting)
        completion(token, error);
}

void HostedAuthClient::signIn(const GoogleCredential& credential, std::function<void(std::optional<QString>)> completion)
{
    QUrlQuery body;
    body.addQueryItem("id_token", QString::fromLatin1(QUrl::toPercentEncoding(credential.idToken)));
    body.addQueryItem("access_token", QString::fromLatin1(QUrl::toPercentEncoding(credential.accessToken)));
    body.addQueryItem("providerId", "google.com");
    // The credential travels as form-encoded text inside a JSON request, so it must be fully
    // encoded here; postJson sees it as one plain string.
    signInWithPostBody(body.query(QUrl::FullyEncoded), std::move(completion));
}

void HostedAuthClient::signInWithOAuthCredential(const OAuthCredential& credential, std::function<void(std::optional<QString>)> completion)
{
    QUrlQuery body;
    body.addQueryItem("id_token", QString::fromLatin1(QUrl::toPercentEncoding(credential.idToken)));
    body.addQueryItem("providerId", QString::fromLatin1(QUrl::toPercentEncoding(credential.providerID)));
    // Sent along when the caller has one, so the service can compare its hash with the one in the
    // ID token.
    if (!credential.rawNonce.isEmpty())
        body.addQueryItem("nonce", QString::fromLatin1(QUrl::toPercentEncoding(credential.rawNonce)));
    signInWithPostBody(body.query(QUrl::FullyEncoded), std::move(completion));
}

// The common end of both sign-ins. The session is replaced only after a complete answer, so a
// failed attempt leaves an earlier user signed in.
void HostedAuthClient::signInWithPostBody(const QString& postBody, std::function<void(std::optional<QString>)> completion)
{
    if (auto problem = endpointProblem(m_settings.authHost))
        return later([completion, problem] { completion(problem); });
    const QJsonObject request{
        {"postBody", postBody},
        {"requestUri", "http://localhost"},
        {"returnSecureToken", true},
        {"returnIdpCredential", true},
    };
    m_http.postJson(endpoint(m_settings.authHost, "/v1/accounts:signInWithIdp"), request, [this, completion](const HttpClient::Response& response) {
        if (!response.succeeded())
            return completion(describeFailure(response));
        const auto json = response.jsonObject().value_or(QJsonObject());
        // A refusal may come as a success that carries no user.
        if (const auto refusal = HostedAuthError::fromSignInAnswer(json))
            return completion(refusal->description());
        const auto uid = nonEmpty(json.value("localId"));
        const auto idToken = nonEmpty(json.value("idToken"));
        const auto refreshToken = nonEmpty(json.value("refreshToken"));
        const auto lifetime = seconds(json.value("expiresIn"));
        // A session needs all four: without the refresh token or the lifetime it could not be
        // renewed in time.
        if (!uid || !idToken || !refreshToken || !lifetime)
            return completion(malformedAnswer());
        // Makes a keychain read or token renewal still under way count as outdated, so it cannot
        // overwrite the new session.
        ++m_generation;
        m_session = Session{userFrom(json, *uid), *idToken, *refreshToken, QDateTime::currentDateTimeUtc().addSecs(*lifetime)};
        remember();
        // The session is already in place, so currentUser() gives the new user to the completion
        // and then to the listeners.
        completion(std::nullopt);
        notifyListeners();
    });
}

std::optional<QString> HostedAuthClient::signOut()
{
    // Raised even when nobody is signed in, since the keychain read may still be under way and
    // would otherwise bring the remembered user back.
    ++m_generation;
    const bool wasSignedIn = m_session.has_value();
    m_session.reset();
    m_keychain->remove(m_keychainItemName, [](std::optional<QString> error) {
        if (error)
            platform::Console::print("Unable to forget the signed-in user in the keychain: " + *error);
    });
    // Without a session nothing changed for the listeners; those still waiting for their first
    // call get it separately.
    if (wasSignedIn)
        notifyListeners();
    return std::nullopt;
}

// Writes the whole session, replacing the stored entry. Absent optional fields are left out, which
// userFrom() reads back as absent.
void HostedAuthClient::remember()
{
    if (!m_session)
        return;
    QJsonObject json{
        {"version", kFormatVersion},
        {"uid", m_session->user.uid},
        {"idToken", m_session->idToken},
        {"refreshToken", m_session->refreshToken},
        {"expiresAt", double(m_session->expiration.toMSecsSinceEpoch())},
    };
    if (m_session->user.email)
        json.insert("email", *m_session->user.email);
    if (m_session->user.displayName)
        json.insert("displayName", *m_session->user.displayName);
    if (m_session->user.photoURL)
        json.insert("photoUrl", m_session->user.photoURL->toString());
    m_keychain->write(m_keychainItemName, QJsonDocument(json).toJson(QJsonDocument::Compact), [](std::optional<QString> error) {
        if (error)
            platform::Console::print("Unable to remember the signed-in user in the keychain: " + *error);
    });
}

HostedAuth::ListenerHandle HostedAuthClient::addStateDidChangeListener(StateListener listener)
{
    const ListenerHandle handle = m_nextHandle++;
    m_listeners.emplace(handle, std::move(listener));
    m_awaitingFirstCall.insert(handle);
    // Before the keychain has answered, the handle just waits in the set and restore() queues its
    // call.
    if (m_restored)
        later([this, handle] { callFirstTime(handle); });
    return handle;
}

void HostedAuthClient::callFirstTime(ListenerHandle handle)
{
    const auto it = m_listeners.find(handle);
    // Taking the handle out of the set is what limits the first call to one. It is gone already if
    // the listener was removed or has heard of a change in the meantime, and then nothing is
    // called.
    if (!m_awaitingFirstCall.erase(handle) || it == m_listeners.end())
        return;
    // A copy: the listener may remove itself (and so destroy the stored one) while it runs.
    const StateListener listener = it->second;
    listener(currentUser());
}

// Clearing both places turns a first call that is already queued into a no-op.
void HostedAuthClient::removeStateDidChangeListener(ListenerHandle handle)
{
    m_listeners.erase(handle);
    m_awaitingFirstCall.erase(handle);
}

void HostedAuthClient::notifyListeners()
{
    // Handles are collected first because listeners may add or remove entries, which could
    // invalidate an iterator over the map. One added during the round is not in this list and gets
    // its own first call.
    std::vector<ListenerHandle> handles;
    for (const auto& entry : m_listeners)
        handles.push_back(entry.first);
    const auto user = currentUser();
    for (ListenerHandle handle : handles) {
        // A listener may remove others (or itself) while they are called.
        const auto it = m_listeners.find(handle);
        if (it == m_listeners.end())
            continue;
        // A change reported before the first call replaces it.
        m_awaitingFirstCall.erase(handle);
        const StateListener listener = it->second;
        listener(user);
    }
}

} // namespace cloud
