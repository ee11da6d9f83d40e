#pragma once

#include <QColor>
#include <QDialog>

#include <array>

class QAbstractButton;
class QButtonGroup;

// A small colour panel: a 2 x 4 grid of preset colours that closes as soon as
// one is picked. One instance serves the whole process; nothing in the program
// opens it (the colour well opens the system dialog).
class CustomColorPanel : public QDialog
{
    Q_OBJECT
public:
    static CustomColorPanel& sharedColorPanel();

    // The presets in grid order: row 0 holds the first four, row 1 the last four.
    static const std::array<QColor, 8>& presetColors();
    static constexpr int cellSize = 20;
    static constexpr int cellSpacing = 5;

    QColor color() const { return m_color; }
    // The grid of cells (one exclusive group), nothing before it is built.
    QWidget* colorMatrix() const { return m_colorMatrix; }
    QButtonGroup* colorCells() const { return m_cells; }

    // A cell was picked: its colour becomes the panel's and the panel closes. A
    // sender without a colour does nothing.
    void colorSelected(QAbstractButton* sender);

signals:
    void colorChanged(const QColor& color);

private:
    explicit CustomColorPanel(QWidget* parent = nullptr);
    void setupColorMatrix();

    QColor m_color;
    QWidget* m_colorMatrix = nullptr;
    QButtonGroup* m_cells = nullptr;
};
