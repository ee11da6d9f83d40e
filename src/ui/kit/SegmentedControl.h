#pragma once

#include <QWidget>

class QButtonGroup;
class QAbstractButton;

// A row of equally wide segments of which one is selected. Every click reports
// its segment, also a click on the segment already selected, and so do Space
// and an assistive technology's toggle of a segment; a selection made by the
// program reports nothing.
class SegmentedControl : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int selectedSegment() const;
    void setSelectedSegment(int index);
    int segmentCount() const;
    QString label(int index) const;
    QAbstractButton* segment(int index) const;

    QSize sizeHint() const override;

signals:
    void segmentClicked(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    QButtonGroup* m_group;
    bool m_pressedWasChosen = false;
};
