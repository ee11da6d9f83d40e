#include "ui/feedback/FeedbackFormController.h"

#include "platform/Alert.h"
#include "platform/Anchors.h"
#include "platform/Fonts.h"
#include "platform/InstallationSettings.h"
#include "services/Theme.h"
#include "ui/feedback/FeedbackRequest.h"
#include "ui/kit/BorderButton.h"
#include "ui/kit/TabNavigableTextView.h"
#include "ui/kit/ThemeTextColor.h"

#include <QLabel>
#include <QLineEdit>

using platform::Anchor;
using platform::Anchors::make;

namespace {

constexpr int kInset = 20;

void showMessage(const QString& message)
{
    platform::Alert alert;
    alert.messageText = message;
    alert.style = platform::Alert::Style::Informational;
    alert.runModal();
}

} // namespace

FeedbackFormController::FeedbackFormController(QWidget* parent)
    : MainViewViewController(parent), titleLabel(new QLabel("Keldra Support Request")),
      instructionLabel(new QLabel("Unfortunately, we can't always get it right. If something doesn't seem to be "
                                  "working right for you, please let me know.")),
      feedbackTextView(new TabNavigableTextView), suggestionsTextView(new TabNavigableTextView),
      emailTextField(new QLineEdit), sendButton(new BorderButton("Send", Theme::accentColor())),
      webServerHost(platform::InstallationSettings::installation().string("webServerHost"))
{
    buildForm();
    setupKeyViewLoop();
}

QLabel* FeedbackFormController::makeLabel(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setFont(platform::Fonts::system(14));
    label->setAlignment(Qt::AlignCenter);
    setThemeTextColor(label);
    return label;
}

void FeedbackFormController::buildForm()
{
    // The page's own background colour, chosen once, over the base's.
    fillWithThemeBackground(this);

    titleLabel->setFont(platform::Fonts::system(20, true));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setTextFormat(Qt::PlainText);
    setThemeTextColor(titleLabel);

    instructionLabel->setFont(platform::Fonts::system(14));
    instructionLabel->setWordWrap(true);
    instructionLabel->setTextFormat(Qt::PlainText);
    setThemeTextColor(instructionLabel);

    for (QWidget* field : std::initializer_list<QWidget*>{feedbackTextView, suggestionsTextView, emailTextField})
        applyThemeFieldColors(field);
    feedbackTextView->setAccessibleName("Tell me what happened?");
    setThemeTextColor(feedbackTextView, QPalette::Text);
    feedbackTextView->setMinimumHeight(100);
    suggestionsTextView->setAccessibleName("Can you please provide suggestion to make app better?");
    suggestionsTextView->setMinimumHeight(100);
    for (TabNavigableTextView* area : {feedbackTextView, suggestionsTextView}) {
        area->setFrameShape(QFrame::StyledPanel);
        area->setFrameShadow(QFrame::Sunken);
    }

    emailTextField->setPlaceholderText("you@example.com");
    emailTextField->setAccessibleName("What's your email address?");
    emailTextField->setFrame(true);
    sendButton->setAccessibleName("Send");
    connect(sendButton, &QPushButton::clicked, this, &FeedbackFormController::sendFeedback);

    QLabel* happened = nullptr;
    QLabel* suggestion = nullptr;
    QLabel* email = nullptr;
    titleLabel->setParent(this);
    instructionLabel->setParent(this);
    happened = makeLabel("Tell me what happened?");
    feedbackTextView->setParent(this);
    suggestion = makeLabel("Can you please provide suggestion to make app better?");
    suggestionsTextView->setParent(this);
    email = makeLabel("What's your email address?");
    emailTextField->setParent(this);
    sendButton->setParent(this);

    using A = Anchor::Attribute;
    auto below = [](QWidget* above, double gap) { return Anchor::top(gap).to(above, A::Bottom); };
    const std::vector<Anchor> sides = {Anchor::left(kInset), Anchor::right(-kInset)};
    auto withSides = [&](std::vector<Anchor> anchors) {
        anchors.insert(anchors.end(), sides.begin(), sides.end());
        return anchors;
    };
    make(titleLabel, {Anchor::top(20), Anchor::centerX()});
    make(instructionLabel, withSides({below(titleLabel, 8)}));
    make(happened, withSides({below(instructionLabel, 20)}));
    make(feedbackTextView, withSides({below(happened, 8), Anchor::height(100)}));
    make(suggestion, withSides({below(feedbackTextView, 20)}));
    make(suggestionsTextView, withSides({below(suggestion, 8), Anchor::height(100)}));
    make(email, withSides({below(suggestionsTextView, 20)}));
    make(emailTextField, withSides({below(email, 8), Anchor::height(30)}));
    make(sendButton, {below(emailTextField, 20), Anchor::centerX(), Anchor::width(80), Anchor::height(25)});
}

void FeedbackFormController::resizeEvent(QResizeEvent* event)
{
    MainViewViewController::resizeEvent(event);
    // The instruction always gets the height its wrapped text needs at this width.
    const int height = instructionLabel->heightForWidth(std::max(1, width() - 2 * kInset));
    if (height > 0 && instructionLabel->height() != height)
        make(instructionLabel, {Anchor::height(height)});
}

void FeedbackFormController::setupKeyViewLoop()
{
    setTabOrder(feedbackTextView, suggestionsTextView);
    setTabOrder(suggestionsTextView, emailTextField);
    setTabOrder(emailTextField, sendButton);
    setTabOrder(sendButton, feedbackTextView);
    // Only these four take the focus, so Tab goes round them and nowhere else.
    titleLabel->setFocusPolicy(Qt::NoFocus);
    instructionLabel->setFocusPolicy(Qt::NoFocus);
}

void FeedbackFormController::showEvent(QShowEvent* event)
{
    MainViewViewController::showEvent(event);
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        feedbackTextView->setFocus(Qt::OtherFocusReason);
    }
}

void FeedbackFormController::sendFeedback()
{
    const QString feedback = feedbackTextView->toPlainText();
    const QString suggestions = suggestionsTextView->toPlainText();
    const QString email = emailTextField->text();
    if (feedback.isEmpty() || email.isEmpty()) {
        showMessage("Please provide feedback and your email address.");
        return;
    }
    const auto url = FeedbackRequest::endpoint(webServerHost);
    if (!url) {
        showMessage("Invalid URL");
        return;
    }
    m_http.post(*url, FeedbackRequest::contentType, FeedbackRequest::body(feedback, suggestions, email),
                FeedbackRequest::timeoutMs,
                [this](const cloud::HttpClient::Response& response) { handleFeedbackResponse(response); });
}

void FeedbackFormController::handleFeedbackResponse(const cloud::HttpClient::Response& response)
{
    if (const auto message = FeedbackRequest::replyMessage(response))
        showMessage(*message);
}
