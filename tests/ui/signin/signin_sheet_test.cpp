// The sign-in sheet: its look, the Apple and privacy buttons, and a Google
// sign-in through it against the local service stand-in.
#include "cloud/StandInSignIn.h"
#include "support/AccessibilityChecks.h"
#include "support/FakeNotifications.h"
#include "support/WidgetChecks.h"

#include "platform/Console.h"
#include "platform/NotificationCenter.h"
#include "platform/Sheet.h"
#include "services/NotificationNames.h"
#include "ui/signin/AppleSignInButton.h"
#include "ui/signin/SignInViewController.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Records the URLs the desktop is asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // The requested URLs in the order they came, so a test can check both how many there were and
    // which.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, "open", through Qt's meta-object system. It
    // therefore has to stay an invokable slot that takes a QUrl, and the class needs Q_OBJECT and
    // the moc include at the end.
    void open(const QUrl& url) { opened << url; }
};

// Replaces the global alert presenter for each test and removes it afterwards. No auth service is
// set up here; the test that needs one creates its own.
class SignInSheetTest : public ::testing::Test
{
protected:
    void SetUp() override { alerts = FakeAlertPresenter::install(0); }
    void TearDown() override { platform::AlertPresenter::setCurrent(nullptr); }
    std::shared_ptr<FakeAlertPresenter::Shared> alerts;
};

TEST_F(SignInSheetTest, LaysOutItsButtonsUnderTheHeader)
{
    SignInViewController sheet;
    // The sheet is shown on its own here, without a presenter to size it, so the test gives it its
    // content size.
    sheet.resize(SignInViewController::contentSize);
    sheet.show();
    const QImage image = render(&sheet, "signin_sheet");
    EXPECT_EQ(QColor(image.pixel(3, image.height() - 3)), QColor(Qt::white));

    EXPECT_EQ(sheet.signInHeaderLabel()->text(), "SIGN IN");
    EXPECT_EQ(sheet.signInHeaderLabel()->y(), 20);
    // The sheet is 400 wide. A left edge of 366 plus a width of 24 ends at 390, which leaves 10 to
    // the right edge, the same as above the button.
    EXPECT_EQ(sheet.closeButton()->geometry(), QRect(400 - 34, 10, 24, 24));
    EXPECT_FALSE(sheet.closeButton()->accessibleName().isEmpty());
    const QRect google = sheet.signInWithGoogleButton()->geometry();
    // The height follows from the width and the picture's proportions: 250 / 4.725 is about 52.9,
    // which rounds to 53.
    EXPECT_EQ(google.size(), QSize(250, qRound(250 / 4.725)));
    // bottom() is the last row inside the label, so the extra 1 makes this the number of free rows
    // between the two.
    EXPECT_EQ(google.top() - sheet.signInHeaderLabel()->geometry().bottom() - 1, 40);
    EXPECT_NEAR(google.center().x(), 200, 1);
    const QRect apple = sheet.appleButton()->geometry();
    EXPECT_EQ(apple.width(), 250);
    // The height is a whole number of pixels, so the ratio can only be met approximately.
    EXPECT_NEAR(double(apple.width()) / apple.height(), AppleSignInButton::aspectRatio, 0.1);
    EXPECT_EQ(apple.top() - google.bottom() - 1, 20);
    const QRect privacy = sheet.privacyPolicyButton()->geometry();
    EXPECT_EQ(privacy.top() - apple.bottom() - 1, 20);
    // 296 is the height of the sheet, so the last button still has to fit inside it.
    EXPECT_LE(privacy.bottom(), 296);
    EXPECT_TRUE(sheet.privacyPolicyButton()->font().underline());
    for (const QString& text : {QString("SIGN IN"), QString("Privacy Policy")})
        EXPECT_TRUE(visibleTexts(&sheet).contains(text)) << text.toStdString();
    EXPECT_TRUE(clippedTexts(&sheet).isEmpty()) << clippedTexts(&sheet).join(", ").toStdString();
    EXPECT_EQ(accessibilityFaults(&sheet), QStringList());
}

// A reason of many lines shows whole: the sheet grows under it, and is its own
// size again once a new try clears it. The sheet's window is named by its title.
TEST_F(SignInSheetTest, ALongFailureShowsWholeAndTheSheetIsNamedByItsTitle)
{
    // A visible parent window is needed, because this test checks the dialog that the presenter
    // wraps around the sheet.
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto* sheet = new SignInViewController;
    // QPointer turns null if the sheet is destroyed, which lets the cleanup at the end work
    // whether or not the sheet still exists.
    QPointer<SignInViewController> guard(sheet);
    platform::Sheet::present(sheet, &window, SignInViewController::contentSize);
    // Showing and laying out go through the event loop, so the measurements are taken after it has
    // run for a moment.
    processEventsFor(50);
    QWidget* dialog = sheet->window();
    // The sheet's window must be the dialog made for it. If it were the parent, the height checks
    // below would measure the wrong widget.
    ASSERT_NE(dialog, &window);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog)->text(QAccessible::Name), "SIGN IN");
    EXPECT_EQ(dialog->height(), 296);

    const QString reason = "Google's sign-in service did not complete the sign-in: the browser was closed before the "
                           "account was chosen, the answer came back without a code, and the service could not be "
                           "reached again. Check the connection and try again in a moment.";
    sheet->showFailure(reason);
    processEventsFor(50);
    QLabel* label = sheet->failureLabel();
    EXPECT_EQ(label->text(), "Sign-in failed. " + reason);
    EXPECT_GT(dialog->height(), 296);
    // Dialog and sheet must grow together; a taller dialog around an unchanged sheet would still
    // cut the text.
    EXPECT_EQ(sheet->height(), dialog->height());
    // heightForWidth gives the height that the wrapped text needs at the label's present width, so
    // a smaller actual height would mean hidden lines.
    EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "every line of the reason shows";
    EXPECT_LE(label->geometry().bottom(), sheet->height());
    EXPECT_TRUE(clippedTexts(sheet).isEmpty()) << clippedTexts(sheet).join(", ").toStdString();
    render(sheet, "signin_sheet_long_failure");

    // No reason means no failure: the label's space is given back and the sheet returns to 296.
    sheet->showFailure(std::nullopt);
    processEventsFor(50);
    EXPECT_EQ(dialog->height(), 296);
    platform::Sheet::dismiss(sheet);
    processEventsFor(50);
    // If dismissing has already destroyed the sheet, guard holds null and the delete does nothing.
    delete guard.data();
}

TEST_F(SignInSheetTest, AppleSaysItIsNotSupportedAndPrivacyOpensThePolicyPage)
{
    SignInViewController sheet;
    sheet.appleButton()->click();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].messageText, "Not Supported");
    EXPECT_EQ(alerts->shown[0].informativeText, "Apple Sign In is not supported yet.");
    // The one button is "OK", so the alert informs and offers no choice.
    EXPECT_EQ(alerts->shown[0].buttonTitles(), QStringList{"OK"});

    struct Case
    {
        const char* host;
        std::optional<QString> url;
    };
    // A slash at the end of the host is not doubled. An empty text, a text that is not a URL, and
    // a scheme other than http or https give no URL at all.
    for (const Case& c : {Case{"https://www.example.com", QString("https://www.example.com/privacy_policy.html")},
                          Case{"https://www.example.com/", QString("https://www.example.com/privacy_policy.html")},
                          Case{"http://127.0.0.1:8765", QString("http://127.0.0.1:8765/privacy_policy.html")},
                          Case{"", std::nullopt}, Case{"not a host", std::nullopt}, Case{"file:///tmp", std::nullopt}}) {
        // The function is static and takes the host as an argument, so these cases need no change
        // to the configured host.
        const auto url = SignInViewController::privacyPolicyUrl(c.host);
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.url) << c.host;
    }

    UrlRecorder recorder;
    // Set before the click so that the request ends in the recorder and no browser opens. Both
    // schemes are covered, as the configured host may use either.
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    sheet.privacyPolicyButton()->click();
    // The handlers are global to the process and point at a local object. They are removed before
    // the first ASSERT, which could leave the test early and keep a pointer to a destroyed
    // recorder.
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(recorder.opened.size(), 1);
    // The path alone is compared, which keeps the test independent of the configured host.
    EXPECT_EQ(recorder.opened[0].path(), "/privacy_policy.html");
}

TEST_F(SignInSheetTest, AGoogleSignInAtTheStandInPostsOnceAndAFailureKeepsTheSheet)
{
    // Created before the sheet, so the service is there when the button is clicked and outlives
    // the attempts.
    StandInSignIn standIn(StandInSignIn::Keychain::InMemory);
    int signIns = 0;
    // Starts with a valid value on purpose: the check for an invalid object at the end can pass
    // only if the observer has overwritten it.
    QVariant object(42);
    // The observer writes to the two locals by reference, so they are declared before the token.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::didSignInNotification, [&](const QVariant& o) {
            ++signIns;
            object = o;
        });
    QWidget window;
    window.show();
    auto* sheet = new SignInViewController;
    QPointer<SignInViewController> guard(sheet);
    platform::Sheet::present(sheet, &window, SignInViewController::contentSize);

    // The code exchange fails: nothing is posted, the sheet says why and stays for another try.
    EXPECT_FALSE(sheet->failureLabel()->isVisible());
    // Makes the token endpoint answer with status 503. The second attempt is expected to succeed
    // with no further control call, so this must affect the first exchange alone.
    standIn.control("fail", {{"endpoint", "/token"}, {"status", 503}});
    sheet->signInWithGoogleButton()->click();
    // One redirect shows that the browser step was completed, which places the failure in the code
    // exchange that follows it.
    ASSERT_TRUE(waitFor([&] { return standIn.redirects.size() == 1; }, 20000));
    ASSERT_TRUE(waitFor([&] { return sheet->failureLabel()->isVisible(); }, 5000));
    EXPECT_EQ(signIns, 0);
    // guard is tested first, so isPresented is not asked about a sheet that has been destroyed.
    EXPECT_TRUE(guard && platform::Sheet::isPresented(sheet));
    const QString said = "Sign-in failed. Google's sign-in service did not complete the sign-in. Try again in a moment.";
    EXPECT_EQ(sheet->failureLabel()->text(), said);
    EXPECT_TRUE(visibleTexts(sheet).contains(said)) << visibleTexts(sheet).join(" | ").toStdString();
    EXPECT_TRUE(clippedTexts(sheet).isEmpty()) << clippedTexts(sheet).join(", ").toStdString();
    QLabel* reason = sheet->failureLabel();
    EXPECT_LE(reason->heightForWidth(reason->width()), reason->height()) << "every line of the reason shows";
    render(sheet, "signin_sheet_failed");

    sheet->signInWithGoogleButton()->click();
    // Checked right after the click, without running the event loop: the old reason must go when
    // the attempt starts, not when it ends.
    EXPECT_FALSE(sheet->failureLabel()->isVisible()) << "a new try starts without the old reason";
    ASSERT_TRUE(waitFor([&] { return signIns == 1; }, 20000));
    // Waiting for the first post would miss a second one that comes late, so events run for
    // another 200 ms before the count is checked again.
    processEventsFor(200);
    EXPECT_EQ(signIns, 1);
    EXPECT_FALSE(object.isValid()) << "posted with no object";
    // Asserted because the next line dereferences the user.
    ASSERT_TRUE(cloud::HostedAuth::auth().currentUser());
    EXPECT_EQ(cloud::HostedAuth::auth().currentUser()->displayName, "Dev User");
    // A successful sign-in may have closed and destroyed the sheet already; deleting through guard
    // is right in both cases, as deleting null does nothing.
    delete guard.data();
}

} // namespace

#include "signin_sheet_test.moc"
