#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QParallelAnimationGroup;
class QWidget;

// Plays a looping bounce (UIUtils::bounceAnimation) at the frames its steps
// need rather than at the animation framework's sixty a second: the view moves
// by whole points, so a frame comes each time it moves by one, and the group,
// kept paused, is set to that moment. Only the view's own rectangle is
// repainted, as it moves and fades. While the view is hidden or its window
// minimised nothing runs; the bounce goes on when it shows again.
class BouncePlayer : public QObject
{
    Q_OBJECT
public:
    // The bounce travels 10 points in its 1.2 s cycle: a point every 120 ms.
    static constexpr int frameIntervalMs = 120;

    // Plays the bounce from now on; the player belongs to the group, whose
    // parent is the view that bounces.
    static BouncePlayer* play(QParallelAnimationGroup* bounce);

    bool isPlaying() const { return m_frames.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BouncePlayer(QParallelAnimationGroup* bounce, QWidget* view);
    void follow();
    void watchWindow();
    void showFrame();

    QParallelAnimationGroup* m_bounce;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_window;
    QTimer m_frames;
    QElapsedTimer m_clock;
    qint64 m_elapsedBeforeStop = 0;
};
