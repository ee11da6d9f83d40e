#pragma once

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

class QPushButton;

// A row of equally wide segments of which one is selected at a time.
class SegmentedControl : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int segmentCount() const { return int(m_segments.size()); }
    QString label(int segment) const;
    int selectedSegment() const { return m_group.checkedId(); }
    // Selects without telling: as a program's own choice, not the user's.
    void setSelectedSegment(int segment);
    QPushButton* segment(int index) const { return m_segments.value(index); }

signals:
    // The user chose a segment.
    void segmentChanged(int segment);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPushButton*> m_segments;
    QButtonGroup m_group;
};
