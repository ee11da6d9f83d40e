/*
 * Runs the sign-in sheet: builds its buttons and labels, places them by hand and turns a sign-in's
 * answer into a notification or a failure text. The constructor styles the children and resizes
 * last; layoutViews then stacks them downwards, reading the bottom edge of the one above. A Google
 * click clears the old failure and starts the service, whose callback posts the success or hands
 * the reason to showFailure. That method lays out the sheet again and fits its height to the text.
 */
#include "ui/signin/SignInViewController.h"

#include "platform/Alert.h"
#include "platform/Console.h"
#include "platform/Fonts.h"
#include "platform/InstallationSettings.h"
#include "platform/NotificationCenter.h"
#include "platform/Sheet.h"
#include "services/GCorvane.h"
#include "services/GoogleAuthenticationService.h"
#include "services/NotificationNames.h"
#include "ui/kit/ControlStyles.h"
#include "ui/kit/FocusRingHost.h"
#include "ui/signin/AppleSignInButton.h"
#include "ui/tasks/TaskPageImages.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

using platform::Console::print;

SignInViewController::SignInViewController(QWidget* parent)
    : QWidget(parent), m_signInWithGoogleButton(new QPushButton(this)), m_closeButton(new QPushButton(this)),
      m_signInHeaderLabel(new QLabel(QStringLiteral("SIGN IN"), this)), m_btnAppleAuthorization(new AppleSignInButton(this)),
      m_privacyPolicyButton(new QPushButton(this)), m_failureLabel(new QLabel(this))
{
    setObjectName("SignInViewController");
    setAutoFillBackground(true);
    // The sheet is white in a dark theme too, so the labels below set their own text colours
    // rather than take the theme's.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    addCloseButton();
    setupHeaderLabel();
    setupGoogleSignInButton();
    connect(m_btnAppleAuthorization, &QAbstractButton::clicked, this, &SignInViewController::actionHandleAppleSignin);
    setupPrivacyPolicyButton();
    setupFailureLabel();
    // A hidden widget gets its resizeEvent only when it is about to be shown, so the children have
    // no final places until then, unless showFailure lays them out earlier.
    resize(contentSize);
}

void SignInViewController::addCloseButton()
{
    m_closeButton->setObjectName("closeButton");
    m_closeButton->setAccessibleName(tr("Close"));
    m_closeButton->setIcon(QIcon(TaskPageImages::pixmap(QStringLiteral("close_black"), QSize(24, 24), this)));
    m_closeButton->setIconSize(QSize(24, 24));
    m_closeButton->setFlat(true);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(ControlStyles::borderlessButton());
    connect(m_closeButton, &QPushButton::clicked, this, &SignInViewController::closeButtonClicked);
    // Borderless, it shows the keyboard by the ring around it.
    FocusRingHost::ring(m_closeButton, this);
}

void SignInViewController::setupHeaderLabel()
{
    m_signInHeaderLabel->setObjectName("signInHeaderLabel");
    m_signInHeaderLabel->setTextFormat(Qt::PlainText);
    m_signInHeaderLabel->setFont(platform::Fonts::system(18, true));
    m_signInHeaderLabel->setAlignment(Qt::AlignCenter);
    QPalette palette = m_signInHeaderLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    m_signInHeaderLabel->setPalette(palette);
    // layoutViews only moves this label and reads its width and bottom edge, so it must have its
    // size by now, after the font is set.
    m_signInHeaderLabel->adjustSize();
}

void SignInViewController::setupGoogleSignInButton()
{
    // 250 / 4.725 is 52.9, so the picture and the button are 250 by 53.
    const QSize size(int(googleButtonWidth), qRound(googleButtonWidth / googleButtonRatio));
    m_signInWithGoogleButton->setObjectName("signInWithGoogleButton");
    m_signInWithGoogleButton->setAccessibleName(QStringLiteral("Sign in with Google"));
    m_signInWithGoogleButton->setIcon(
        QIcon(TaskPageImages::pixmap(QStringLiteral("btn_google_signin_dark"), size, this)));
    m_signInWithGoogleButton->setIconSize(size);
    m_signInWithGoogleButton->setFlat(true);
    m_signInWithGoogleButton->setCursor(Qt::PointingHandCursor);
    m_signInWithGoogleButton->setStyleSheet(ControlStyles::borderlessButton());
    m_signInWithGoogleButton->setFixedSize(size);
    connect(m_signInWithGoogleButton, &QPushButton::clicked, this, &SignInViewController::signInWithGoogleButtonClicked);
    FocusRingHost::ring(m_signInWithGoogleButton, this);
}

void SignInViewController::setupPrivacyPolicyButton()
{
    m_privacyPolicyButton->setObjectName("privacyPolicyButton");
    m_privacyPolicyButton->setText(QStringLiteral("Privacy Policy"));
    m_privacyPolicyButton->setAccessibleName(QStringLiteral("Privacy Policy"));
    QFont font = platform::Fonts::system(12);
    font.setUnderline(true);
    m_privacyPolicyButton->setFont(font);
    m_privacyPolicyButton->setFlat(true);
    m_privacyPolicyButton->setCursor(Qt::PointingHandCursor);
    m_privacyPolicyButton->setStyleSheet(ControlStyles::borderlessTextButton(QStringLiteral("#0000EE")));
    m_privacyPolicyButton->adjustSize();
    connect(m_privacyPolicyButton, &QPushButton::clicked, this, &SignInViewController::openPrivacyPolicy);
}

void SignInViewController::setupFailureLabel()
{
    m_failureLabel->setObjectName("failureLabel");
    m_failureLabel->setTextFormat(Qt::PlainText);
    m_failureLabel->setWordWrap(true);
    m_failureLabel->setAlignment(Qt::AlignCenter);
    m_failureLabel->setFont(platform::Fonts::system(12));
    QPalette palette = m_failureLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(0xC4, 0x1E, 0x1E)); // a red that reads on white
    m_failureLabel->setPalette(palette);
    m_failureLabel->hide();
}

// Passing nullopt clears the label and gives the sheet back its 296 pixel height. A presented
// sheet is resized through its window, otherwise the widget itself is.
void SignInViewController::showFailure(const std::optional<QString>& reason)
{
    m_failureLabel->setText(reason ? QStringLiteral("Sign-in failed. ") + *reason : QString());
    m_failureLabel->setVisible(reason.has_value());
    // The sheet grows to show every line of the reason, and is its own size again without one.
    layoutViews();
    // layoutViews has to come first: the wrapped height depends on the label's width, and
    // failureTop on the place of the privacy link. If failureTop were 270, a text 48 high would
    // need 270 + 48 + 6 = 324, while one 16 high would need 292 and the height would stay 296.
    const int needed = reason ? std::max(contentSize.height(),
                                         failureTop() + m_failureLabel->heightForWidth(m_failureLabel->width()) + 6)
                              : contentSize.height();
    if (needed == height())
        return;
    if (platform::Sheet::isPresented(this))
        window()->setFixedHeight(needed);
    else
        resize(width(), needed);
}

void SignInViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The sheet's window is named by its visible title.
    if (platform::Sheet::isPresented(this))
        window()->setAccessibleName(m_signInHeaderLabel->text());
}

void SignInViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

int SignInViewController::failureTop() const
{
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 here and in layoutViews
    // to reach the first row below. The 8 is the gap.
    return m_privacyPolicyButton->geometry().bottom() + 1 + 8;
}

// The order matters, since places are read from geometry set just before. At a width of 400 the
// close button starts at x = 366 and the 250 pixel wide buttons at x = 75. The 6 pixels kept free
// at the bottom are the same 6 that showFailure adds, so change both together.
void SignInViewController::layoutViews()
{
    const int w = width();
    m_closeButton->setGeometry(w - 10 - 24, 10, 24, 24);
    m_signInHeaderLabel->move((w - m_signInHeaderLabel->width()) / 2, 20);
    const int googleTop = m_signInHeaderLabel->geometry().bottom() + 1 + 40;
    m_signInWithGoogleButton->move((w - m_signInWithGoogleButton->width()) / 2, googleTop);
    const int appleWidth = int(googleButtonWidth);
    const int appleTop = m_signInWithGoogleButton->geometry().bottom() + 1 + 20;
    m_btnAppleAuthorization->setGeometry((w - appleWidth) / 2, appleTop, appleWidth,
                                         m_btnAppleAuthorization->heightForWidth(appleWidth));
    const QSize privacy = m_privacyPolicyButton->sizeHint();
    m_privacyPolicyButton->setGeometry((w - privacy.width()) / 2, m_btnAppleAuthorization->geometry().bottom() + 1 + 20,
                                       privacy.width(), privacy.height());
    // The rest of the sheet, under the privacy link, tells why a sign-in failed.
    m_failureLabel->setGeometry(20, failureTop(), w - 40, std::max(0, height() - 6 - failureTop()));
}

void SignInViewController::closeButtonClicked()
{
    // A sign-in under way is not cancelled here; its callback can still arrive.
    platform::Sheet::dismiss(this);
}

void SignInViewController::signInWithGoogleButtonClicked()
{
    showFailure(std::nullopt);
    // The answer may come after the sheet was closed: then only the sign-in itself counts.
    try {
        // The callback holds the sheet weakly, as it may outlive it. Success is posted even
        // without a sheet; a failure's detail goes to the console and its reason to the sheet, if
        // there still is one. An answer with neither success nor a failure shows nothing.
        GoogleAuthenticationService::shared().signInWithGoogle(
            [sheet = QPointer<SignInViewController>(this)](bool success, std::optional<SignInFailure> failure) {
                if (success) {
                    platform::NotificationCenter::defaultCenter().post(NotificationNames::didSignInNotification);
                    return;
                }
                if (!failure)
                    return;
                if (!failure->detail().isEmpty())
                    print(failure->detail());
                if (sheet)
                    sheet->showFailure(failure->reason());
            });
    } catch (const GCorvaneError& error) {
        // The catch covers the call itself, not a callback that runs after it has returned. The
        // error is printed, and the sheet shows the reason of a failed settings step.
        print(error.localizedDescription());
        showFailure(SignInFailure{SignInFailure::Step::Settings, std::nullopt}.reason());
    }
}

std::optional<QUrl> SignInViewController::privacyPolicyUrl(const QString& webServerHost)
{
    QUrl url(webServerHost.trimmed(), QUrl::StrictMode);
    // A strict parse, a host and a web scheme are all required. A bare host name parses as a path
    // without a host and gives nullopt, as does an empty setting.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    QString path = url.path();
    // Trailing slashes go first, so a path of /app/ becomes /app/privacy_policy.html without a
    // doubled slash, and an empty path becomes /privacy_policy.html.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/privacy_policy.html"));
    // A null string removes the query or fragment together with its mark; an empty but non-null
    // one would leave a lone ? or #.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

void SignInViewController::openPrivacyPolicy()
{
    const std::optional<QUrl> url =
        privacyPolicyUrl(platform::InstallationSettings::installation().string(QStringLiteral("webServerHost")));
    if (!url || !QDesktopServices::openUrl(*url))
        print("Failed to open URL");
}

void SignInViewController::actionHandleAppleSignin()
{
    // No request is started, and a failure text from an earlier try stays as it is.
    platform::Alert alert;
    alert.messageText = QStringLiteral("Not Supported");
    alert.informativeText = QStringLiteral("Apple Sign In is not supported yet.");
    alert.style = platform::Alert::Style::Warning;
    platform::AlertPresenter::current().runModal(alert);
}
