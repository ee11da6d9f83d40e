#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QParallelAnimationGroup;
class QWidget;

namespace platform {
class Popover;
}

// Helpers the screens share. Nothing is kept between calls.
class UIUtils
{
public:
    UIUtils() = delete;

    // The date texts of task records: "MM/dd/yyyy HH:mm:ss" and "MM/dd/yyyy",
    // Gregorian calendar, ASCII digits, local time zone (see DateTexts).
    static std::optional<QDateTime> parseDateTime(const std::optional<QString>& text);
    static std::optional<QString> formatDate(const std::optional<QDateTime>& date, const QString& format);
    static std::optional<QString> dateTimeString(const std::optional<QDateTime>& date);
    static std::optional<QString> shortDateString(const std::optional<QDateTime>& date);

    // "N minutes" below an hour, else "H hours M minutes" (never singular).
    static QString durationText(std::int64_t minutes);

    // A plain centred label: system font of the size, the colour, no background.
    static void styleLabel(QLabel* label, const QColor& textColor, double fontSize);

    // The onboarding hints' bounce, not started. Each 1.2 s cycle moves the view
    // from 5 points below its place to 5 points above it while its opacity rises
    // from 0.8 to 1, then starts again. (A layer's upward y translation from -5 to
    // 5 and opacity animation, as a parallel group over the widget's position
    // offset and a QGraphicsOpacityEffect; the group loops, its members run once
    // per loop.) The group is a child of the view; deleting it puts the view back.
    static QParallelAnimationGroup* bounceAnimation(QWidget* view);

    // Answers later, on the main thread, whether notifications are authorised
    // (not determined, denied and provisional all count as not).
    static void checkNotificationPermission(std::function<void(bool granted)> completion);
    // The application-modal "Enable Notifications" alert; its first button opens
    // the place where the user changes the permission.
    static void showEnableNotificationsAlert();

    // A message in a small popover over the top middle of the window's content,
    // closed after 3 seconds or by a click outside it. Nothing without a window.
    static platform::Popover* showToast(const QString& message, QWidget* window);
    static constexpr int toastDurationMs = 3000;
};
