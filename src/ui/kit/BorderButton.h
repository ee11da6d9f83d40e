#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>

// A rounded button with a border in its title colour. Changing a field takes
// effect at the next setupButton or setButtonTitle.
class BorderButton : public QPushButton
{
    Q_OBJECT
public:
    // Made from a declaration: the defaults and an empty title.
    explicit BorderButton(QWidget* parent = nullptr);
    // The title colour is the accent colour unless one is given.
    explicit BorderButton(const QString& title, const std::optional<QColor>& titleColor = std::nullopt,
                          QWidget* parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius) { m_cornerRadius = radius; }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width) { m_borderWidth = width; }
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& color) { m_titleColor = color; }

    virtual void setupButton(const QString& title);
    // System font 14, the title colour, centred.
    virtual void setButtonTitle(const QString& title);

    // What the button draws now.
    QColor appliedBorderColor() const { return m_applied.borderColor; }
    double appliedBorderWidth() const { return m_applied.borderWidth; }
    double appliedCornerRadius() const { return m_applied.cornerRadius; }
    QColor appliedTitleColor() const { return m_applied.titleColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_cornerRadius = 4;
    double m_borderWidth = 2;
    QColor m_titleColor;
    struct
    {
        QColor borderColor;
        double borderWidth = 0;
        double cornerRadius = 0;
        QColor titleColor;
    } m_applied;
};
