#pragma once

#include <QWidget>

#include <optional>

class AppleSignInButton;
class QLabel;
class QPushButton;

// The sign-in sheet: a Google sign-in button, an Apple button that only says it
// is not supported, the privacy policy link and a close button. A successful
// sign-in posts "didSignInNotification"; the page that presented the sheet
// closes it. A failed one says why, the sheet growing to show all of it, and
// leaves the sheet open for another try.
class SignInViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize contentSize{400, 296};
    static constexpr double googleButtonWidth = 250;
    static constexpr double googleButtonRatio = 4.725;

    explicit SignInViewController(QWidget* parent = nullptr);

    QPushButton* signInWithGoogleButton() const { return m_signInWithGoogleButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    QLabel* signInHeaderLabel() const { return m_signInHeaderLabel; }
    AppleSignInButton* appleButton() const { return m_btnAppleAuthorization; }
    QPushButton* privacyPolicyButton() const { return m_privacyPolicyButton; }
    // Says why the last sign-in failed; hidden until one has.
    QLabel* failureLabel() const { return m_failureLabel; }
    // Shows why a sign-in failed ("Sign-in failed. " and the reason), or nothing.
    void showFailure(const std::optional<QString>& reason);

    // The privacy page on the maker's web server, or nothing when the setting
    // does not make a URL.
    static std::optional<QUrl> privacyPolicyUrl(const QString& webServerHost);

public slots:
    void closeButtonClicked();
    void signInWithGoogleButtonClicked();
    void openPrivacyPolicy();
    void actionHandleAppleSignin();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutViews();
    // The top of the failure's reason, under the privacy link.
    int failureTop() const;
    void addCloseButton();
    void setupHeaderLabel();
    void setupGoogleSignInButton();
    void setupPrivacyPolicyButton();
    void setupFailureLabel();

    std::optional<QString> m_currentNonce; // an Apple request's nonce; none is ever made
    QPushButton* m_signInWithGoogleButton;
    QPushButton* m_closeButton;
    QLabel* m_signInHeaderLabel;
    AppleSignInButton* m_btnAppleAuthorization;
    QPushButton* m_privacyPolicyButton;
    QLabel* m_failureLabel;
};
