#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <vector>

class QWidget;

// Draws the focus ring around controls that draw none themselves (borderless
// buttons) while they have the focus. Each ring lies a margin outside its control
// and is painted on a host, the control's parent or an ancestor with room around
// it, so the control keeps its size and place and the ring covers none of it.
class FocusRingHost : public QObject
{
    Q_OBJECT

public:
    // Rings `control` on `host`, which must contain it; the host keeps one ring
    // painter for all its controls (owned by the host).
    static void ring(QWidget* control, QWidget* host, int margin = 3);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRingHost(QWidget* host);
    void add(QWidget* control, int margin);
    QRect ringRect(const QWidget* control, int margin) const;
    void refresh();

    struct Ringed
    {
        QPointer<QWidget> control;
        int margin;
        QRect shown; // what the host last had to repaint for its ring
    };
    QWidget* m_host;
    std::vector<Ringed> m_controls;
};
