#pragma once

#include "ui/statistics/AxisValueFormatter.h"
#include "ui/statistics/StatisticChartData.h"

#include <QChartView>

#include <memory>

class QBarCategoryAxis;
class QGraphicsSimpleTextItem;
class QBarSeries;
class QBarSet;
class QValueAxis;

// A bar chart of one data set over an x axis whose labels come from a value
// formatter, with a value axis on the left and on the right. The data and the
// formatter are set first; the chart shows them when told its data changed.
class BarChartView : public QChartView
{
    Q_OBJECT
public:
    // The fixed look of the chart, set once.
    struct Style
    {
        bool xGridLines = true;
        bool leftGridLines = true;
        bool rightGridLines = true;
        bool legendEnabled = true;
        double xLabelRotation = 0;   // degrees
        double leftAxisMinimum = 0;
        double rightAxisMinimum = 0;
    };

    explicit BarChartView(QWidget* parent = nullptr);

    void setStyle(const Style& style);
    const Style& style() const { return m_style; }

    // Replaced whole; shown at the next `notifyDataSetChanged`.
    void setData(std::optional<BarChartData> data);
    const std::optional<BarChartData>& data() const { return m_data; }
    void setXAxisValueFormatter(std::unique_ptr<AxisValueFormatter> formatter);
    const AxisValueFormatter* xAxisValueFormatter() const { return m_formatter.get(); }
    // Rebuilds the bars, labels and value ranges from the data.
    void notifyDataSetChanged();

    // What is drawn now (the bars' heights and the x labels).
    QList<double> barValues() const;
    QStringList xLabels() const;
    QString dataSetLabel() const;
    // The bars in words, as the chart's accessible description gives them:
    // "Intervals by Hour. 0h: 0, 1h: 2, ...", or "No data".
    static QString describeBars(const QString& label, const QStringList& xLabels, const QList<double>& values);
    QBarCategoryAxis* xAxis() const { return m_xAxis; }
    QValueAxis* leftAxis() const { return m_leftAxis; }
    QValueAxis* rightAxis() const { return m_rightAxis; }

private:
    void applyColors();
    // The x labels are drawn by the view: the axis hides those of the first and
    // last bar once rotated, and keeps only the room they need.
    void rebuildLabels(const QStringList& labels);
    void positionLabels();

    Style m_style;
    std::optional<BarChartData> m_data;
    std::unique_ptr<AxisValueFormatter> m_formatter;
    QBarSeries* m_series;
    QBarSet* m_set = nullptr;
    QBarCategoryAxis* m_xAxis;
    QValueAxis* m_leftAxis;
    QValueAxis* m_rightAxis;
    QList<QGraphicsSimpleTextItem*> m_labelItems;
};
