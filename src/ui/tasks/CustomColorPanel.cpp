/*
 * Builds a fixed grid of checkable colour cells and reports the one that is clicked. Each cell
 * carries its colour as a dynamic property, which both its painting and colorSelected read, so the
 * handler needs no table of indexes. A click passes through the button group to colorSelected,
 * which stores the colour, emits it and closes the panel.
 */
#include "ui/tasks/CustomColorPanel.h"

#include <QButtonGroup>
#include <QPainter>
#include <QPushButton>

namespace {

// The cell writes this key and colorSelected reads it; a differing key would make each pick do
// nothing.
const char* const kCellColorProperty = "cellColor";

// A borderless square filled with its colour; checkable, as a radio cell.
class ColorCell : public QPushButton
{
public:
    ColorCell(const QColor& color, QWidget* parent) : QPushButton(parent)
    {
        setCheckable(true);
        setFlat(true);
        setProperty(kCellColorProperty, color);
        setFixedSize(CustomColorPanel::cellSize, CustomColorPanel::cellSize);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(color.name(QColor::HexRgb).toUpper());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), property(kCellColorProperty).value<QColor>());
    }
};

QColor rgb255(int r, int g, int b)
{
    // Channels go from 0–255 to 0–1, so 155 becomes about 0.608; alpha is full.
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), 1.0f);
}

} // namespace

const std::array<QColor, 8>& CustomColorPanel::presetColors()
{
    static const std::array<QColor, 8> colors{
        rgb255(155, 196, 240), rgb255(155, 241, 211), rgb255(178, 154, 240), rgb255(207, 203, 186),
        rgb255(210, 242, 157), rgb255(241, 155, 155), rgb255(242, 218, 157), rgb255(249, 164, 231),
    };
    return colors;
}

CustomColorPanel& CustomColorPanel::sharedColorPanel()
{
    // Kept for the life of the process, like the other shared instances.
    static CustomColorPanel* panel = new CustomColorPanel;
    // The panel has no parent, so no window's destruction takes it along.
    return *panel;
}

CustomColorPanel::CustomColorPanel(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Colors"));
    setupColorMatrix();
}

void CustomColorPanel::setupColorMatrix()
{
    constexpr int columns = 4;
    constexpr int rows = 2;
    // The grid is exactly as large as its cells and the spaces between them.
    m_colorMatrix = new QWidget(this);
    m_colorMatrix->setObjectName(QStringLiteral("colorMatrix"));
    // With cells of 20 and gaps of 5 this gives 4 * 20 + 3 * 5 = 95 by 2 * 20 + 5 = 45.
    m_colorMatrix->setGeometry(0, 0, columns * cellSize + (columns - 1) * cellSpacing,
                               rows * cellSize + (rows - 1) * cellSpacing);
    m_cells = new QButtonGroup(this);
    m_cells->setExclusive(true);
    const auto& colors = presetColors();
    for (int i = 0; i < int(colors.size()); ++i) {
        auto* cell = new ColorCell(colors[size_t(i)], m_colorMatrix);
        // Index 5 falls in column 1, row 1, and so at (25, 25).
        cell->move((i % columns) * (cellSize + cellSpacing), (i / columns) * (cellSize + cellSpacing));
        m_cells->addButton(cell, i);
    }
    connect(m_cells, &QButtonGroup::buttonClicked, this, &CustomColorPanel::colorSelected);
    // The matrix must have its size by now, since the panel copies it.
    setFixedSize(m_colorMatrix->size());
}

void CustomColorPanel::colorSelected(QAbstractButton* sender)
{
    if (!sender)
        return;
    const QVariant value = sender->property(kCellColorProperty);
    if (!value.canConvert<QColor>() || !value.value<QColor>().isValid())
        return;
    m_color = value.value<QColor>();
    // The colour is stored before the signal, so a listener that asks color() gets the new one.
    emit colorChanged(m_color);
    close();
}
