/*
 * Presents one project as a focusable row and carries out its edit and delete actions. Whoever
 * uses the row sets project and then calls configure, which puts the name on the label and into
 * the accessible texts. Assistive technology and the select keys both end in press, which only
 * emits a signal, and the movement keys emit another, so selecting and moving focus are left to
 * the receiver. The pencil opens a menu whose Delete asks first, deletes by id through
 * RealmManager, then queues a toast and posts a notification.
 */
#include "ui/tasks/ProjectCollectionViewItem.h"

#include "platform/Alert.h"
#include "platform/Anchors.h"
#include "platform/Console.h"
#include "platform/Fonts.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/Theme.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/PressableAccessible.h"
#include "ui/kit/ThemeTextColor.h"
#include "ui/kit/UIUtils.h"
#include "ui/tasks/AddProjectViewController.h"
#include "ui/tasks/ElidingLabel.h"
#include "ui/tasks/ProjectPaneAnchors.h"
#include "ui/tasks/TaskPageImages.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

namespace {
constexpr int kIconSize = 18;
constexpr int kMargin = 8;
// The pencil's focus ring lies this far around it, inside the row.
constexpr int kPencilRingOutset = 3;

// A row as assistive technology reads it: a selectable list item named by its
// project, pressed as it is clicked to show that project.
class ProjectRowAccessible : public PressableAccessible
{
public:
    // The action goes through the row's own press, so assistive technology ends in the same signal
    // as the keys named here.
    explicit ProjectRowAccessible(ProjectCollectionViewItem* row)
        : PressableAccessible(row, QAccessible::ListItem, [row] { row->press(); },
                              {QStringLiteral("Return"), QStringLiteral("Space")})
    {
    }

    // The selection is read from the row at each query, so there is no second copy to keep in
    // step. The cast holds because make builds this interface for no other class.
    QAccessible::State state() const override
    {
        QAccessible::State state = PressableAccessible::state();
        state.selectable = true;
        state.selected = static_cast<ProjectCollectionViewItem*>(widget())->isSelected();
        return state;
    }

    // Qt tries an object's class name and then those of its base classes. Null means "not mine"
    // and leaves the object to other factories, as happens for the pencil.
    static QAccessibleInterface* make(const QString& className, QObject* object)
    {
        auto* row = qobject_cast<ProjectCollectionViewItem*>(object);
        if (className != QLatin1String("ProjectCollectionViewItem") || !row)
            return nullptr;
        return new ProjectRowAccessible(row);
    }
};

} // namespace

// Draws only the label part of the tool button, which holds the icon. The base class would also
// draw the button's panel.
void ProjectPencilButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_ToolButtonLabel, option);
}

void ProjectPencilButton::keyPressEvent(QKeyEvent* event)
{
    // Space presses a tool button of itself; Return and Enter do here too, as
    // on every control of the list.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Returning without the base class keeps the event accepted, so it does not travel on to
        // the parent row, where Return would select the project.
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

ProjectCollectionViewItem::ProjectCollectionViewItem(QWidget* parent)
    : QWidget(parent), m_stackIconImageView(new QLabel(this)), m_projectNameTextField(new ElidingLabel(this)),
      m_pencilButton(new ProjectPencilButton(this))
{
    setObjectName(identifier);
    // The factory serves the whole process, so the static initialiser installs it once, when the
    // first row is built.
    static const bool accessible = [] {
        QAccessible::installFactory(&ProjectRowAccessible::make);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_TranslucentBackground);
    // Tab stops in reading order: the row, then its pencil.
    setFocusPolicy(Qt::TabFocus);

    m_stackIconImageView->setObjectName("stackIconImageView");
    m_stackIconImageView->setPixmap(TaskPageImages::pixmap(QStringLiteral("StackIcon"), QSize(kIconSize, kIconSize), this));
    m_stackIconImageView->setAccessibleName(tr("Project"));

    m_projectNameTextField->setObjectName("projectNameTextField");
    m_projectNameTextField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_projectNameTextField->setAutoFillBackground(false);
    setThemeTextColor(m_projectNameTextField);
    // An empty result falls back to the system font at the same size, so the optional holds a font
    // by the time it is dereferenced below.
    std::optional<QFont> font = platform::Fonts::named(QStringLiteral("SegoeUI"), 13);
    if (!font) {
        font = platform::Fonts::system(13);
        platform::Console::print("Failed to load SegoeUI. A fallback font is used instead.");
    }
    m_projectNameTextField->setFont(*font);

    m_pencilButton->setObjectName("pencilButton");
    m_pencilButton->setIcon(QIcon(TaskPageImages::pixmap(QStringLiteral("PencilIcon"), QSize(14, 14), this)));
    m_pencilButton->setIconSize(QSize(14, 14));
    m_pencilButton->setAutoRaise(true);
    m_pencilButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The pencil means editing; its menu also offers deleting.
    m_pencilButton->setAccessibleName(tr("Edit project"));
    m_pencilButton->setToolTip(tr("Edit or delete the project"));
    m_pencilButton->setCursor(Qt::PointingHandCursor);
    // TabFocus leaves out focus by click, so using the mouse here does not move the keyboard
    // focus.
    m_pencilButton->setFocusPolicy(Qt::TabFocus);
    // A focus change on the pencil does not repaint the row by itself, so the row listens for it
    // in eventFilter.
    m_pencilButton->installEventFilter(this);
    setTabOrder(this, m_pencilButton);
    connect(m_pencilButton, &QToolButton::clicked, this, &ProjectCollectionViewItem::pencilButtonClicked);

    using platform::Anchor;
    using platform::Anchors::make;
    make(m_stackIconImageView, {Anchor::left(kMargin), ProjectPaneAnchors::centredY(), Anchor::width(kIconSize), Anchor::height(kIconSize)});
    make(m_pencilButton, {Anchor::right(-kMargin), ProjectPaneAnchors::centredY(), Anchor::width(kIconSize), Anchor::height(kIconSize)});
    // The name takes what the two icons leave: it starts 8 + 18 + 8 = 34 from the left edge and
    // stops 34 short of the right one, so a row 200 wide gives it 132.
    make(m_projectNameTextField, {Anchor::left(kMargin).to(m_stackIconImageView, Anchor::Attribute::Right),
                                  Anchor::right(-kMargin).to(m_pencilButton, Anchor::Attribute::Left), ProjectPaneAnchors::centredY()});
}

// Must be called again after project is replaced, since nothing here watches the field. A name
// that is present but empty is shown as it is; only a missing one gets the placeholder.
void ProjectCollectionViewItem::configure()
{
    const QString name = project && project->name ? *project->name : QStringLiteral("Unnamed Project");
    m_projectNameTextField->setText(name);
    // The row and its pencil say which project they belong to; a reused row
    // tells assistive technology of its new name.
    const bool renamed = accessibleName() != name;
    // Has to follow the comparison above: once the name is set, the two would be equal and no
    // renaming would be noticed.
    setAccessibleName(name);
    m_pencilButton->setAccessibleDescription(name);
    if (renamed && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// The list calls this for each row in use at every layout pass, so an unchanged value must return
// early, without a repaint or an announcement.
void ProjectCollectionViewItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
    if (QAccessible::isActive()) {
        // The flag says which state changed, not its new value. Listeners read the value back
        // through ProjectRowAccessible::state, so m_selected has to be set before the event is
        // sent.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// Leaves m_selected alone: the mark appears when the list accepts the choice and calls
// setSelected.
void ProjectCollectionViewItem::press()
{
    emit pressed(this);
}

void ProjectCollectionViewItem::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key presses once. Its repeats are still consumed here, not handed to the parent
        // widget.
        if (!event->isAutoRepeat())
            press();
        return;
    // Unlike the select keys, the movement keys accept repeats, so holding one keeps walking
    // through the list.
    case Qt::Key_Up:
        emit moveRequested(this, Move::Previous);
        return;
    case Qt::Key_Down:
        emit moveRequested(this, Move::Next);
        return;
    case Qt::Key_Home:
        emit moveRequested(this, Move::First);
        return;
    case Qt::Key_End:
        emit moveRequested(this, Move::Last);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool ProjectCollectionViewItem::eventFilter(QObject* watched, QEvent* event)
{
    // The pencil's ring is drawn by the row, around it.
    if (watched == m_pencilButton && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The event is only observed: the pencil still receives it and handles its own focus.
    return QWidget::eventFilter(watched, event);
}

void ProjectCollectionViewItem::paintEvent(QPaintEvent*)
{
    // The selection is filled first so that the focus ring lies on top of it.
    QPainter painter(this);
    if (m_selected)
        painter.fillRect(rect(), Theme::colorFromHex(QStringLiteral("#5D6672"), 0.5f));
    // One widget has the focus at a time, so at most one ring is drawn. The pencil is 18 wide and
    // its ring rectangle 18 + 2 * 3 = 24, which ends 8 - 3 = 5 inside the row's right edge.
    if (hasFocus())
        FocusRing::draw(painter, QRectF(rect()));
    else if (m_pencilButton->hasFocus())
        FocusRing::draw(painter,
                        QRectF(m_pencilButton->geometry()).adjusted(-kPencilRingOutset, -kPencilRingOutset,
                                                                    kPencilRingOutset, kPencilRingOutset));
}

// The menu is a child of the row and dies with it at the latest; a caller that wants it gone
// sooner must arrange that.
QMenu* ProjectCollectionViewItem::makeProjectMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName("projectMenu");
    menu->addAction(tr("Edit"), this, &ProjectCollectionViewItem::editButtonClicked);
    menu->addAction(tr("Delete"), this, &ProjectCollectionViewItem::deleteButtonClicked);
    return menu;
}

void ProjectCollectionViewItem::pencilButtonClicked()
{
    QMenu* menu = makeProjectMenu();
    // Each click builds a new menu, so without this the closed ones would pile up under the row.
    // popup returns at once, which is why the menu cannot be a local object.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_pencilButton->mapToGlobal(QPoint(0, m_pencilButton->height())));
}

void ProjectCollectionViewItem::editButtonClicked()
{
    // A row that is not visible passes null in place of its window.
    AddProjectViewController::present(project, isVisible() ? window() : nullptr);
}

void ProjectCollectionViewItem::deleteButtonClicked()
{
    // Deletion goes by oldId, so a row without one does not even ask.
    if (!project || !project->oldId)
        return;
    const QString projectId = *project->oldId;
    platform::Alert alert;
    alert.messageText = QStringLiteral("Are you sure you want to delete this project?");
    alert.informativeText = QStringLiteral("This action cannot be undone.");
    alert.style = platform::Alert::Style::Warning;
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
    // The row may be reused or gone when the sheet ends: only the window and the id are kept.
    QPointer<QWidget> window = this->window();
    platform::AlertPresenter::current().beginSheet(alert, window, [projectId, window](int answer) {
        // Answer 1 is Delete, the second entry of the buttons above, so the order of that list
        // matters. Any other answer leaves the project alone.
        if (answer != 1)
            return;
        // A failed deletion ends here with its own alert, so neither the toast nor the
        // notification can follow it.
        if (!RealmManager::shared().deleteProject(projectId)) {
            platform::Alert failure;
            failure.messageText = QStringLiteral("An error occurred while deleting the project");
            failure.informativeText = QStringLiteral("Please try again");
            platform::AlertPresenter::current().runModal(failure);
            return;
        }
        // The toast is queued and the window may close before it runs, so the guarded pointer is
        // tested inside the queued call.
        platform::MainQueue::async([window] {
            if (window)
                UIUtils::showToast(QStringLiteral("Project deleted successfully"), window);
        });
        // Carries no id, so an observer has to read the projects again to learn what is left.
        platform::NotificationCenter::defaultCenter().post(NotificationNames::projectDeleted);
    });
}
