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
#include "ui/kit/ThemeTextColor.h"
#include "ui/kit/UIUtils.h"
#include "ui/tasks/AddProjectViewController.h"
#include "ui/tasks/ElidingLabel.h"
#include "ui/tasks/ProjectPaneAnchors.h"
#include "ui/tasks/TaskPageImages.h"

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
} // namespace

void ProjectPencilButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_ToolButtonLabel, option);
}

ProjectCollectionViewItem::ProjectCollectionViewItem(QWidget* parent)
    : QWidget(parent), m_stackIconImageView(new QLabel(this)), m_projectNameTextField(new ElidingLabel(this)),
      m_pencilButton(new ProjectPencilButton(this))
{
    setAttribute(Qt::WA_TranslucentBackground);

    m_stackIconImageView->setObjectName("stackIconImageView");
    m_stackIconImageView->setPixmap(TaskPageImages::pixmap(QStringLiteral("StackIcon"), QSize(kIconSize, kIconSize), this));
    m_stackIconImageView->setAccessibleName(tr("Project"));

    m_projectNameTextField->setObjectName("projectNameTextField");
    m_projectNameTextField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_projectNameTextField->setAutoFillBackground(false);
    setThemeTextColor(m_projectNameTextField);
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
    m_pencilButton->setAccessibleName(tr("Project menu"));
    m_pencilButton->setToolTip(tr("Edit or delete the project"));
    m_pencilButton->setCursor(Qt::PointingHandCursor);
    connect(m_pencilButton, &QToolButton::clicked, this, &ProjectCollectionViewItem::pencilButtonClicked);

    using platform::Anchor;
    using platform::Anchors::make;
    make(m_stackIconImageView, {Anchor::left(kMargin), ProjectPaneAnchors::centredY(), Anchor::width(kIconSize), Anchor::height(kIconSize)});
    make(m_pencilButton, {Anchor::right(-kMargin), ProjectPaneAnchors::centredY(), Anchor::width(kIconSize), Anchor::height(kIconSize)});
    make(m_projectNameTextField, {Anchor::left(kMargin).to(m_stackIconImageView, Anchor::Attribute::Right),
                                  Anchor::right(-kMargin).to(m_pencilButton, Anchor::Attribute::Left), ProjectPaneAnchors::centredY()});
}

void ProjectCollectionViewItem::configure()
{
    const QString name = project && project->name ? *project->name : QStringLiteral("Unnamed Project");
    m_projectNameTextField->setText(name);
    setAccessibleName(name);
}

void ProjectCollectionViewItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void ProjectCollectionViewItem::paintEvent(QPaintEvent*)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Theme::colorFromHex(QStringLiteral("#5D6672"), 0.5f));
}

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
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_pencilButton->mapToGlobal(QPoint(0, m_pencilButton->height())));
}

void ProjectCollectionViewItem::editButtonClicked()
{
    AddProjectViewController::present(project, isVisible() ? window() : nullptr);
}

void ProjectCollectionViewItem::deleteButtonClicked()
{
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
        if (answer != 1)
            return;
        if (!RealmManager::shared().deleteProject(projectId)) {
            platform::Alert failure;
            failure.messageText = QStringLiteral("An error occurred while deleting the project");
            failure.informativeText = QStringLiteral("Please try again");
            platform::AlertPresenter::current().runModal(failure);
            return;
        }
        platform::MainQueue::async([window] {
            if (window)
                UIUtils::showToast(QStringLiteral("Project deleted successfully"), window);
        });
        platform::NotificationCenter::defaultCenter().post(NotificationNames::projectDeleted);
    });
}
