/*
 * Keeps the icon, title, length and click action of a status item and presents them through one of
 * several carriers. The notifier object lives as long as the item; a tray or menu bar carrier is
 * made and dropped by chooseCarrier as the surroundings change. Setters store their value and call
 * setNeedsDisplay, which passes the whole item to the notifier and to the local carrier if there
 * is one. Clicks come back through performClick, which also records where they happened.
 */
#include "platform/StatusItem.h"

#include "platform/StatusItemMenuBar.h"
#include "platform/StatusItemTray.h"
#include "platform/StatusNotifierItem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include <cmath>

namespace platform {

namespace {

// Platforms without a desktop (offscreen rendering, tests) have no tray to talk to.
bool platformHasDesktop()
{
    const QString name = QGuiApplication::platformName();
    return name != "offscreen" && name != "minimal";
}

} // namespace

// Takes the first match in order of preference. A pending registration yields no carrier rather
// than a fallback, so that a tray icon does not appear briefly and vanish once the registration
// succeeds.
StatusItemCarrierKind chooseStatusItemCarrier(const StatusItemSurroundings& s)
{
    if (s.statusNotifierRegistered)
        return StatusItemCarrierKind::StatusNotifier;
    if (s.statusNotifierPending)
        return StatusItemCarrierKind::None;
    if (s.trayAvailable)
        return StatusItemCarrierKind::Tray;
    if (s.menuBarAvailable)
        return StatusItemCarrierKind::MenuBar;
    return StatusItemCarrierKind::None;
}

StatusItem::StatusItem(QObject* parent) : QObject(parent), m_statusNotifier(std::make_unique<StatusNotifierItem>())
{
    m_statusNotifier->setActivateHandler([this](const QPoint& at) { performClick(at); });
    connect(m_statusNotifier.get(), &StatusNotifierItem::stateChanged, this, &StatusItem::chooseCarrier);
    connect(&StatusBar::system(), &StatusBar::menuBarChanged, this, &StatusItem::chooseCarrier);
    // The first choice is made here; later ones follow from the two signals above and from
    // setIcon.
    chooseCarrier();
}

StatusItem::~StatusItem() = default;

void StatusItem::chooseCarrier()
{
    using State = StatusNotifierItem::State;
    const State state = m_statusNotifier->state();
    StatusItemSurroundings surroundings;
    surroundings.statusNotifierRegistered = state == State::Registered;
    surroundings.statusNotifierPending = state == State::Checking || state == State::Registering;
    // With a watcher on the bus the toolkit's tray would talk to it too (and wait
    // for it): the tray is asked only when no watcher is there.
    surroundings.trayAvailable = (state == State::NoBus || state == State::NoWatcher) && isTrayAvailable();
    surroundings.menuBarAvailable = StatusBar::system().corner() != nullptr;
    const StatusItemCarrierKind kind = chooseStatusItemCarrier(surroundings);
    // An unchanged choice keeps the existing carrier and emits nothing, which makes repeated calls
    // cheap.
    if (kind == m_carrierKind && (kind != StatusItemCarrierKind::MenuBar || m_localCarrier))
        return;
    // The old carrier is destroyed before the new one is made. Assignment alone would build the
    // new one first, and both would exist for a moment.
    m_localCarrier.reset();
    m_localCarrier = makeCarrier(kind);
    m_carrierKind = kind;
    // The new carrier is filled before the signal goes out, so listeners find it already up to
    // date.
    setNeedsDisplay();
    emit carrierChanged(kind);
}

std::unique_ptr<StatusItemCarrier> StatusItem::makeCarrier(StatusItemCarrierKind kind)
{
    switch (kind) {
    case StatusItemCarrierKind::Tray:
        return std::make_unique<StatusItemTray>([this](const std::optional<QPoint>& at) {
            if (at)
                performClick(*at);
            else
                performClick();
        });
    case StatusItemCarrierKind::MenuBar:
        return std::make_unique<StatusItemMenuBar>([this] { performClick(); });
    // The notifier is a permanent member that setNeedsDisplay updates directly, so it needs no
    // local carrier.
    case StatusItemCarrierKind::StatusNotifier:
    case StatusItemCarrierKind::None:
        break;
    }
    return nullptr;
}

void StatusItem::setIcon(const QImage& image, bool isTemplate)
{
    m_icon = image;
    m_iconIsTemplate = isTemplate;
    // A new phase: a good moment to notice a tray that came or went.
    if (m_carrierKind == StatusItemCarrierKind::MenuBar || m_carrierKind == StatusItemCarrierKind::Tray)
        chooseCarrier();
    setNeedsDisplay();
}

double StatusItem::iconWidth() const
{
    if (m_icon.isNull())
        return 0;
    // Converts pixels to logical units: an image 44 pixels wide with a ratio of 2 has a width of
    // 22.
    return m_icon.width() / m_icon.devicePixelRatio();
}

// Returns a transparent square with the icon centred in it, its proportions kept. With pixels at
// 22, a source of 44 by 22 is fitted to 22 by 11 and drawn at (0, 5). A null icon gives the empty
// square.
QImage StatusItem::iconImage(int pixels, const QColor& templateInk) const
{
    QImage square(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    if (m_icon.isNull())
        return square;
    QImage source = m_icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (m_iconIsTemplate) {
        // A template image is a shape: it takes the colour of the bar's text.
        QPainter tint(&source);
        // SourceIn keeps the alpha of the image and replaces its colour.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(source.rect(), templateInk);
    }
    source.setDevicePixelRatio(1);
    const QSize fitted = source.size().scaled(pixels, pixels, Qt::KeepAspectRatio);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint((pixels - fitted.width()) / 2, (pixels - fitted.height()) / 2), fitted), source);
    return square;
}

void StatusItem::setTitleFont(const QFont& font)
{
    m_titleFont = font;
    // The metrics belong to the old font; fittedWidth makes new ones when it next needs them.
    m_titleMetrics.reset();
    setNeedsDisplay();
}

double StatusItem::fittedWidth(const QString& text)
{
    if (!m_titleMetrics)
        m_titleMetrics.emplace(m_titleFont);
    // A label fitted to its text keeps a little room on either side.
    return std::ceil(m_titleMetrics->horizontalAdvance(text)) + 4;
}

// Sets the reserved width to this text exactly, so it can shrink as well as grow, whereas setTitle
// only widens it. The item's length is left alone.
void StatusItem::fitTitle(const QString& text)
{
    m_title = text;
    m_titleGuide = text;
    m_titleWidth = fittedWidth(text);
    setNeedsDisplay();
}

void StatusItem::setTitle(const QString& text)
{
    if (text == m_title)
        return;
    m_title = text;
    const double needed = fittedWidth(text);
    // A shorter text keeps the reserved width, so the item does not change size with each new
    // title. For a wider one, say from 35 to 42 with a length of 60 and an icon of 22, the width
    // becomes 42 and the length 67. A length no greater than the icon's width holds no label and
    // stays as it is.
    if (needed > m_titleWidth) {
        const double grow = needed - m_titleWidth;
        m_titleWidth = needed;
        m_titleGuide = text;
        // A length that already makes room for the label makes room for the wider one.
        if (!m_titleHidden && m_length > iconWidth())
            m_length += grow;
    }
    setNeedsDisplay();
}

void StatusItem::setTitleHidden(bool hidden)
{
    if (hidden == m_titleHidden)
        return;
    m_titleHidden = hidden;
    setNeedsDisplay();
}

void StatusItem::setLength(double points)
{
    if (points == m_length)
        return;
    m_length = points;
    setNeedsDisplay();
}

void StatusItem::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

void StatusItem::performClick()
{
    // A click without a position clears the previous point, so buttonGeometry does not report a
    // place from an earlier click.
    m_lastClickPoint.reset();
    if (m_action)
        m_action();
}

void StatusItem::performClick(const QPoint& at)
{
    m_lastClickPoint = at;
    if (m_action)
        m_action();
}

std::optional<QRect> StatusItem::buttonGeometry() const
{
    // A carrier that knows its own place is preferred. Otherwise the last click stands in as a
    // rectangle of one by one, and with neither there is no geometry, so callers must handle an
    // empty result.
    if (m_localCarrier) {
        if (std::optional<QRect> geometry = m_localCarrier->geometry())
            return geometry;
    }
    if (m_lastClickPoint)
        return QRect(*m_lastClickPoint, QSize(1, 1));
    return std::nullopt;
}

bool StatusItem::isTrayAvailable()
{
    return platformHasDesktop() && QSystemTrayIcon::isSystemTrayAvailable();
}

QString StatusItem::toolTip() const
{
    // A hidden or empty title gives way to the application's name.
    if (!m_titleHidden && !m_title.isEmpty())
        return m_title;
    return QGuiApplication::applicationDisplayName();
}

void StatusItem::setNeedsDisplay()
{
    // The notifier is updated whichever carrier is in use.
    m_statusNotifier->update(*this);
    if (m_localCarrier)
        m_localCarrier->update(*this);
}

} // namespace platform
