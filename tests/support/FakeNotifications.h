#pragma once

// Fakes of the outside world for tests: an alert presenter that answers at once
// and a user-notification centre with a status set by the test, which keeps
// pending requests as the desktop's does (replaced and removed by identifier).

#include "platform/Alert.h"
#include "platform/UserNotificationCenter.h"

#include <QList>

namespace testsupport {

class FakeAlertPresenter : public platform::AlertPresenter
{
public:
    struct Shared
    {
        QList<platform::Alert> shown;
        int answer = 0;
    };
    explicit FakeAlertPresenter(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    // Installs a fake; the returned state stays valid after the fake is replaced.
    static std::shared_ptr<Shared> install(int answer = 0)
    {
        auto shared = std::make_shared<Shared>();
        shared->answer = answer;
        platform::AlertPresenter::setCurrent(std::make_unique<FakeAlertPresenter>(shared));
        return shared;
    }

    int runModal(const platform::Alert& alert) override
    {
        m_shared->shown.append(alert);
        return m_shared->answer;
    }
    void beginSheet(const platform::Alert& alert, QWidget*, std::function<void(int)> completion) override
    {
        m_shared->shown.append(alert);
        if (completion)
            completion(m_shared->answer);
    }

private:
    std::shared_ptr<Shared> m_shared;
};

class FakeUserNotificationCenter : public platform::UserNotificationCenter
{
public:
    struct Shared
    {
        platform::AuthorizationStatus status = platform::AuthorizationStatus::NotDetermined;
        int settingsOpened = 0;
        QList<platform::NotificationRequest> added; // every request added, in order
        QList<platform::NotificationRequest> pending;
    };
    explicit FakeUserNotificationCenter(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    static std::shared_ptr<Shared> install()
    {
        auto shared = std::make_shared<Shared>();
        platform::UserNotificationCenter::setCurrent(std::make_unique<FakeUserNotificationCenter>(shared));
        return shared;
    }

    // Answers synchronously, as a centre on another queue might before the caller returns.
    void requestAuthorization(std::function<void(bool, std::optional<QString>)> completion) override
    {
        completion(m_shared->status == platform::AuthorizationStatus::Authorized, std::nullopt);
    }
    void getAuthorizationStatus(std::function<void(platform::AuthorizationStatus)> completion) override
    {
        completion(m_shared->status);
    }
    void add(const platform::NotificationRequest& request, std::function<void(std::optional<QString>)> completion) override
    {
        m_shared->added.append(request);
        m_shared->pending.removeIf([&](const auto& r) { return r.identifier == request.identifier; });
        m_shared->pending.append(request);
        if (completion)
            completion(std::nullopt);
    }
    void removePendingRequests(const QStringList& identifiers) override
    {
        m_shared->pending.removeIf([&](const auto& r) { return identifiers.contains(r.identifier); });
    }
    QList<platform::NotificationRequest> pendingRequests() const override { return m_shared->pending; }
    void openNotificationSettings() override { ++m_shared->settingsOpened; }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace testsupport
