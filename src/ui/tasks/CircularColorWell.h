#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <QColorDialog>

// The task colour picker: a small filled circle with a ring, dark grey around a
// light colour and light grey around a dark one. A click opens the colour
// dialog (without blocking); a colour picked there becomes the well's colour.
// The well is 16 x 16 points whatever frame it is given. It is a button, so Tab
// reaches it, Space opens the dialog and assistive technology presses it.
class CircularColorWell : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CircularColorWell(QWidget* parent = nullptr);

    static constexpr int defaultSize = 16;

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // The colour of the ring for the well's colour.
    QColor ringColor() const;
    // The dialog opened by the last click, while it is open.
    QColorDialog* colorDialog() const { return m_dialog; }

    QSize sizeHint() const override { return {defaultSize, defaultSize}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();

    QColor m_color = Qt::transparent;
    QPointer<QColorDialog> m_dialog;
};
