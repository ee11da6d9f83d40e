/*
 * Stateless helpers for the screens: date and duration texts, label styling, a looping bounce, a
 * notification permission check with its alert, and a toast. Date work is forwarded to DateTexts,
 * while the rest drives Qt widgets and the platform layer. The bounce has lasting state: its
 * animation group feeds offsets to a BounceTarget attached to the view, which undoes the shift and
 * fade when the group stops or is destroyed. The permission check answers through a callback,
 * whereas the alert waits for the user's choice before it returns.
 */
#include "ui/kit/UIUtils.h"

#include "platform/Alert.h"
#include "platform/Fonts.h"
#include "platform/MainQueue.h"
#include "platform/Popover.h"
#include "platform/UserNotificationCenter.h"
#include "services/DateTexts.h"
#include "services/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMainWindow>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <cmath>

std::optional<QDateTime> UIUtils::parseDateTime(const std::optional<QString>& text)
{
    return DateTexts::parseDateTime(text);
}

std::optional<QString> UIUtils::formatDate(const std::optional<QDateTime>& date, const QString& format)
{
    return DateTexts::formatDate(date, format);
}

std::optional<QString> UIUtils::dateTimeString(const std::optional<QDateTime>& date)
{
    return DateTexts::dateTimeString(date);
}

std::optional<QString> UIUtils::shortDateString(const std::optional<QDateTime>& date)
{
    return DateTexts::shortDateString(date);
}

// For example, 0 gives "0 minutes", 59 gives "59 minutes", 60 gives "1 hours 0 minutes" and 135
// gives "2 hours 15 minutes".
QString UIUtils::durationText(std::int64_t minutes)
{
    if (minutes < 60)
        return QString::number(minutes % 60) + " minutes";
    return QString::number(minutes / 60) + " hours " + QString::number(minutes % 60) + " minutes";
}

void UIUtils::styleLabel(QLabel* label, const QColor& textColor, double fontSize)
{
    if (!label)
        return;
    label->setFont(platform::Fonts::system(fontSize));
    // Starting from the label's own palette keeps the colours of the roles not set here.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, textColor);
    palette.setColor(QPalette::Window, Qt::transparent);
    label->setPalette(palette);
    label->setAutoFillBackground(false);
    label->setFrameShape(QFrame::NoFrame);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAlignment(Qt::AlignCenter);
}

namespace {

// What the bounce changes on a view: a vertical offset from where its owner put
// it, and the opacity of its effect. Both go back when the bounce stops or is
// removed (this object is deleted), so no hint stays shifted or faded.
class BounceTarget : public QObject
{
public:
    // The view must not be null. An opacity effect it already has is reused, and the opacity found
    // here is the one restore() goes back to, so a view at 0.5 returns to 0.5 and not to 1.
    explicit BounceTarget(QWidget* view) : QObject(view), m_view(view)
    {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(view);
            effect->setOpacity(1.0); // the view as it looks without one
            view->setGraphicsEffect(effect);
        }
        m_effect = effect;
        m_opacity = effect->opacity();
    }
    ~BounceTarget() override { restore(); }

    QGraphicsOpacityEffect* effect() const { return m_effect; }

    // Offsets count from m_base, not from the last step, so they don't add up. With a base of (40,
    // 100), offset 5 gives (40, 105) and then -5 gives (40, 95). If a layout moves the view to
    // (40, 200) in between, that becomes the base and -5 gives (40, 195).
    void setOffset(int offset)
    {
        if (!m_view)
            return;
        // Someone else moved the view since the last step: that is the new place.
        if (m_view->pos() != m_lastPos)
            m_base = m_view->pos();
        m_lastPos = m_base + QPoint(0, offset);
        m_view->move(m_lastPos);
    }

    void restore()
    {
        // A view that is no longer where the last step put it was moved by its owner, and that
        // newer place must stand.
        if (m_view && m_view->pos() == m_lastPos)
            m_view->move(m_base);
        // This far-off position means "no step taken". The next setOffset() then takes the view's
        // current place as the base, which lets a stopped bounce start again.
        m_lastPos = QPoint(-1000000, -1000000);
        if (m_effect)
            m_effect->setOpacity(m_opacity);
    }

private:
    // Guarded pointers, because the view or its effect can be destroyed before this object; Qt
    // deletes an effect when another one is set on the view.
    QPointer<QWidget> m_view;
    QPointer<QGraphicsOpacityEffect> m_effect;
    qreal m_opacity = 1.0;
    QPoint m_base;
    QPoint m_lastPos{-1000000, -1000000};
};

} // namespace

// Builds two animations of equal length, so shift and fade stay in step. With a null view the
// group has no parent, and the caller has to delete it.
QParallelAnimationGroup* UIUtils::bounceAnimation(QWidget* view)
{
    auto* group = new QParallelAnimationGroup(view);
    group->setLoopCount(-1);

    // The layer's y axis points up; a widget's points down: -5..5 up is +5..-5 here.
    auto* move = new QVariantAnimation(group);
    move->setObjectName("translation.y");
    move->setStartValue(5.0);
    move->setEndValue(-5.0);
    move->setDuration(1200);
    BounceTarget* target = view ? new BounceTarget(view) : nullptr;
    if (target) {
        // The target is the view's child, not the group's, so it would outlive a deleted group and
        // leave the view shifted. Its destructor does the restoring.
        QObject::connect(group, &QObject::destroyed, target, [target] { delete target; });
        // Widgets sit on whole pixels, so the value is rounded. At 300 ms of 1200 it is 5 - 10 *
        // 0.25 = 2.5, which becomes an offset of 3.
        QObject::connect(move, &QVariantAnimation::valueChanged, target,
                         [target](const QVariant& value) { target->setOffset(int(std::lround(value.toDouble()))); });
        // The group stays Running from one loop to the next, so the view is not put back between
        // cycles. Pausing matches neither branch and leaves the view where it is.
        QObject::connect(group, &QAbstractAnimation::stateChanged, target,
                         [target, move](QAbstractAnimation::State now, QAbstractAnimation::State before) {
                             // The first value is not announced as a change: apply it when the bounce starts.
                             if (now == QAbstractAnimation::Running && before == QAbstractAnimation::Stopped)
                                 target->setOffset(int(std::lround(move->currentValue().toDouble())));
                             else if (now == QAbstractAnimation::Stopped)
                                 target->restore();
                         });
    }
    group->addAnimation(move);

    auto* fade = new QPropertyAnimation(target ? target->effect() : nullptr, "opacity", group);
    fade->setObjectName("opacity");
    fade->setStartValue(0.8);
    fade->setEndValue(1.0);
    fade->setDuration(1200);
    group->addAnimation(fade);
    return group;
}

void UIUtils::checkNotificationPermission(std::function<void(bool granted)> completion)
{
    // The completion is moved into the outer callback but copied into the queued one, since a
    // non-mutable lambda can't move from its captures.
    platform::UserNotificationCenter::current().getAuthorizationStatus(
        [completion = std::move(completion)](platform::AuthorizationStatus status) {
            // Always later and on the main thread, however the centre answered.
            platform::MainQueue::async([completion, status] {
                if (completion)
                    completion(status == platform::AuthorizationStatus::Authorized);
            });
        });
}

void UIUtils::showEnableNotificationsAlert()
{
    platform::Alert alert;
    alert.messageText = QStringLiteral("Enable Notifications");
    alert.informativeText = QStringLiteral("Notifications are disabled. Please enable notifications for this app in "
                                           "System Settings to use all its features.");
    alert.style = platform::Alert::Style::Warning;
    alert.buttons = {QStringLiteral("Open System Preferences"), QStringLiteral("Cancel")};
    // The result is compared with the position in the button list, so "Open System Preferences"
    // has to stay first.
    if (alert.runModal() == 0)
        platform::UserNotificationCenter::current().openNotificationSettings();
}

platform::Popover* UIUtils::showToast(const QString& message, QWidget* window)
{
    QWidget* contentView = window;
    // A main window is anchored by its central widget, below any menu or tool bars. Without a
    // central widget no toast is shown.
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window))
        contentView = mainWindow->centralWidget();
    if (!contentView)
        return nullptr;

    auto* popover = new platform::Popover(window, platform::Popover::Behavior::Transient);
    // Closing deletes the popover, so a caller must not use the returned pointer after that
    // without a guard.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setAnimates(true);
    popover->setBackgroundColor(Theme::themeBackgroundColor());
    // Read out as the message it shows, among the window's own windows.
    popover->setAccessibleName(message);

    auto* content = new QWidget;
    auto* label = new QLabel(message, content);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 14));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::themeTextColor());
    palette.setColor(QPalette::Window, Theme::themeBackgroundColor());
    label->setPalette(palette);
    label->adjustSize();
    // The margins are 10 at each side and 5 above and below: a label of 100 by 18 gives content of
    // 120 by 28.
    const QSize fitted = label->size();
    label->setGeometry(10, 5, fitted.width(), fitted.height());
    content->resize(fitted.width() + 20, fitted.height() + 10);

    popover->setContentWidget(content);
    popover->setContentSize(content->size());
    // An empty rectangle in the middle of the top edge serves as the anchor point, at x = 400 for
    // content 800 wide.
    popover->showRelativeTo(QRect(contentView->width() / 2, 0, 0, 0), contentView, platform::Popover::Edge::Top);
    platform::MainQueue::asyncAfter(toastDurationMs, popover, [popover] { popover->close(); });
    return popover;
}
