#pragma once

#include <QLabel>

// A label whose text takes the theme text colour each time it draws.
class ThemedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ThemedLabel(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
