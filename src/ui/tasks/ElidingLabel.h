#pragma once

#include <QLabel>

// A one-line plain-text label that ends its text in an ellipsis when it does not
// fit; text() stays the whole text, and the tooltip (which assistive technology
// reads as the label's description) shows it while cut, for the text it shows now.
class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    // Hides QLabel's: a label reused for another text must not keep the tooltip of the last.
    void setText(const QString& text);
    // The text as drawn at the present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The whole text while it is cut, nothing while it shows whole.
    void updateToolTip();
};
