#pragma once

#include <QAbstractButton>

// A "Sign in with Apple" button of our own drawing: black, rounded, a white
// apple and the title. Its width-to-height ratio is fixed.
class AppleSignInButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr double aspectRatio = 140.0 / 30.0;

    explicit AppleSignInButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
