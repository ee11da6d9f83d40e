#include "ui/tasks/TaskItemParts.h"

#include "platform/Fonts.h"
#include "platform/Images.h"
#include "platform/UserDefaults.h"
#include "services/PomodoroTimerManager.h"
#include "services/Theme.h"
#include "ui/kit/UIUtils.h"

#include <QPainter>
#include <QPushButton>

namespace TaskItemLook {

QColor backgroundColor()
{
    return Theme::themed("#2A2A2C", "#FFFFFF");
}

QColor textColor()
{
    return Theme::themeTextColor();
}

QColor systemGray()
{
    return QColor(142, 142, 147);
}

QFont textFont()
{
    static const QFont font = platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 13);
    return font;
}

QString dueDateText(const std::optional<QMTask>& task)
{
    if (!task || !task->due_datetime)
        return {};
    return UIUtils::shortDateString(UIUtils::parseDateTime(task->due_datetime)).value_or(QString());
}

QColor barColor(const std::optional<QMTask>& task)
{
    if (task && task->color)
        return Theme::colorFromHex(*task->color);
    return systemGray();
}

QPushButton* makePlayButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(QStringLiteral("Start interval"));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"));
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    if (auto image = platform::Images::named(QStringLiteral("icon_play_interval"), QSize(18, 18), ratio)) {
        button->setIcon(QIcon(QPixmap::fromImage(*image)));
        button->setIconSize(QSize(18, 18));
    }
    button->setFixedSize(18, 18);
    return button;
}

void startTimer(const std::optional<QMTask>& task)
{
    auto& engine = PomodoroTimerManager::shared();
    engine.loadSettings();
    engine.setIsBreak(false);
    engine.setTaskName(task && task->name ? *task->name : QStringLiteral("Unnamed Task"));
    engine.setTask(task);
    engine.startPomodoroTimer();
}

void pressPlay(const std::optional<QMTask>& task, bool prompted)
{
    if (prompted) {
        startTimer(task);
        return;
    }
    // The answer belongs to this press: it starts the task pressed, even when the
    // row has since been reused for another task or is gone.
    UIUtils::checkNotificationPermission([task](bool granted) {
        if (granted)
            startTimer(task);
        else
            UIUtils::showEnableNotificationsAlert();
    });
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(promptedKey, true);
    defaults.sync();
}

} // namespace TaskItemLook

TaskItemTextField::TaskItemTextField(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFont(TaskItemLook::textFont());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TaskItemTextField::setTextColor(const QColor& color)
{
    if (palette().color(QPalette::WindowText) == color)
        return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

QColor TaskItemTextField::textColor() const
{
    return palette().color(QPalette::WindowText);
}

void TaskItemTextField::setStrikethrough(bool on)
{
    if (font().strikeOut() == on)
        return;
    QFont f = font();
    f.setStrikeOut(on);
    setFont(f);
}

QString TaskItemTextField::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TaskItemTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(textColor());
    painter.drawText(contentsRect(), int(alignment()), shownText());
}

TaskItemColorBar::TaskItemColorBar(QWidget* parent) : QWidget(parent), m_color(TaskItemLook::systemGray())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TaskItemColorBar::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void TaskItemColorBar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_color);
}
