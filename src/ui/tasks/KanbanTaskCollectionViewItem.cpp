/*
 * Shows one task as a card and turns mouse, keyboard, menu and screen-reader input into the same
 * few outcomes: a click, a requested move, a drag or a started interval. The card changes no
 * task's column itself; it emits signals and leaves the move to its listener. Cards are reused, so
 * setColumnStatus should come before updateUI, which fills the fields and play button and ends in
 * setupConstraints. What the card offers is worked out from its column by KanbanCardMoves each
 * time it is asked. The drag blocks inside handleDragGesture, and the card must outlive it, which
 * releaseWhenDragEnds provides for.
 */
#include "ui/tasks/KanbanTaskCollectionViewItem.h"

#include "platform/Console.h"
#include "platform/UserDefaults.h"
#include "services/Theme.h"
#include "ui/tasks/KanbanCardMoves.h"
#include "ui/tasks/KanbanCardText.h"
#include "ui/tasks/TaskItemParts.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/PressableAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {

// One drag runs at a time, so one pointer serves all cards; being guarded, it turns null if the
// dragged card is destroyed.
QPointer<KanbanTaskCollectionViewItem> g_draggingCard;

// A card as assistive technology reads it: a button named by its task's whole
// name, even when the card shows it cut, described by its column, that is
// pressed as a click and has the card's moves and start as actions of its own.
class KanbanCardAccessible : public PressableAccessible
{
public:
    explicit KanbanCardAccessible(KanbanTaskCollectionViewItem* card)
        : PressableAccessible(card, QAccessible::Button, [card] { card->activate(); },
                              {QStringLiteral("Return"), QStringLiteral("Space")})
    {
    }

    QStringList actionNames() const override
    {
        // The names are read from the present column at each call, so a reused card offers no
        // actions of its former column.
        return PressableAccessible::actionNames() + KanbanCardMoves::actions(card()->columnStatus());
    }

    void doAction(const QString& action) override
    {
        // The card tries its own actions first; what it does not recognise, such as the plain
        // press, falls to the base class.
        if (!card()->doCardAction(action))
            PressableAccessible::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        const QStringList keys = KanbanCardMoves::keysOf(card()->columnStatus(), action);
        // An empty list means the action is not one of the card's own, so the base class names its
        // keys.
        return keys.isEmpty() ? PressableAccessible::keyBindingsForAction(action) : keys;
    }

    static QAccessibleInterface* make(const QString& className, QObject* object)
    {
        auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(object);
        // Qt asks installed factories about many classes; null passes the object on to the next
        // one.
        if (className != QLatin1String("KanbanTaskCollectionViewItem") || !card)
            return nullptr;
        return new KanbanCardAccessible(card);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return card()->accessibleText();
        if (t == QAccessible::Description)
            return card()->columnStatus().value_or(QString());
        return QAccessibleWidget::text(t);
    }

private:
    // The cast is sound because the constructor accepts only this card type.
    KanbanTaskCollectionViewItem* card() const { return static_cast<KanbanTaskCollectionViewItem*>(widget()); }
};

} // namespace

KanbanTaskCollectionViewItem::KanbanTaskCollectionViewItem(QWidget* parent)
    : QWidget(parent),
      m_colorIndicatorView(new TaskItemColorBar(this)),
      m_playIntervalButton(TaskItemLook::makePlayButton(this)),
      m_projectNameTextField(new TaskItemTextField(this)),
      m_dueDateTextField(new TaskItemTextField(this)),
      m_background(Theme::taskItemBackgroundColor())
{
    setObjectName(identifier);
    // The static initialiser runs once per process, so the factory is installed with the first
    // card and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(&KanbanCardAccessible::make);
        return true;
    }();
    Q_UNUSED(accessible);
    // Reached by Tab; a mouse press, which may begin a drag, does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    m_playIntervalButton->setFocusPolicy(Qt::TabFocus);
    m_playIntervalButton->setAutoDefault(true); // Enter presses it, as Space does
    // The card must hear of the button's focus changes, because it paints the ring outside the
    // button's own area.
    m_playIntervalButton->installEventFilter(this);
    const QColor text = Theme::themeTextColor();
    m_projectNameTextField->setTextColor(text);
    m_dueDateTextField->setTextColor(text);
    connect(m_playIntervalButton, &QPushButton::clicked, this, [this] { startPomodoroTimer(); });
    // A starting size gives the first layout real numbers; resizeEvent lays the card out again
    // later.
    resize(230, 50);
    setupConstraints();
}

KanbanTaskCollectionViewItem::~KanbanTaskCollectionViewItem() = default;

KanbanTaskCollectionViewItem* KanbanTaskCollectionViewItem::draggingCard()
{
    return g_draggingCard.data();
}

void KanbanTaskCollectionViewItem::updateUI()
{
    platform::Console::print("updateUI called, columnStatus is: " + m_columnStatus.value_or(QStringLiteral("nil")));
    // Without a task the card keeps what it showed before.
    if (!m_task)
        return;
    const QString name = m_task->name.value_or(QString());
    // The comparison spares a screen reader a name change when the same task is shown again.
    if (name != m_projectNameTextField->text()) {
        m_projectNameTextField->setText(name);
        // A reused card is another task's now: a screen reader reads its new name.
        if (QAccessible::isActive()) {
            QAccessibleEvent renamed(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
    }
    m_colorIndicatorView->setColor(TaskItemLook::barColor(m_task));
    TaskItemLook::showDueDate(m_dueDateTextField, m_task);
    // The button is shown or hidden before the layout below, which gives its place to the name.
    m_playIntervalButton->setVisible(m_columnStatus == doingColumn);
    setupConstraints();
}

void KanbanTaskCollectionViewItem::setupConstraints()
{
    const int h = height();
    // Centres a widget vertically at x and returns its right edge, from which the next position is
    // counted.
    auto centred = [h](QWidget* w, int x, QSize size) {
        w->setGeometry(x, (h - size.height()) / 2, size.width(), size.height());
        return x + size.width();
    };
    m_colorIndicatorView->setGeometry(5, 0, 5, h);
    // With the play button, it sits at 25, ends at 43 and the name starts at 58; without it the
    // name starts at 25. The test uses isHidden because isVisible is also false while a parent is
    // not shown yet.
    int x = 10;
    // The name moves into the place of a hidden play button.
    if (!m_playIntervalButton->isHidden())
        x = centred(m_playIntervalButton, x + 15, QSize(18, 18));
    const int nameX = x + 15;
    const QString name = m_projectNameTextField->text();
    const QFontMetrics metrics = m_projectNameTextField->fontMetrics();
    const QSize nameSize = m_projectNameTextField->sizeHint();
    // A name longer than eight characters counts as readable when its first eight and an ellipsis
    // fit; a shorter one needs its full width.
    const int readable = name.size() > KanbanCardText::readableCharacters
                             ? metrics.horizontalAdvance(name.left(KanbanCardText::readableCharacters) + QChar(0x2026)) + 2
                             : nameSize.width();
    // The text room ends 10 before the card's right edge, and the date is set against that edge.
    const KanbanCardText::Placement placement = KanbanCardText::place(
        nameX, width() - 10, nameSize.width(), readable, m_dueDateTextField->formWidths());
    centred(m_projectNameTextField, nameX, QSize(placement.nameWidth, nameSize.height()));
    // Without a due date no form is chosen and the field is hidden, whatever geometry it gets
    // next.
    m_dueDateTextField->setVisible(placement.dateForm.has_value());
    centred(m_dueDateTextField, placement.dateX, QSize(placement.dateWidth, m_dueDateTextField->sizeHint().height()));
    // A cut name is read whole in the tooltip.
    setToolTip(placement.nameWidth < nameSize.width() ? name : QString());
}

QString KanbanTaskCollectionViewItem::accessibleText() const
{
    // A card shows no name for a task without one; it is still named as the list names it.
    const QString name = m_task ? m_task->name.value_or(QString()) : QString();
    return name.isEmpty() ? QStringLiteral("Unnamed Title") : name;
}

void KanbanTaskCollectionViewItem::activate()
{
    emit clicked(this);
}

void KanbanTaskCollectionViewItem::setColumnStatus(const std::optional<QString>& status)
{
    if (status == m_columnStatus)
        return;
    // Only the value changes here; the play button and the layout follow at the next updateUI.
    m_columnStatus = status;
    // A reused card stands in another column now: its description and actions change.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void KanbanTaskCollectionViewItem::requestMove(const QString& column)
{
    emit moveRequested(this, column);
}

bool KanbanTaskCollectionViewItem::doCardAction(const QString& action)
{
    // The name is checked against the column the card has now, so an action kept from an earlier
    // column that no longer applies is refused and false is returned.
    if (const auto target = KanbanCardMoves::targetOfAction(m_columnStatus, action)) {
        requestMove(*target);
        return true;
    }
    if (action == KanbanCardMoves::startIntervalAction && KanbanCardMoves::offersStartInterval(m_columnStatus)) {
        startPomodoroTimer();
        return true;
    }
    return false;
}

QMenu* KanbanTaskCollectionViewItem::makeCardMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    menu->setAccessibleName(accessibleText());
    for (const QString& action : KanbanCardMoves::actions(m_columnStatus)) {
        // The card may show another task by the time the menu answers: the
        // action goes to the task it was opened for, or to none.
        const auto taskId = m_task ? m_task->oldId : std::nullopt;
        // With the card as context object, the connection ends if the card is destroyed first.
        menu->addAction(action, this, [this, action, taskId] {
            if ((m_task ? m_task->oldId : std::nullopt) == taskId)
                doCardAction(action);
        });
    }
    return menu;
}

void KanbanTaskCollectionViewItem::showCardMenu(const QPoint& globalPoint)
{
    // The menu key comes twice on some platforms, as a key and as a context-menu request.
    if (KanbanCardMoves::actions(m_columnStatus).isEmpty() || (m_menu && m_menu->isVisible()))
        return;
    m_menu = makeCardMenu();
    // The menu goes when it closes, so each opening builds its entries from the column of that
    // moment.
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once, so the board can go on and reuse the card while the menu is open.
    m_menu->popup(globalPoint);
}

void KanbanTaskCollectionViewItem::startPomodoroTimer()
{
    TaskItemLook::pressPlay(m_task, platform::UserDefaults::standard().boolValue(TaskItemLook::promptedKey));
}

QMimeData* KanbanTaskCollectionViewItem::makeDragData() const
{
    auto* data = new QMimeData;
    // The drag carries the task's id as plain text, or an empty text when there is no task or no
    // id.
    data->setText(m_task && m_task->oldId ? *m_task->oldId : QString());
    return data;
}

void KanbanTaskCollectionViewItem::handleDragGesture(GestureState state)
{
    // exec below runs its own event loop, so further gestures can arrive during a drag; the flag
    // keeps them from starting a second one.
    if (state != GestureState::Began || m_dragging)
        return;
    // A drag needs the press that started it (the platform's current event).
    if (QApplication::mouseButtons() == Qt::NoButton)
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(makeDragData());
    const QImage snapshot = Theme::snapshotImage(this);
    if (!snapshot.isNull()) {
        drag->setPixmap(QPixmap::fromImage(snapshot));
        // With the hot spot where the card was pressed, the picture stays under the pointer as it
        // was grabbed; without a known press the centre is used.
        drag->setHotSpot(m_pressPosition.value_or(QPoint(width() / 2, height() / 2)));
    }
    // Listeners hear of the drag before exec blocks, while the card is not yet marked as dragging.
    emit dragWillBegin(this);
    // The event loop inside exec can destroy the card, so the guard decides whether its members
    // may still be touched here. In that case the shared pointer has already cleared itself.
    QPointer<KanbanTaskCollectionViewItem> self(this);
    m_dragging = true;
    g_draggingCard = this;
    // Blocks until the drop or cancel; moving is the only action offered. The result is not used
    // here, so the drop's receiver has to carry out the move.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    if (!self)
        return;
    m_dragging = false;
    g_draggingCard = nullptr;
    drag->deleteLater();
    // The board let go of the card during the drag, so nobody else will delete it.
    if (m_releaseAfterDrag)
        deleteLater();
}

void KanbanTaskCollectionViewItem::releaseWhenDragEnds()
{
    // Call this only while a drag runs: the flag is read just once, after exec returns. Hiding
    // takes the card off the board at once, and leaving its parent keeps it, the source of the
    // drag, from being destroyed with that parent.
    m_releaseAfterDrag = true;
    hide();
    setParent(nullptr);
}

void KanbanTaskCollectionViewItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The remembered press serves three ends: it measures the drag distance, sets the hot spot
    // and, if still there at release, makes a click.
    m_pressPosition = event->position().toPoint();
    event->accept();
}

void KanbanTaskCollectionViewItem::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressPosition || !(event->buttons() & Qt::LeftButton))
        return;
    // The distance is the sum of both axes: with a start distance of 10, a move of 6 across and 4
    // down begins a drag, and 5 and 4 does not.
    if ((event->position().toPoint() - *m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    handleDragGesture(GestureState::Began);
    m_pressPosition.reset();
}

void KanbanTaskCollectionViewItem::mouseReleaseEvent(QMouseEvent* event)
{
    // This is read before the reset. A press that turned into a drag has lost its position and so
    // does not count as a click.
    const bool click = m_pressPosition.has_value() && event->button() == Qt::LeftButton;
    m_pressPosition.reset();
    // Releasing outside the card cancels the click, as with a button.
    if (click && rect().contains(event->position().toPoint()))
        activate();
}

void KanbanTaskCollectionViewItem::keyPressEvent(QKeyEvent* event)
{
    const KanbanCardMoves::KeyRequest request =
        KanbanCardMoves::forKey(m_columnStatus, event->key(), event->modifiers());
    if (request.kind == KanbanCardMoves::KeyRequest::Kind::Move) {
        // A held key moves the task once; its repeats are still accepted, so they do not reach the
        // widgets around the card.
        if (!event->isAutoRepeat())
            requestMove(*request.target);
        event->accept();
        return;
    }
    if (request.kind == KanbanCardMoves::KeyRequest::Kind::Menu) {
        // Opened by key, the menu hangs from the card's lower left corner, since the pointer may
        // be anywhere.
        showCardMenu(mapToGlobal(QPoint(0, height())));
        event->accept();
        return;
    }
    // At the board's edge Ctrl and an arrow do nothing, rather than scroll the column.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier
        && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Holding the key activates the card once, not at each repeat.
        if (!event->isAutoRepeat())
            activate();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void KanbanTaskCollectionViewItem::contextMenuEvent(QContextMenuEvent* event)
{
    // A request from the mouse opens at the pointer; one from the keyboard opens at the same
    // corner as in keyPressEvent.
    showCardMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(QPoint(0, height())));
    event->accept();
}

void KanbanTaskCollectionViewItem::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus ring is part of paintEvent, so gaining or losing the focus needs a repaint.
    update();
}

void KanbanTaskCollectionViewItem::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

bool KanbanTaskCollectionViewItem::eventFilter(QObject* watched, QEvent* event)
{
    // The play button's ring is drawn by the card, around it.
    if (watched == m_playIntervalButton && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The filter only watches: the event goes on, and the button handles its focus as usual.
    return QWidget::eventFilter(watched, event);
}

void KanbanTaskCollectionViewItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background goes first and covers the old ring; at most one ring follows, the card's own
    // before the button's. The button's is drawn 4 pixels outside it, over the card.
    painter.fillRect(rect(), m_background);
    if (hasFocus())
        FocusRing::draw(painter, QRectF(rect()), 4);
    else if (m_playIntervalButton->hasFocus() && m_playIntervalButton->isVisible())
        FocusRing::draw(painter, QRectF(m_playIntervalButton->geometry()).adjusted(-4, -4, 4, 4), 5);
}

void KanbanTaskCollectionViewItem::resizeEvent(QResizeEvent*)
{
    // No layout manager is at work, so each new size must be laid out here, and the name or date
    // may then be cut differently.
    setupConstraints();
}
