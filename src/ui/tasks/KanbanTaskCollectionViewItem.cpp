#include "ui/tasks/KanbanTaskCollectionViewItem.h"

#include "platform/Console.h"
#include "platform/UserDefaults.h"
#include "services/Theme.h"
#include "ui/tasks/TaskItemParts.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {
QPointer<KanbanTaskCollectionViewItem> g_draggingCard;
}

KanbanTaskCollectionViewItem::KanbanTaskCollectionViewItem(QWidget* parent)
    : QWidget(parent),
      m_colorIndicatorView(new TaskItemColorBar(this)),
      m_playIntervalButton(TaskItemLook::makePlayButton(this)),
      m_projectNameTextField(new TaskItemTextField(this)),
      m_dueDateTextField(new TaskItemTextField(this)),
      m_background(Theme::taskItemBackgroundColor())
{
    setObjectName(identifier);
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
    m_projectNameTextField->setText(m_task->name.value_or(QString()));
    m_colorIndicatorView->setColor(TaskItemLook::barColor(m_task));
    TaskItemLook::showDueDate(m_dueDateTextField, m_task);
    m_playIntervalButton->setVisible(m_columnStatus == doingColumn);
    setupConstraints();
}

void KanbanTaskCollectionViewItem::setupConstraints()
{
    // The name moves into the place of a hidden play button.
    TaskItemLook::layoutItem(this, m_colorIndicatorView, nullptr, QSize(), m_playIntervalButton, m_projectNameTextField,
                             m_dueDateTextField);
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
        emit clicked(this);
}

void KanbanTaskCollectionViewItem::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_background);
}

void KanbanTaskCollectionViewItem::resizeEvent(QResizeEvent*)
{
    setupConstraints();
}
