#include "ui/tasks/KanbanTaskCollectionViewItem.h"

#include "platform/Console.h"
#include "platform/UserDefaults.h"
#include "services/Theme.h"
#include "ui/tasks/KanbanCardText.h"
#include "ui/tasks/TaskItemParts.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/PressableAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {

QPointer<KanbanTaskCollectionViewItem> g_draggingCard;

// A card as assistive technology reads it: a button named by its task's whole
// name, even when the card shows it cut, that is pressed as a click.
class KanbanCardAccessible : public PressableAccessible
{
public:
    explicit KanbanCardAccessible(KanbanTaskCollectionViewItem* card)
        : PressableAccessible(card, QAccessible::Button, [card] { card->activate(); },
                              {QStringLiteral("Return"), QStringLiteral("Space")})
    {
    }

    static QAccessibleInterface* make(const QString& className, QObject* object)
    {
        auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(object);
        if (className != QLatin1String("KanbanTaskCollectionViewItem") || !card)
            return nullptr;
        return new KanbanCardAccessible(card);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<KanbanTaskCollectionViewItem*>(widget())->accessibleText();
        return QAccessibleWidget::text(t);
    }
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
    static const bool accessible = [] {
        QAccessible::installFactory(&KanbanCardAccessible::make);
        return true;
    }();
    Q_UNUSED(accessible);
    // Reached by Tab; a mouse press, which may begin a drag, does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    m_playIntervalButton->setFocusPolicy(Qt::TabFocus);
    m_playIntervalButton->setAutoDefault(true); // Enter presses it, as Space does
    m_playIntervalButton->installEventFilter(this);
    const QColor text = Theme::themeTextColor();
    m_projectNameTextField->setTextColor(text);
    m_dueDateTextField->setTextColor(text);
    connect(m_playIntervalButton, &QPushButton::clicked, this, [this] { startPomodoroTimer(); });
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
    if (!m_task)
        return;
    const QString name = m_task->name.value_or(QString());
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
    m_playIntervalButton->setVisible(m_columnStatus == doingColumn);
    setupConstraints();
}

void KanbanTaskCollectionViewItem::setupConstraints()
{
    const int h = height();
    auto centred = [h](QWidget* w, int x, QSize size) {
        w->setGeometry(x, (h - size.height()) / 2, size.width(), size.height());
        return x + size.width();
    };
    m_colorIndicatorView->setGeometry(5, 0, 5, h);
    int x = 10;
    // The name moves into the place of a hidden play button.
    if (!m_playIntervalButton->isHidden())
        x = centred(m_playIntervalButton, x + 15, QSize(18, 18));
    const int nameX = x + 15;
    const QString name = m_projectNameTextField->text();
    const QFontMetrics metrics = m_projectNameTextField->fontMetrics();
    const QSize nameSize = m_projectNameTextField->sizeHint();
    const int readable = name.size() > KanbanCardText::readableCharacters
                             ? metrics.horizontalAdvance(name.left(KanbanCardText::readableCharacters) + QChar(0x2026)) + 2
                             : nameSize.width();
    const KanbanCardText::Placement placement = KanbanCardText::place(
        nameX, width() - 10, nameSize.width(), readable, m_dueDateTextField->formWidths());
    centred(m_projectNameTextField, nameX, QSize(placement.nameWidth, nameSize.height()));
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

void KanbanTaskCollectionViewItem::startPomodoroTimer()
{
    TaskItemLook::pressPlay(m_task, platform::UserDefaults::standard().boolValue(TaskItemLook::promptedKey));
}

QMimeData* KanbanTaskCollectionViewItem::makeDragData() const
{
    auto* data = new QMimeData;
    data->setText(m_task && m_task->oldId ? *m_task->oldId : QString());
    return data;
}

void KanbanTaskCollectionViewItem::handleDragGesture(GestureState state)
{
    if (state != GestureState::Began || m_dragging)
        return;
    // A drag needs the press that started it (the platform's current event).
    if (QApplication::mouseButtons() == Qt::NoButton)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    const QImage snapshot = Theme::snapshotImage(this);
    if (!snapshot.isNull()) {
        drag->setPixmap(QPixmap::fromImage(snapshot));
        drag->setHotSpot(m_pressPosition.value_or(QPoint(width() / 2, height() / 2)));
    }
    emit dragWillBegin(this);
    QPointer<KanbanTaskCollectionViewItem> self(this);
    m_dragging = true;
    g_draggingCard = this;
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    if (!self)
        return;
    m_dragging = false;
    g_draggingCard = nullptr;
    drag->deleteLater();
    if (m_releaseAfterDrag)
        deleteLater();
}

void KanbanTaskCollectionViewItem::releaseWhenDragEnds()
{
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
    m_pressPosition = event->position().toPoint();
    event->accept();
}

void KanbanTaskCollectionViewItem::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressPosition || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - *m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    handleDragGesture(GestureState::Began);
    m_pressPosition.reset();
}

void KanbanTaskCollectionViewItem::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressPosition.has_value() && event->button() == Qt::LeftButton;
    m_pressPosition.reset();
    if (click && rect().contains(event->position().toPoint()))
        activate();
}

void KanbanTaskCollectionViewItem::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            activate();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void KanbanTaskCollectionViewItem::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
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
    return QWidget::eventFilter(watched, event);
}

void KanbanTaskCollectionViewItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    if (hasFocus())
        FocusRing::draw(painter, QRectF(rect()), 4);
    else if (m_playIntervalButton->hasFocus() && m_playIntervalButton->isVisible())
        FocusRing::draw(painter, QRectF(m_playIntervalButton->geometry()).adjusted(-4, -4, 4, 4), 5);
}

void KanbanTaskCollectionViewItem::resizeEvent(QResizeEvent*)
{
    setupConstraints();
}
