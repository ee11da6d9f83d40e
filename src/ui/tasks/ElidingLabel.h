#pragma once

#include <QLabel>

// A one-line plain-text label that ends its text in an ellipsis when it does not
// fit; text() stays the whole text, and the tooltip shows it when cut.
class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    // The text as drawn at the present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
