/*
 * Draws one set of bars with Qt Charts, over a category axis and between two value axes. setData
 * and setXAxisValueFormatter only store what they are given; notifyDataSetChanged must follow to
 * rebuild the bar set, the axes, the labels and the accessible description. The x labels on show
 * are text items in the chart's scene, while the axis's own are transparent. positionLabels
 * therefore has to run again whenever the plot area, the style or the data changes.
 */
#include "ui/statistics/BarChartView.h"

#include "platform/Fonts.h"
#include "services/Theme.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// A tick step of 1, 2 or 5 times a power of ten, never below 1 (the counts are whole).
double tickStep(double maximum)
{
    // Aims at about five steps: a maximum of 37 gives 7.4 and power 1, and the first of 1, 2, 5
    // and 10 to reach it is 10; a maximum of 12 gives 2.4 and so 5. The lower bound of 1 also
    // keeps log10 away from zero.
    const double rough = std::max(1.0, maximum / 5.0);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= rough)
            return m * power;
    }
    // Reached only if rounding leaves 10 * power just below rough.
    return 10.0 * power;
}

void setValueRange(QValueAxis* axis, double minimum, double maximum)
{
    const double step = tickStep(maximum - minimum);
    // Rounds the top up to a whole step: 0 to 12 with step 5 ends at 15. An empty range, or a
    // maximum below the minimum, still gets one step, so 0 to 0 becomes 0 to 1.
    const double top = std::max(minimum + step, std::ceil((maximum - minimum) / step) * step + minimum);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(minimum);
    axis->setTickInterval(step);
    axis->setRange(minimum, top);
}

} // namespace

BarChartView::BarChartView(QWidget* parent)
    : QChartView(parent)
    , m_series(new QBarSeries)
    , m_xAxis(new QBarCategoryAxis)
    , m_leftAxis(new QValueAxis)
    , m_rightAxis(new QValueAxis)
{
    setRenderHint(QPainter::Antialiasing);
    // The page's background shows through.
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAutoFillBackground(false);
    // The chart is one tab stop, named, that describes its bars; its viewport is none.
    viewport()->setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("Intervals chart"));
    setAccessibleDescription(describeBars({}, {}, {}));
    QChart* c = chart();
    c->setAnimationOptions(QChart::NoAnimation);
    c->setBackgroundRoundness(0);
    c->setMargins(QMargins(4, 4, 4, 4));
    // The chart takes ownership of the series and the axes, and both must be in it before
    // attachAxis can join them.
    c->addSeries(m_series);
    c->addAxis(m_xAxis, Qt::AlignBottom);
    c->addAxis(m_leftAxis, Qt::AlignLeft);
    c->addAxis(m_rightAxis, Qt::AlignRight);
    m_series->attachAxis(m_xAxis);
    m_series->attachAxis(m_leftAxis);
    m_series->attachAxis(m_rightAxis);
    for (QValueAxis* axis : {m_leftAxis, m_rightAxis}) {
        axis->setLabelFormat(QStringLiteral("%.0f"));
        setValueRange(axis, 0, 0);
    }
    m_series->setBarWidth(0.7);
    // Rotated labels have room enough; the axis would cut them to the bar's width.
    m_xAxis->setTruncateLabels(false);
    setStyle(m_style);
    applyColors();
    // The label items are not part of the axis, so without this a resize would leave them behind.
    connect(c, &QChart::plotAreaChanged, this, &BarChartView::positionLabels);
}

void BarChartView::setStyle(const Style& style)
{
    m_style = style;
    m_xAxis->setGridLineVisible(style.xGridLines);
    m_leftAxis->setGridLineVisible(style.leftGridLines);
    m_rightAxis->setGridLineVisible(style.rightGridLines);
    m_leftAxis->setMinorGridLineVisible(false);
    m_rightAxis->setMinorGridLineVisible(false);
    chart()->legend()->setVisible(style.legendEnabled);
    m_xAxis->setLabelsAngle(int(std::lround(style.xLabelRotation)));
    // The current top is passed back in as the maximum, so a new style can be set while data is on
    // show.
    setValueRange(m_leftAxis, style.leftAxisMinimum, m_leftAxis->max());
    setValueRange(m_rightAxis, style.rightAxisMinimum, m_rightAxis->max());
    positionLabels();
}

void BarChartView::setData(std::optional<BarChartData> data)
{
    // Nothing on screen changes until notifyDataSetChanged; an empty optional then leaves the
    // chart without bars.
    m_data = std::move(data);
}

void BarChartView::setXAxisValueFormatter(std::unique_ptr<AxisValueFormatter> formatter)
{
    m_formatter = std::move(formatter);
}

void BarChartView::notifyDataSetChanged()
{
    m_series->clear(); // deletes the old set
    // Reset at once, since barValues, dataSetLabel and applyColors take a non-null set to be
    // alive.
    m_set = nullptr;
    m_xAxis->clear();
    rebuildLabels({});
    double maximum = 0;
    if (m_data) {
        m_set = new QBarSet(m_data->label);
        QStringList labels;
        QList<qreal> values;
        for (const BarEntry& entry : m_data->entries) {
            values.append(entry.y);
            maximum = std::max(maximum, entry.y);
            QString label = m_formatter ? m_formatter->stringForValue(entry.x) : QString::number(entry.x);
            // A category axis needs distinct names; two bars never share a day or hour,
            // but keep them apart should a formatter say otherwise.
            while (labels.contains(label))
                label += QChar(0x200B);
            labels.append(label);
        }
        m_set->append(values);
        // The series owns the set from here until its next clear.
        m_series->append(m_set);
        m_xAxis->append(labels);
        rebuildLabels(labels);
    }
    setValueRange(m_leftAxis, m_style.leftAxisMinimum, maximum);
    setValueRange(m_rightAxis, m_style.rightAxisMinimum, maximum);
    // The set is new each time and has none of the theme's colours yet.
    applyColors();
    // Comes after the categories and ranges are set, since both can move the ticks.
    positionLabels();
    // What the bars show, for those who do not see them.
    setAccessibleDescription(describeBars(dataSetLabel(), xLabels(), barValues()));
}

// With the label "Work", the names {"Mon"} and the values {3, 5} the result is "Work. Mon: 3, 1:
// 5": a bar without a name goes by its index. Without values the label is left out too.
QString BarChartView::describeBars(const QString& label, const QStringList& xLabels, const QList<double>& values)
{
    if (values.isEmpty())
        return tr("No data");
    QStringList bars;
    for (qsizetype i = 0; i < values.size(); ++i)
        bars << (i < xLabels.size() ? xLabels[i] : QString::number(i)) + ": " + QString::number(values[i]);
    return (label.isEmpty() ? QString() : label + ". ") + bars.join(", ");
}

void BarChartView::rebuildLabels(const QStringList& labels)
{
    // Deleting an item also takes it out of the scene.
    qDeleteAll(m_labelItems);
    m_labelItems.clear();
    for (const QString& label : labels) {
        // Drops the zero-width spaces that keep equal names apart: the second of two bars named
        // "9" is stored with one added, yet still reads "9".
        auto* item = new QGraphicsSimpleTextItem(QString(label).remove(QChar(0x200B)));
        chart()->scene()->addItem(item);
        item->setZValue(10);
        m_labelItems.append(item);
    }
}

void BarChartView::positionLabels()
{
    const QFont font = platform::Fonts::system(10);
    const QColor color = Theme::themeTextColor();
    for (int i = 0; i < m_labelItems.size(); ++i) {
        QGraphicsSimpleTextItem* item = m_labelItems[i];
        // Set before boundingRect is read, as the bounds depend on the font.
        item->setFont(font);
        item->setBrush(color);
        // The label's top right corner sits just below its bar's tick; the text
        // rises toward it at the axis's angle.
        const QPointF tick = chart()->mapToPosition(QPointF(i, 0), m_series);
        const QRectF bounds = item->boundingRect();
        // The label turns about its top right corner, which setPos puts at the tick: for a tick at
        // 200, a label 30 wide goes to 170. A negative rotation lowers its left end.
        item->setTransformOriginPoint(bounds.width(), 0);
        item->setRotation(m_style.xLabelRotation);
        item->setPos(tick.x() - bounds.width(), chart()->plotArea().bottom() + 6);
    }
}

QList<double> BarChartView::barValues() const
{
    // Read from the set and not from m_data, so data that is stored but not yet shown does not
    // count.
    QList<double> out;
    if (m_set) {
        for (int i = 0; i < m_set->count(); ++i)
            out.append(m_set->at(i));
    }
    return out;
}

QStringList BarChartView::xLabels() const
{
    QStringList out;
    for (const QString& label : m_xAxis->categories())
        out.append(QString(label).remove(QChar(0x200B)));
    return out;
}

QString BarChartView::dataSetLabel() const
{
    return m_set ? m_set->label() : QString();
}

void BarChartView::applyColors()
{
    // Texts and lines in the theme's colours, chosen when the data is shown.
    const QColor text = Theme::themeTextColor();
    QChart* c = chart();
    c->setBackgroundBrush(Qt::NoBrush);
    c->setPlotAreaBackgroundVisible(false);
    const QFont font = platform::Fonts::system(10);
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(m_xAxis), static_cast<QAbstractAxis*>(m_leftAxis),
                                static_cast<QAbstractAxis*>(m_rightAxis)}) {
        axis->setLabelsColor(text);
        axis->setLabelsFont(font);
        axis->setLinePenColor(Theme::borderLineColor());
    }
    // Has to follow the loop, which gives this axis the text colour too. The transparent labels
    // still take up room below the plot, and the drawn ones use it.
    m_xAxis->setLabelsColor(Qt::transparent); // see positionLabels
    if (m_set) {
        m_set->setColor(Theme::accentColor());
        m_set->setBorderColor(Theme::accentColor());
    }
}
