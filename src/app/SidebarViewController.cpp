/*
 * Builds the sidebar column and keeps its highlight, colours and accessibility state in step with
 * the page on show. An entry only reports a press through its callback; the main window makes the
 * page and then calls back to move the highlight. Mouse presses reach the callback directly, while
 * the keyboard and assistive technology go through click(), and a flag raised during mouse
 * handling lets the main window tell them apart. Two tables, one of titles and one of pages and
 * icons, are joined by object name. After a change of highlight or theme, updateAppearance must
 * run for the new look to show.
 */
#include "app/SidebarViewController.h"

#include "platform/Anchors.h"
#include "platform/Fonts.h"
#include "platform/Images.h"
#include "services/NotificationNames.h"
#include "services/Theme.h"
#include "ui/kit/PressableAccessible.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPen>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using platform::Anchor;

namespace {

// A sidebar entry as assistive technology reads it: a button named by its title
// that is checked while its page is on show, and that is pressed as a click.
class SidebarEntryAccessible : public PressableAccessible
{
public:
    // The press action goes through click(), so it arrives at the callback by way of activate()
    // with the mouse flag unset.
    explicit SidebarEntryAccessible(SidebarButtonView* entry)
        : PressableAccessible(entry, QAccessible::Button, [entry] { entry->click(); },
                              {QStringLiteral("Space"), QStringLiteral("Return")})
    {
    }

    static QAccessibleInterface* make(const QString& className, QObject* object)
    {
        auto* entry = qobject_cast<SidebarButtonView*>(object);
        // Qt offers the factory objects of other classes too; answering null leaves those to their
        // usual interfaces.
        if (className != QLatin1String("SidebarButtonView") || !entry)
            return nullptr;
        return new SidebarEntryAccessible(entry);
    }

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the widget wins; the button's own text is the fallback, as the
        // visible title belongs to a child label.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return entry()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // Read from the entry at each query, so highlighted has to be set before a state change is
        // announced.
        state.checked = entry()->highlighted;
        return state;
    }

private:
    // The cast holds because make() builds this interface only after checking the object's type.
    SidebarButtonView* entry() const { return static_cast<SidebarButtonView*>(widget()); }
};

void setOpacity(QWidget* view, double opacity)
{
    // An opacity effect already in place is reused, so repeated theme or highlight changes only
    // alter its value. Setting a new effect deletes the old one, and the view owns whichever is
    // installed.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

QWidget* firstChildWidget(const QWidget* parent, int index)
{
    if (!parent)
        return nullptr;
    // The index counts child widgets in the parent's child order, which is creation order as long
    // as none is raised or lowered. An index past the end gives null.
    const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return index < children.size() ? children[index] : nullptr;
}

// One separator line at the right edge: half a point wide, but never thinner than
// one device pixel (half a pixel would not be drawn at all on a 1x screen).
class SeparatorLine : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // At a ratio of 1 this gives max(0.5, 1) = 1, at 2 it gives 0.5, which is one device
        // pixel, and at 3 it stays 0.5 rather than 0.33.
        const qreal lineWidth = qMax<qreal>(0.5, 1.0 / devicePixelRatioF());
        painter.fillRect(QRectF(width() - lineWidth, 0, lineWidth, height()), Theme::borderLineColor());
    }
};

// Return and Enter press a sidebar control as Space does.
bool isReturnPress(const QKeyEvent* event)
{
    // Auto-repeat is left out so that holding the key down presses the control once, not again and
    // again.
    return !event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

// The preference button: an image alone, pressed by Space, Return and Enter.
class PreferenceButton : public QToolButton
{
public:
    using QToolButton::QToolButton;
    // True only while a mouse release is being handled; SidebarViewController::isMousePress()
    // reads it from inside the click's handlers.
    bool mousePress = false;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (isReturnPress(event)) {
            // The handler returns after the click so that the base class does not process the same
            // key as well.
            click();
            return;
        }
        QToolButton::keyPressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A tool button clicks on the release.
        const QScopedValueRollback during(mousePress, true);
        // The clicked signal is emitted inside this call, so directly connected slots run while
        // the flag is still true; the rollback resets it on the way out.
        QToolButton::mouseReleaseEvent(event);
    }
};

// Pairs an entry's object name with its visible title. The name must equal a buttonViewID in
// sidebarButtonViewIDs(), or the entry gets no page and no icon.
struct EntryTitle
{
    const char* identifier;
    const char* title;
};

// The order here is the order from top to bottom in the column. Adding or removing a row also
// means changing the stack's fixed height in the controller's constructor.
constexpr EntryTitle kTitles[] = {
    {"TaskButtonView", "Tasks"},          {"StatisticButtonView", "Statistics"}, {"SettingsButtonView", "Settings"},
    {"FeedbackButtonView", "Feedback"},   {"LeaderboardButtonView", "Leaderboard"}, {"SoundButtonView", "Sound"},
};

} // namespace

// --- SidebarButtonView ----------------------------------------------------------

SidebarButtonView::SidebarButtonView(const QString& identifier, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    // The object name is the key by which sidebarButtonViewWithID() finds the entry and
    // selectSidebarButton() compares it.
    setObjectName(identifier);
    setText(title);
    // A button's roles would make its icon and title take the button colours.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    // A function-level static, so the factory is installed once for the process however many
    // entries are built.
    static const bool accessible = [] {
        QAccessible::installFactory(&SidebarEntryAccessible::make);
        return true;
    }();
    Q_UNUSED(accessible);
    // Reached by Tab and pressed with Space, Return or Enter; a mouse press does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    // A press from the keyboard or from assistive technology; the mouse acts on its press.
    connect(this, &QAbstractButton::clicked, this, &SidebarButtonView::activate);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(44);
    // Creation order matters from here on: container() takes the entry's first child widget, and
    // inside it the icon must come first and the title second. A widget inserted before them would
    // make the accessors return the wrong view or null.
    auto* box = new QWidget(this);
    box->setObjectName("container");
    platform::Anchors::pinEdges(box);
    auto* icon = new QLabel(box);
    icon->setObjectName("icon");
    platform::Anchors::make(icon, {Anchor::left(28), Anchor::centerY(), Anchor::width(iconSize), Anchor::height(iconSize)});
    auto* label = new QLabel(title, box);
    label->setObjectName("title");
    label->setFont(platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 15));
    platform::Anchors::make(label, {Anchor::left(16).to(icon, Anchor::Attribute::Right), Anchor::centerY(), Anchor::right(-8)});
}

QWidget* SidebarButtonView::container() const
{
    return firstChildWidget(this, 0);
}

QLabel* SidebarButtonView::iconImageView() const
{
    return qobject_cast<QLabel*>(firstChildWidget(container(), 0));
}

QLabel* SidebarButtonView::titleTextField() const
{
    return qobject_cast<QLabel*>(firstChildWidget(container(), 1));
}

void SidebarButtonView::updateIcon(const QColor& color, double opacity)
{
    QLabel* imageView = iconImageView();
    // Without an icon name the label is left as it is; the controller assigns the name after
    // constructing the entry.
    if (!iconName || !imageView)
        return;
    // The untinted image is loaded once and kept, so a theme switch only tints it again. If
    // loading fails the label is cleared, and the next update tries again.
    if (!buttonIcon)
        buttonIcon = platform::Images::named(*iconName, QSize(iconSize, iconSize), devicePixelRatioF());
    if (buttonIcon)
        imageView->setPixmap(QPixmap::fromImage(Theme::tintedImage(*buttonIcon, color)));
    else
        imageView->clear();
    setOpacity(imageView, opacity);
}

// Slot for the clicked signal. The mouse path bypasses it, calling the callback straight from
// mousePressEvent().
void SidebarButtonView::activate()
{
    if (onClickCallback)
        onClickCallback(this);
}

void SidebarButtonView::updateAppearance()
{
    // Whether the page is on show may have changed: assistive technology reads it anew.
    QAccessible::State changed;
    // In this event a set bit means that the state may have changed, not that it is now on; the
    // reader then asks state() for the value. It is also sent on a theme switch, when the
    // highlight is unchanged.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);

    QLabel* title = titleTextField();
    if (!title)
        return;
    const bool dark = Theme::isDarkMode();
    const QColor titleColor = Theme::themeTextColor();
    // In the light theme a highlighted entry gets #5C5DAF at full opacity and the others #505C6C
    // at 0.35. In the dark theme the icon colour is the same for both, so opacity alone tells them
    // apart.
    const QColor iconColor = dark ? Theme::colorFromHex("#D9D9D9")
                                  : Theme::colorFromHex(highlighted ? "#5C5DAF" : "#505C6C");
    const double opacity = highlighted ? 1.0 : 0.35;
    updateIcon(iconColor, opacity);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, titleColor);
    title->setPalette(palette);
    setOpacity(title, opacity);
}

void SidebarButtonView::keyPressEvent(QKeyEvent* event)
{
    if (isReturnPress(event)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SidebarButtonView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to QWidget's handler, which ignores the press, so it can travel on to the
    // parent without opening a page.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The flag covers the whole callback, in which showMainView() asks isMousePress() to decide
    // whether the sidebar should keep the keyboard focus. QAbstractButton's own press handling is
    // skipped, so no clicked signal follows.
    const QScopedValueRollback during(m_mousePress, true);
    if (onClickCallback)
        onClickCallback(this);
}

void SidebarButtonView::mouseReleaseEvent(QMouseEvent* event)
{
    // The press has acted already; the release makes no second click.
    QWidget::mouseReleaseEvent(event);
}

void SidebarButtonView::paintEvent(QPaintEvent*)
{
    // The icon and the title draw themselves; the entry shows only where the keyboard is.
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(titleTextField() ? titleTextField()->palette().color(QPalette::WindowText) : Qt::gray, 1,
                        Qt::DotLine));
    // The half-unit inset centres the one-unit pen on pixels at a 1x scale: an entry 44 high gets
    // its edges at 0.5 and 43.5, so the outline is neither blurred nor cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(4.5, 0.5, -4.5, -0.5), 4, 4);
}

void SidebarButtonView::enterEvent(QEnterEvent* event)
{
    hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarButtonView::leaveEvent(QEvent* event)
{
    hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// --- SidebarView ----------------------------------------------------------------

QColor SidebarView::backgroundColor()
{
    return Theme::sidebarBackgroundColor();
}

void SidebarView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The colour is looked up at each paint, so a repaint is enough to follow the theme.
    painter.fillRect(event->rect(), backgroundColor());
}

// --- SidebarViewController --------------------------------------------------------

const std::vector<SidebarViewController::SidebarButtonIDs>& SidebarViewController::sidebarButtonViewIDs()
{
    // Each row holds the entry's object name, the storyboard identifier of its page and its icon
    // name. The first row is the entry highlighted at start, so its page must be the storyboard's
    // initial controller.
    static const std::vector<SidebarButtonIDs> ids = {
        {"TaskButtonView", "TaskStoryboardID", "TaskMenuIcon"},
        {"StatisticButtonView", "StatisticStoryboardID", "StatisticsMenuIcon"},
        {"SettingsButtonView", "SettingsStoryboardID", "SettingMenuIcon"},
        {"FeedbackButtonView", "FeedbackStoryboardID", "FeedbackMenuIcon"},
        {"LeaderboardButtonView", "LeaderboardStoryboardID", "LeaderboardMenuIcon"},
        {"SoundButtonView", "SoundStoryboardID", "WhitenoiseMenuIcon"},
    };
    return ids;
}

SidebarViewController::SidebarViewController(QWidget* parent)
    : QWidget(parent)
    , m_background(new SidebarView(this))
    , m_logoImage(new QLabel(m_background))
    , m_stackView(new QWidget(m_background))
    , m_preferenceButton(new PreferenceButton(m_background))
{
    // The views the storyboard declares.
    platform::Anchors::pinEdges(m_background);
    m_logoImage->setObjectName("logoImage");
    if (auto logo = platform::Images::named(QStringLiteral("AppLogo"), QSize(44, 44), devicePixelRatioF()))
        m_logoImage->setPixmap(QPixmap::fromImage(*logo));
    platform::Anchors::make(m_logoImage, {Anchor::top(28), Anchor::centerX(), Anchor::width(44), Anchor::height(44)});

    m_stackView->setObjectName("sidebarButtonStackView");
    auto* column = new QVBoxLayout(m_stackView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The entries are direct children of the stack view, which the lookup by identifier depends
    // on, since it does not search deeper.
    for (const auto& entry : kTitles)
        column->addWidget(new SidebarButtonView(entry.identifier, entry.title, m_stackView));
    // Six entries of 44 plus five gaps of 6 make 294; this must follow the entry count, the
    // entry's fixed height and the layout's spacing.
    platform::Anchors::make(m_stackView, {Anchor::top(40).to(m_logoImage, Anchor::Attribute::Bottom), Anchor::left(),
                                          Anchor::right(), Anchor::height(6 * 44 + 5 * 6)});

    m_preferenceButton->setObjectName("preferenceButton");
    m_preferenceButton->setAccessibleName(QStringLiteral("Preferences"));
    m_preferenceButton->setAutoRaise(true);
    m_preferenceButton->setCursor(Qt::PointingHandCursor);
    m_preferenceButton->setIconSize(QSize(22, 22));
    m_preferenceButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The untinted original is kept for tinting anew at each theme switch. If it cannot be loaded
    // the image stays null and the button shows no icon.
    if (auto image = platform::Images::named(QStringLiteral("PreferenceIcon"), QSize(22, 22), devicePixelRatioF()))
        m_preferenceImage = *image;
    connect(m_preferenceButton, &QToolButton::clicked, this, &SidebarViewController::preferenceButtonClicked);
    platform::Anchors::make(m_preferenceButton,
                            {Anchor::left(26), Anchor::bottom(-24), Anchor::width(28), Anchor::height(28)});

    // Set-up of the entries from the table.
    for (const auto& row : sidebarButtonViewIDs()) {
        // Names and pages are filled in before the last loop of this constructor, because
        // updateAppearance() can draw no icon until iconName is set.
        if (SidebarButtonView* view = sidebarButtonViewWithID(row.buttonViewID)) {
            view->mainViewStoryboardID = row.mainViewStoryboardID;
            view->iconName = row.buttonIconID;
        }
    }
    if (SidebarButtonView* first = sidebarButtonViewWithID(sidebarButtonViewIDs().front().buttonViewID)) {
        // Set directly rather than through selectSidebarButton(), which would also schedule the
        // stopping of sounds.
        first->highlighted = true;
        first->update();
    }
    m_themeObserver = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::appleInterfaceThemeChangedNotification, [this](const QVariant&) { onThemeChange(); });
    updatePreferenceButtonImage();
    for (const auto& row : sidebarButtonViewIDs()) {
        if (SidebarButtonView* view = sidebarButtonViewWithID(row.buttonViewID))
            view->updateAppearance();
    }
}

// Returns the first direct child with this object name, or null if there is none or it is not a
// SidebarButtonView, so callers check the result.
SidebarButtonView* SidebarViewController::sidebarButtonViewWithID(const QString& identifier) const
{
    if (!m_stackView)
        return nullptr;
    for (QWidget* child : m_stackView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == identifier)
            return qobject_cast<SidebarButtonView*>(child);
    }
    return nullptr;
}

// Meaningful only during the press itself, as both flags fall back once the handler returns.
// Presses from the keyboard or assistive technology give false.
bool SidebarViewController::isMousePress() const
{
    if (static_cast<const PreferenceButton*>(m_preferenceButton)->mousePress)
        return true;
    for (const auto& row : sidebarButtonViewIDs()) {
        if (SidebarButtonView* view = sidebarButtonViewWithID(row.buttonViewID); view && view->isMousePress())
            return true;
    }
    return false;
}

// Moves the highlight only; it neither creates the page nor runs the entry's callback. The main
// window calls it once the new page exists, so a page that cannot be made leaves the highlight
// where it was.
void SidebarViewController::selectSidebarButton(SidebarButtonView* entry)
{
    if (!entry)
        return;
    if (entry->mainViewStoryboardID != QStringLiteral("SoundStoryboardID")) {
        // With this object as the timer's context, the call is dropped if the controller is
        // destroyed first. The hook is looked up when the timer fires, and an unset one is
        // skipped.
        QTimer::singleShot(stopSoundsDelayMs, this, [this] {
            if (m_stopAllSounds)
                m_stopAllSounds();
        });
    }
    for (const auto& row : sidebarButtonViewIDs()) {
        SidebarButtonView* view = sidebarButtonViewWithID(row.buttonViewID);
        if (!view)
            return; // the declared entries end here
        // The chosen entry is refreshed even if it was highlighted already, while the others are
        // touched only when they lose the highlight. This leaves one highlighted entry, which the
        // main window relies on to find the current page.
        if (view->objectName() == entry->objectName()) {
            view->highlighted = true;
            view->update();
            view->updateAppearance();
        } else if (view->highlighted) {
            view->highlighted = false;
            view->update();
            view->updateAppearance();
        }
    }
}

// Recolours the sidebar in place without touching the highlight; the page beside it is remade
// separately by the main window.
void SidebarViewController::onThemeChange()
{
    updatePreferenceButtonImage();
    for (const auto& row : sidebarButtonViewIDs()) {
        if (SidebarButtonView* view = sidebarButtonViewWithID(row.buttonViewID))
            view->updateAppearance();
    }
    update();
}

void SidebarViewController::updatePreferenceButtonImage()
{
    if (!m_preferenceButton || m_preferenceImage.isNull())
        return;
    const QColor tint = Theme::themeTextColor();
    m_preferenceButton->setIcon(QIcon(QPixmap::fromImage(Theme::tintedImage(m_preferenceImage, tint))));
}

void SidebarViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A layout pass: one separator line, made on the first pass and moved on later ones.
    if (!m_separator) {
        m_separator = new SeparatorLine(this);
        m_separator->setObjectName("separatorLine");
        m_separator->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child created after its parent has become visible stays hidden until it is shown
        // explicitly.
        m_separator->show();
    }
    // The widget is one unit wide and the painted line may be thinner: in a sidebar 200 wide it
    // sits at x = 199, and on a 2x screen only its right half is filled.
    m_separator->setGeometry(width() - 1, 0, 1, height());
    // The background view covers the whole sidebar, so the line has to stay above it to be seen.
    m_separator->raise();
}
