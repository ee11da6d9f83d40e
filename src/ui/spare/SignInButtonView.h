#pragma once

#include <QWidget>

class QLabel;

// The "Sign in" look as one view: the sign-in icon followed by its text.
class SignInButtonView : public QWidget
{
    Q_OBJECT
public:
    explicit SignInButtonView(QWidget* parent = nullptr);

    QLabel* imageView = nullptr;
    QLabel* textField = nullptr;
};
