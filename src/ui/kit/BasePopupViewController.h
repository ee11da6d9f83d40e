#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The base of popup sheets: a header label and a close button that dismisses the
// sheet. The background is the theme background of the moment it was made.
class BasePopupViewController : public QWidget
{
    Q_OBJECT
public:
    explicit BasePopupViewController(QWidget* parent = nullptr);

    QPushButton* closeButton() const { return m_closeButton; }
    QLabel* popupHeaderLabel() const { return m_popupHeaderLabel; }

    // Bold 18, centred, theme text colour; 20 below the top, centred horizontally.
    virtual void setupHeader(const QString& text);
    // "close_black" scaled to 24 x 24, 10 inside the top and trailing edges.
    virtual void setupCloseButton();

protected slots:
    virtual void closeButtonClicked();

private:
    QPushButton* m_closeButton;
    QLabel* m_popupHeaderLabel;
};
