#pragma once

#include <QPushButton>

// A button whose title takes the theme text colour each time it draws.
class ThemedButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ThemedButton(const QString& title = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
