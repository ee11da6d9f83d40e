// The account area at the top of the project list: "Sign in", or the signed-in
// user's photo, name and a menu with "Sign Out". Rebuilt, never updated in place.
#include "ui/tasks/LeftPaneView.h"

#include "platform/Alert.h"
#include "platform/Anchors.h"
#include "platform/Fonts.h"
#include "services/SessionManager.h"
#include "services/Theme.h"
#include "ui/kit/ControlStyles.h"
#include "ui/kit/ThemeTextColor.h"
#include "ui/tasks/ElidingLabel.h"
#include "ui/tasks/ProjectPaneAnchors.h"
#include "ui/tasks/TaskPageImages.h"
#include "ui/tasks/UserPhotoView.h"

#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using platform::Anchor;
using platform::Anchors::make;

namespace {
// The area spans 20 to 60 points from the pane's top, and 60 is where the project list starts
// (kListTop in LeftPaneView.cpp), so a change here has to be matched there.
constexpr int kAreaTop = 20;
constexpr int kAreaHeight = 40;
} // namespace

// Takes `view` into the pane in place of the current one, `left` points in from the pane's left
// edge. A null `view` just removes the current one.
void LeftPaneView::replaceAccountView(QWidget* view, int left)
{
    if (m_currentInterfaceView) {
        // The old view may hold the button whose click led here, so it is deleted from the event
        // loop, after the click's handlers have returned. Unparenting takes it out of the pane's
        // children at once.
        m_currentInterfaceView->hide();
        m_currentInterfaceView->deleteLater();
        m_currentInterfaceView->setParent(nullptr);
    }
    m_currentInterfaceView = view;
    if (!view)
        return;
    view->setParent(this);
    make(view, {Anchor::top(kAreaTop), Anchor::left(left), Anchor::right(0), Anchor::height(kAreaHeight)});
    // A child given to a parent that is already on screen stays hidden until it is shown itself.
    view->show();
    // A new view joins the tab order at the window's end; it belongs first.
    if (m_importButton)
        orderTabStops();
}

void LeftPaneView::showSignInButton()
{
    auto* container = new QWidget;
    container->setObjectName("signInView");

    auto* button = new QPushButton(container);
    button->setObjectName("signInButton");
    button->setText(QStringLiteral("Sign in"));
    button->setAccessibleName(QStringLiteral("Sign in"));
    button->setIcon(QIcon(TaskPageImages::pixmap(QStringLiteral("icon_signin"), QSize(20, 20), button)));
    button->setIconSize(QSize(20, 20));
    // Icon, font and style sheet are set before sizeHint() is read for the width below, because
    // the hint depends on them.
    button->setFont(platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 14));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        ControlStyles::borderlessTextButton(Theme::themeTextColor().name(), QStringLiteral("text-align: left;")));
    // At least 80 points wide, wider when the title needs it.
    make(button, {Anchor::top(0), Anchor::left(0), Anchor::width(qMax(80, button->sizeHint().width())), Anchor::height(kAreaHeight)});
    connect(button, &QPushButton::clicked, this, &LeftPaneView::signInButtonClicked);

    // Ten points in, the button starts where a signed-in user's photo does: that container sits at
    // 0 and insets the photo by 10.
    replaceAccountView(container, 10);
}

void LeftPaneView::showSignedInUser(const std::optional<cloud::AuthUser>& user)
{
    auto* container = new QWidget;
    container->setObjectName("signedInView");

    auto* photo = new UserPhotoView(container);
    if (user && user->photoURL)
        photo->load(*user->photoURL);

    // A missing user, a missing name and an empty name all end at the placeholder, so the row is
    // not left without text.
    const QString name = user && user->displayName && !user->displayName->isEmpty() ? *user->displayName
                                                                                    : QStringLiteral("No Name Provided");
    auto* label = new ElidingLabel(container);
    label->setObjectName("userNameLabel");
    label->setText(name);
    label->setFont(platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 14));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setThemeTextColor(label);

    auto* dots = new QToolButton(container);
    // dotsButtonClicked() finds the button by this name to place the menu under it.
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

    // Photo, name and menu button in a row; the name takes the room left.
    make(photo, {Anchor::left(10), ProjectPaneAnchors::centredY(), Anchor::width(30), Anchor::height(30)});
    make(dots, {Anchor::right(0), ProjectPaneAnchors::centredY(), Anchor::width(20)});
    // In a container 200 wide the photo ends at 40 and the menu button starts at 180, so the name
    // runs from 48 to 172.
    make(label, {Anchor::left(8).to(photo, Anchor::Attribute::Right), Anchor::right(-8).to(dots, Anchor::Attribute::Left),
                 ProjectPaneAnchors::centredY()});

    replaceAccountView(container, 0);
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
    // The pane is the menu's parent, so without this attribute each click would leave another
    // closed menu alive until the pane goes.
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

// Switches the area only for an object that is exactly an AuthUser; an empty object or another
// type leaves the area as it stands.
void LeftPaneView::firebaseDidInitialize(const QVariant& object)
{
    if (object.metaType() != QMetaType::fromType<cloud::AuthUser>())
        return;
    showSignedInUser(object.value<cloud::AuthUser>());
}
