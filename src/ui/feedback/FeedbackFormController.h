#pragma once

#include "cloud/HttpClient.h"
#include "ui/kit/MainViewViewController.h"

#include <optional>

class BorderButton;
class QLabel;
class QLineEdit;
class TabNavigableTextView;

// The support-request page: what happened, a suggestion and a reply address,
// posted to the maker's web server, whose answer is shown in an alert.
class FeedbackFormController : public MainViewViewController
{
    Q_OBJECT
public:
    explicit FeedbackFormController(QWidget* parent = nullptr);

    QLabel* titleLabel = nullptr;
    QLabel* instructionLabel = nullptr;
    TabNavigableTextView* feedbackTextView = nullptr;
    TabNavigableTextView* suggestionsTextView = nullptr;
    QLineEdit* emailTextField = nullptr;
    BorderButton* sendButton = nullptr;
    // The maker's web server, from the installation's settings.
    QString webServerHost;

    void sendFeedback();
    void handleFeedbackResponse(const cloud::HttpClient::Response& response);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildForm();
    void setupKeyViewLoop();
    QLabel* makeLabel(const QString& text);

    // Gone with the page: a reply that comes later finds no page and shows nothing.
    cloud::HttpClient m_http;
    bool m_focusedOnce = false;
};
