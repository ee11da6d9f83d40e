#include "ui/timer/TimerPopover.h"

#include "platform/Fonts.h"
#include "platform/Images.h"
#include "ui/timer/ProgressIndicatorView.h"
#include "services/NotificationNames.h"
#include "services/Theme.h"
#include "ui/kit/ControlStyles.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

// A click outside the popup closes it on the press; when that click was on the
// status item, its action follows at once and must see the popover as shown.
constexpr qint64 kDismissGraceMs = 300;

// The control row's cells are all as wide as the widest button.
constexpr int kCellWidth = 40;

QWidget* fixedSpacer(int height)
{
    auto* spacer = new QWidget;
    spacer->setFixedSize(TimerPopover::contentWidth, height);
    return spacer;
}

} // namespace

TimerPopover::TimerPopover(const TimerPopoverActions& actions, platform::Clock& clock, QWidget* window)
    : platform::Popover(nullptr, platform::Popover::Behavior::Transient)
{
    // The engine owns the popover; the window only carries it.
    setTransientWindow(window);
    setObjectName("timerPopover");
    setWindowTitle(accessibleTitle);
    setAccessibleName(accessibleTitle);
    setAnimates(false);
    setBackgroundColor(backgroundColor());
    // The popover lives as long as the status item: it follows a theme switch.
    m_themeObserver = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::appleInterfaceThemeChangedNotification, [this](const QVariant&) {
            setBackgroundColor(backgroundColor());
            update();
        });

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);

    m_ring = new ProgressIndicatorView(QRect(0, 0, ringSize, ringSize), clock);
    m_ring->setFixedSize(ringSize, ringSize);

    m_message = new QLabel;
    m_message->setObjectName("intervalMessageField");
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextInteractionFlags(Qt::NoTextInteraction);
    m_message->setTextFormat(Qt::PlainText);
    // Without the font the label keeps the default label font.
    if (std::optional<QFont> font = platform::Fonts::named("SegoeUI", 13))
        m_message->setFont(*font);
    QPalette text = m_message->palette();
    text.setColor(QPalette::WindowText, Theme::primaryTextColor());
    m_message->setPalette(text);
    // A fixed box whatever the message: the ring above and the controls below
    // never move.
    m_message->setFixedSize(contentWidth - 10, QFontMetrics(m_message->font()).lineSpacing() * messageLines);

    auto* row = new QWidget;
    row->setObjectName("controlRow");
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    m_refresh = makeButton("icon_refresh_interval", "refreshButton", QStringLiteral("Refresh"), actions.refresh);
    m_pause = makeButton("icon_pause_interval", "pauseButton", QStringLiteral("Pause"), actions.pause);
    m_resume = makeButton("icon_resume_interval", "resumeButton", QStringLiteral("Resume"), actions.resume);
    m_clear = makeButton("icon_clear_interval", "clearButton", QStringLiteral("Clear"), actions.clear);
    for (QPushButton* button : {m_refresh, m_pause, m_resume, m_clear}) {
        // Each button sits in the centre of a cell; a hidden button's cell goes with it.
        auto* cell = new QWidget;
        cell->setFixedWidth(kCellWidth);
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->addWidget(button, 0, Qt::AlignCenter);
        rowLayout->addWidget(cell, 0, Qt::AlignVCenter);
    }
    sizeControlButtons();

    stack->addWidget(fixedSpacer(20), 0, Qt::AlignHCenter);
    stack->addWidget(m_ring, 0, Qt::AlignHCenter);
    stack->addWidget(m_message, 0, Qt::AlignHCenter);
    stack->addWidget(fixedSpacer(5), 0, Qt::AlignHCenter);
    stack->addWidget(row, 0, Qt::AlignHCenter);
    // The closing space gives way first when the content needs more height.
    stack->addStretch(1);

    setPauseButtonHidden(false);
    setResumeButtonHidden(true);
    setFixedWidth(contentWidth);
    setFixedHeight(std::max(contentHeight, stack->minimumSize().height() + 8));
}

TimerPopover::~TimerPopover()
{
    m_closing = true;
}

TimerPopoverFactory TimerPopover::factory(platform::Clock& clock, std::function<QWidget*()> window)
{
    return [&clock, window = std::move(window)](const TimerPopoverActions& actions) -> std::unique_ptr<TimerPopoverView> {
        return std::make_unique<TimerPopover>(actions, clock, window ? window() : nullptr);
    };
}

QColor TimerPopover::backgroundColor()
{
    return Theme::colorFromHex(Theme::isDarkMode() ? "#1E1E1E" : "#F8F8F8");
}

QPushButton* TimerPopover::makeButton(const QString& imageName, const QString& objectName, const QString& name,
                                      const std::function<void()>& action)
{
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFlat(true);
    button->setFocusPolicy(Qt::StrongFocus);
    // The focused control shows on a tint of the accent, which leaves its size alone.
    button->setStyleSheet(ControlStyles::borderlessButton()
                          + QStringLiteral("QPushButton:focus { background: rgba(253, 98, 70, 0.22); border-radius: 4px; }"));
    // Drawn large enough to stay sharp when scaled down into the button.
    if (std::optional<QImage> image = platform::Images::named(imageName, QSize(), 3.0))
        button->setIcon(QIcon(QPixmap::fromImage(*image)));
    if (action)
        connect(button, &QPushButton::clicked, this, [action] { action(); });
    return button;
}

void TimerPopover::sizeControlButtons()
{
    const auto fix = [](QPushButton* button, int side) {
        button->setFixedSize(side, side);
        // The image is scaled down proportionally into the button.
        button->setIconSize(QSize(side, side));
    };
    fix(m_refresh, 18);
    fix(m_pause, 40);
    fix(m_resume, 40);
    fix(m_clear, 18);
}

CountdownRing& TimerPopover::ring()
{
    return *m_ring;
}

void TimerPopover::setMessage(const QString& text)
{
    m_messageText = text;
    m_message->setText(fittedMessage(text, m_message->font(), m_message->width(), messageLines));
    m_message->setAccessibleName(text);
    m_message->setToolTip(m_message->text() == text ? QString() : text);
}

QString TimerPopover::message() const
{
    return m_messageText;
}

QString TimerPopover::fittedMessage(const QString& text, const QFont& font, int width, int lines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<std::pair<int, int>> ranges;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ranges.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();

    QStringList shown;
    const int kept = std::min<int>(int(ranges.size()), std::max(1, lines));
    for (int i = 0; i < kept; ++i) {
        const bool last = i == kept - 1;
        const QString part = last ? text.mid(ranges[i].first) : text.mid(ranges[i].first, ranges[i].second);
        shown.append(last ? QFontMetrics(font).elidedText(part.trimmed(), Qt::ElideMiddle, width) : part.trimmed());
    }
    return shown.join('\n');
}

void TimerPopover::setControlHidden(QPushButton* button, bool hidden)
{
    // Pause and resume stand in for each other, in whichever order they change.
    QPushButton* other = button == m_pause ? m_resume : m_pause;
    const bool handOver = hidden && button->hasFocus();
    button->setHidden(hidden);
    button->parentWidget()->setHidden(hidden);
    if (handOver && !other->isHidden())
        other->setFocus(Qt::OtherFocusReason);
    else if (handOver)
        m_focusHandedOver = true;
    else if (!hidden && m_focusHandedOver) {
        m_focusHandedOver = false;
        button->setFocus(Qt::OtherFocusReason);
    }
}

void TimerPopover::setPauseButtonHidden(bool hidden)
{
    setControlHidden(m_pause, hidden);
}

void TimerPopover::setResumeButtonHidden(bool hidden)
{
    setControlHidden(m_resume, hidden);
}

bool TimerPopover::isPauseButtonHidden() const
{
    return m_pause->isHidden();
}

bool TimerPopover::isResumeButtonHidden() const
{
    return m_resume->isHidden();
}

QPoint TimerPopover::placement(const QSize& size, const std::optional<QRect>& anchor, const QRect& area)
{
    QPoint at;
    if (anchor) {
        // Under the button, centred on it; above it when the tray sits at the bottom.
        at = QPoint(anchor->x() + anchor->width() / 2 - size.width() / 2, anchor->bottom() + 1);
        if (at.y() + size.height() > area.bottom())
            at.setY(anchor->top() - size.height());
    } else {
        at = QPoint(area.right() + 1 - screenMargin - size.width(), area.top() + screenMargin);
    }
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return at;
}

void TimerPopover::show(const std::optional<QRect>& anchor)
{
    adjustSize();
    QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint near = anchor ? anchor->center() : (primary ? primary->geometry().center() : QPoint());
    QRect area = placementArea(transientWindow(), near);
    if (area.isEmpty())
        area = QRect(0, 0, 1280, 800);
    move(placement(size(), anchor, area));
    m_closing = false;
    m_dismissed.invalidate();
    m_focusHandedOver = false;
    // The control the keyboard most likely wants; a popup gives the focus to
    // its focus widget as it opens.
    (m_pause->isHidden() ? m_resume : m_pause)->setFocus(Qt::PopupFocusReason);
    QWidget::show();
    raise();
}

bool TimerPopover::isShown() const
{
    if (isVisible())
        return true;
    return m_dismissed.isValid() && m_dismissed.elapsed() < kDismissGraceMs;
}

void TimerPopover::close()
{
    m_closing = true;
    m_dismissed.invalidate();
    hide();
}

void TimerPopover::hideEvent(QHideEvent* event)
{
    if (!m_closing)
        m_dismissed.start();
    m_closing = false;
    platform::Popover::hideEvent(event);
}
