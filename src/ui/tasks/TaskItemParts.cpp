/*
 * Supplies the pieces a task row and a kanban card are built from: date text, bar colour,
 * geometry, the play press and three small widgets that paint themselves. showDueDate gives the
 * date field a long and a short text, layoutItem asks the field how wide each is and lets
 * TaskTextRoom choose, and the field then works out from its final width which one to paint. A
 * play press goes through pressPlay, which either starts the shared timer at once or first waits
 * for the answer about notifications.
 */
#include "ui/tasks/TaskItemParts.h"

#include "platform/Fonts.h"
#include "platform/Images.h"
#include "platform/UserDefaults.h"
#include "services/PomodoroTimerManager.h"
#include "services/Theme.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/UIUtils.h"
#include "ui/tasks/TaskTextRoom.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace TaskItemLook {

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
    // The stored text already holds the day: a well-formed one is read without a
    // full date parse (rows are refilled for every task shown).
    const QString& text = *task->due_datetime;
    // A '0' here accepts any digit and every other character must match exactly. "03/09/2025
    // 08:05:00" passes, while "3/9/2025" already differs in length and goes to the full parse
    // below.
    static const QString pattern = QStringLiteral("00/00/0000 00:00:00");
    bool wellFormed = text.size() == pattern.size();
    for (qsizetype i = 0; wellFormed && i < text.size(); ++i)
        wellFormed = pattern[i] == '0' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
    if (wellFormed) {
        // The stored order is month, day, year, but QDate takes year, month, day, hence the
        // offsets 6, 0, 3. The shape alone is not enough: "02/30/2025 10:00:00" matches the
        // pattern, fails as a date and falls through to the full parse.
        auto number = [&](int from, int length) { return QStringView(text).mid(from, length).toInt(); };
        if (QDate(number(6, 4), number(0, 2), number(3, 2)).isValid()
            && QTime::isValid(number(11, 2), number(14, 2), number(17, 2)))
            return text.left(10);
    }
    return UIUtils::shortDateString(UIUtils::parseDateTime(task->due_datetime)).value_or(QString());
}

void showDueDate(TaskItemTextField* field, const std::optional<QMTask>& task)
{
    const QString text = dueDateText(task);
    field->setText(text);
    // An empty date gives an empty short form too, and formWidths then reports no widths, so
    // layoutItem hides the field.
    field->setShorterText(text.left(5)); // "MM/dd"
}

QColor barColor(const std::optional<QMTask>& task)
{
    if (task && task->color)
        return Theme::colorFromHex(*task->color);
    return systemGray();
}

void layoutItem(QWidget* item, TaskItemColorBar* bar, QWidget* checkBox, QSize checkBoxSize, QWidget* play,
                TaskItemTextField* name, TaskItemTextField* due)
{
    // x is the right edge of what has been placed so far. With a check box 20 wide and the play
    // button shown, the box spans 15 to 35, the button 50 to 68 and the name starts at 83; with
    // the button hidden the name starts at 50. The test is isHidden, not isVisible, so the layout
    // is also right before the item itself is on screen.
    const int h = item->height();
    auto centred = [h](QWidget* w, int x, QSize size) {
        w->setGeometry(x, (h - size.height()) / 2, size.width(), size.height());
        return x + size.width();
    };
    bar->setGeometry(5, 0, 5, h);
    int x = 10;
    if (checkBox)
        x = centred(checkBox, x + 5, checkBoxSize);
    // A hidden play button leaves no gap.
    if (!play->isHidden())
        x = centred(play, x + 15, QSize(18, 18));
    const int nameX = x + 15;
    const QSize nameSize = name->sizeHint();
    const TaskTextRoom::Placement placement
        = TaskTextRoom::place(nameX, item->width() - 10, nameSize.width(), due->formWidths());
    centred(name, nameX, QSize(placement.nameWidth, nameSize.height()));
    // Without a chosen form the date has no width or position of its own, so the field is hidden
    // and not just squeezed.
    due->setVisible(placement.dateForm.has_value());
    centred(due, placement.dateX, QSize(placement.dateWidth, due->sizeHint().height()));
}

QPushButton* makePlayButton(QWidget* parent)
{
    auto* button = new TaskItemPlayButton(parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(QStringLiteral("Start interval"));
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    // A missing image leaves the button without an icon, but it keeps its size and still takes
    // clicks.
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
    // The timer manager is one shared object, so the break flag, name and task are all set before
    // the start; otherwise it would start with what the previous run left there.
    engine.loadSettings();
    engine.setIsBreak(false);
    engine.setTaskName(task && task->name ? *task->name : QStringLiteral("Unnamed Task"));
    engine.setTask(task);
    engine.startPomodoroTimer();
}

void pressPlay(const std::optional<QMTask>& task, bool prompted)
{
    // The flag is not read here: the caller passes its state as `prompted`. Because it is set
    // whatever the answer is, a later press with `prompted` true starts the timer even after a
    // refusal.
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
    // Clicks on the text reach the row or card beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Measures the whole text even while an elided or shorter one is drawn, so a layout learns the
// width wanted and not the width it last gave. The 2 extra pixels must match those in formWidths.
QSize TaskItemTextField::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height());
}

void TaskItemTextField::setTextColor(const QColor& color)
{
    // Setting a palette triggers a change event and a repaint, which an unchanged colour does not
    // need.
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

// Only stores the text and asks for no repaint; showDueDate calls it right after setText.
void TaskItemTextField::setShorterText(const QString& text)
{
    m_shorterText = text;
}

// The whole text comes first, because the position in this list is the form index that
// TaskTextRoom::place returns. A shorter form equal to the whole text is left out.
QList<int> TaskItemTextField::formWidths() const
{
    if (text().isEmpty())
        return {};
    const QFontMetrics metrics = fontMetrics();
    QList<int> widths{metrics.horizontalAdvance(text()) + 2};
    if (!m_shorterText.isEmpty() && m_shorterText != text())
        widths.append(metrics.horizontalAdvance(m_shorterText) + 2);
    return widths;
}

// Decides from the present width alone. If the whole text needs 70 and the shorter 35, a room of
// 37 shows the shorter one and a room of 30 elides the whole one; when the whole text fits,
// elidedText returns it unchanged.
QString TaskItemTextField::shownText() const
{
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width();
    if (!m_shorterText.isEmpty() && metrics.horizontalAdvance(text()) > room
        && metrics.horizontalAdvance(m_shorterText) <= room)
        return m_shorterText;
    return metrics.elidedText(text(), Qt::ElideRight, room);
}

void TaskItemTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(textColor());
    painter.drawText(contentsRect(), int(alignment()), shownText());
}

void TaskItemPlayButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the label part of the button is drawn, which leaves out the frame and background.
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
    if (hasFocus())
        FocusRing::draw(painter, rect(), height() / 2.0);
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
