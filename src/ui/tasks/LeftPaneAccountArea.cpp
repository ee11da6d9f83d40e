// The account area at the top of the project list: "Sign in", or the signed-in
// user's photo, name and a menu with "Sign Out". Rebuilt, never updated in place.
#include "ui/tasks/LeftPaneView.h"

#include "platform/Alert.h"
#include "platform/Fonts.h"
#include "services/SessionManager.h"
#include "services/Theme.h"
#include "ui/tasks/ElidingLabel.h"
#include "ui/tasks/TaskPageImages.h"
#include "ui/tasks/UserPhotoView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

void LeftPaneView::replaceAccountView(QWidget* view)
{
    if (m_currentInterfaceView) {
        m_currentInterfaceView->hide();
        m_currentInterfaceView->deleteLater();
        m_currentInterfaceView->setParent(nullptr);
    }
    m_currentInterfaceView = view;
    if (!view)
        return;
    view->setParent(this);
    const int left = view->property("accountLeft").toInt();
    view->setGeometry(left, 20, qMax(0, width() - left), 40);
    view->show();
}

void LeftPaneView::showSignInButton()
{
    auto* container = new QWidget;
    container->setObjectName("signInView");
    container->setProperty("accountLeft", 10);

    auto* button = new QPushButton(container);
    button->setObjectName("signInButton");
    button->setText(QStringLiteral("Sign in"));
    button->setAccessibleName(QStringLiteral("Sign in"));
    button->setIcon(QIcon(TaskPageImages::pixmap(QStringLiteral("icon_signin"), QSize(20, 20), button)));
    button->setIconSize(QSize(20, 20));
    button->setFont(platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 14));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; text-align: left; color: %1; }")
                              .arg(Theme::themeTextColor().name()));
    button->setGeometry(0, 0, qMax(80, button->sizeHint().width()), 40);
    connect(button, &QPushButton::clicked, this, &LeftPaneView::signInButtonClicked);

    replaceAccountView(container);
}

void LeftPaneView::showSignedInUser(const std::optional<cloud::AuthUser>& user)
{
    auto* container = new QWidget;
    container->setObjectName("signedInView");
    container->setProperty("accountLeft", 0);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->setSpacing(8);

    auto* photo = new UserPhotoView(container);
    if (user && user->photoURL)
        photo->load(*user->photoURL);

    const QString name = user && user->displayName && !user->displayName->isEmpty() ? *user->displayName
                                                                                    : QStringLiteral("No Name Provided");
    auto* label = new ElidingLabel(container);
    label->setObjectName("userNameLabel");
    label->setText(name);
    label->setFont(platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 14));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::themeTextColor());
    label->setPalette(palette);

    auto* dots = new QToolButton(container);
    dots->setObjectName("dotsButton");
    dots->setAccessibleName(tr("Account menu"));
    dots->setToolTip(tr("Account"));
    const QString dotsImage = Theme::isDarkMode() ? QStringLiteral("icon_three_dots_dark") : QStringLiteral("icon_three_dots");
    dots->setIcon(QIcon(TaskPageImages::pixmap(dotsImage, QSize(3, 15), dots)));
    dots->setIconSize(QSize(3, 15));
    dots->setAutoRaise(true);
    dots->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    dots->setFixedWidth(20);
    dots->setCursor(Qt::PointingHandCursor);
    connect(dots, &QToolButton::clicked, this, &LeftPaneView::dotsButtonClicked);

    layout->addWidget(photo, 0, Qt::AlignVCenter);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    layout->addWidget(dots, 0, Qt::AlignVCenter);

    replaceAccountView(container);
}

void LeftPaneView::signInButtonClicked()
{
    if (LeftPaneViewDelegate* d = delegate())
        d->leftPaneDidRequestSignIn();
}

QMenu* LeftPaneView::makeAccountMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName("accountMenu");
    menu->addAction(QStringLiteral("Sign Out"), this, &LeftPaneView::signOutClicked);
    return menu;
}

void LeftPaneView::dotsButtonClicked()
{
    QMenu* menu = makeAccountMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* dots = m_currentInterfaceView ? m_currentInterfaceView->findChild<QToolButton*>("dotsButton") : nullptr;
    menu->popup(dots ? dots->mapToGlobal(QPoint(0, dots->height())) : QCursor::pos());
}

void LeftPaneView::signOutClicked()
{
    // The area switches only once the sign-out went through; a failure leaves the
    // user signed in and says why.
    if (const std::optional<QString> error = SessionManager::shared().signOut()) {
        platform::Alert alert;
        alert.messageText = QStringLiteral("An error occurred while signing out");
        alert.informativeText = *error;
        platform::AlertPresenter::current().runModal(alert);
        return;
    }
    showSignInButton();
}

void LeftPaneView::firebaseDidInitialize(const QVariant& object)
{
    if (object.metaType() != QMetaType::fromType<cloud::AuthUser>())
        return;
    showSignedInUser(object.value<cloud::AuthUser>());
}
