#pragma once

// What the tests of the Tasks page's task views share: a user-notification centre
// that keeps pending requests like the desktop's, and a fixture with a fresh
// store, fake alerts and notifications and clean user defaults.

#include "models/Records.h"
#include "platform/Console.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "ui/tasks/OnboardingGuide.h"
#include "support/FakeNotifications.h"
#include "support/QtPrinters.h"
#include "support/RealmManagerFixture.h"
#include "support/WidgetChecks.h"

#include <QApplication>
#include <QUuid>

namespace taskstest {

// Pending requests replaced and removed by identifier, answers later like the real centre.
class RecordingNotificationCenter : public platform::UserNotificationCenter
{
public:
    struct Shared
    {
        platform::AuthorizationStatus status = platform::AuthorizationStatus::Authorized;
        QList<platform::NotificationRequest> pending;
        QList<platform::NotificationRequest> added;
        QList<QStringList> removals;
        std::optional<QString> refusal; // the error every add answers, when set
    };
    explicit RecordingNotificationCenter(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    static std::shared_ptr<Shared> install()
    {
        auto shared = std::make_shared<Shared>();
        platform::UserNotificationCenter::setCurrent(std::make_unique<RecordingNotificationCenter>(shared));
        return shared;
    }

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
        if (!m_shared->refusal) {
            m_shared->pending.removeIf([&](const auto& r) { return r.identifier == request.identifier; });
            m_shared->pending.append(request);
        }
        if (completion)
            completion(m_shared->refusal);
    }
    void removePendingRequests(const QStringList& identifiers) override
    {
        m_shared->removals.append(identifiers);
        m_shared->pending.removeIf([&](const auto& r) { return identifiers.contains(r.identifier); });
    }
    QList<platform::NotificationRequest> pendingRequests() const override { return m_shared->pending; }

private:
    std::shared_ptr<Shared> m_shared;
};

// What the guide draws in red is drawn in its one red: the left edge of the
// frame is that red, no pixel shows a purer red, and texts inside are in it too.
inline void expectGuideRed(QWidget* framed, const QString& pictureName, bool withTexts)
{
    const QImage image = testsupport::render(framed, pictureName);
    const QColor red = OnboardingGuide::red();
    EXPECT_EQ(image.pixelColor(0, image.height() / 2), red) << pictureName.toStdString();
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() / 2), red) << pictureName.toStdString();
    int inRed = 0;
    int otherRed = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 255)
                continue; // the hue of a nearly transparent edge pixel is rounding, not a colour
            inRed += c.rgb() == red.rgb();
            otherRed += c.red() > 200 && c.green() < 40 && c.blue() < 40;
        }
    }
    EXPECT_EQ(otherRed, 0) << pictureName.toStdString();
    // The frame alone is about 2 * (width + height) * 2 pixels; texts add their strokes.
    const int frame = 4 * (image.width() + image.height());
    if (withTexts) {
        EXPECT_GT(inRed, frame) << pictureName.toStdString();
    }
}

inline const QStringList& guideKeys()
{
    static const QStringList keys{"isShowingStep1", "isShowingStep2", "isShowingStep3", "isFinishedGuide",
                                  "hasPromptedForNotification", "AppleInterfaceStyle"};
    return keys;
}

class TasksFixture : public RealmManagerFixture
{
protected:
    void SetUp() override
    {
        RealmManagerFixture::SetUp();
        alerts = testsupport::FakeAlertPresenter::install(1);
        notifications = RecordingNotificationCenter::install();
        for (const QString& key : guideKeys())
            platform::UserDefaults::standard().remove(key);
    }

    void TearDown() override
    {
        for (const QString& key : guideKeys())
            platform::UserDefaults::standard().remove(key);
        platform::AlertPresenter::setCurrent(nullptr);
        platform::UserNotificationCenter::setCurrent(nullptr);
        RealmManagerFixture::TearDown();
    }

    static void setDark(bool dark)
    {
        if (dark)
            platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
        else
            platform::UserDefaults::standard().remove("AppleInterfaceStyle");
    }

    // A project with its four cards, through the store manager.
    QMProject makeProject(const QString& name)
    {
        auto project = manager().addProject(name);
        EXPECT_TRUE(project.has_value());
        return *project;
    }

    QMTask makeTask(const QMProject& project, const QString& name, std::function<void(QMTask&)> edit = {})
    {
        QMTask task;
        task.name = name;
        task.project_id = project.oldId;
        if (edit)
            edit(task);
        auto stored = manager().addTask(task);
        EXPECT_TRUE(stored.has_value());
        return *stored;
    }

    std::optional<QMTask> storedTask(const QString& oldId)
    {
        return store->objects<QMTask>().filter("oldId == %@", {oldId}).first();
    }

    std::optional<QMCard> card(const QMProject& project, const QString& name)
    {
        return store->objects<QMCard>().filter("project_id == %@ AND name == %@", {*project.oldId, name}).first();
    }

    std::shared_ptr<testsupport::FakeAlertPresenter::Shared> alerts;
    std::shared_ptr<RecordingNotificationCenter::Shared> notifications;
};

} // namespace taskstest
