#pragma once

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "services/TimerViews.h"

#include <QElapsedTimer>
#include <QPointer>

class QLabel;
class QPushButton;
class ProgressIndicatorView;

// The timer popover under the status item: the countdown ring, the phase
// message line and the refresh, pause, resume and clear buttons, in a
// frameless popup that closes when the user clicks anywhere outside it (or
// presses Escape). The main window is its transient parent: Wayland places a
// popup only beside a window of its own, and assistive technology finds it
// among the application's windows. Shown, it holds the keyboard focus on its
// pause or resume button; Tab moves through the controls.
class TimerPopover : public platform::Popover, public TimerPopoverView
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 250;
    static constexpr int contentHeight = 370;
    static constexpr int ringSize = 250;
    // Space kept between the popover and the screen's edge when it has no anchor.
    static constexpr int screenMargin = 8;

    // The name assistive technology reads for the popover.
    static inline const QString accessibleTitle = QStringLiteral("Focus timer");

    TimerPopover(const TimerPopoverActions& actions, platform::Clock& clock, QWidget* window = nullptr);
    ~TimerPopover() override;

    // Makes popovers whose rings run on the clock, each a child window of the
    // window that `window` gives at the time (none: a window of its own).
    static TimerPopoverFactory factory(platform::Clock& clock, std::function<QWidget*()> window = {});
    // "#1E1E1E" in dark appearance, else "#F8F8F8".
    static QColor backgroundColor();

    // TimerPopoverView
    CountdownRing& ring() override;
    void setMessage(const QString& text) override;
    QString message() const override;
    void setPauseButtonHidden(bool hidden) override;
    void setResumeButtonHidden(bool hidden) override;
    bool isPauseButtonHidden() const override;
    bool isResumeButtonHidden() const override;
    void show(const std::optional<QRect>& anchor) override;
    bool isShown() const override;
    void close() override;

    // Where the popover goes for the anchor, kept within the area.
    static QPoint placement(const QSize& size, const std::optional<QRect>& anchor, const QRect& area);

    // The message line holds this many lines of text; a longer message is cut
    // short in its last line.
    static constexpr int messageLines = 2;
    // The text as the message line shows it: broken into at most `lines` lines
    // of the width (at spaces where it can, anywhere in a long word), the last
    // one elided in the middle so that its end stays readable.
    static QString fittedMessage(const QString& text, const QFont& font, int width, int lines);

    ProgressIndicatorView* progressIndicatorView() const { return m_ring; }
    QLabel* intervalMessageField() const { return m_message; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* resumeButton() const { return m_resume; }
    QPushButton* clearButton() const { return m_clear; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QPushButton* makeButton(const QString& imageName, const QString& objectName, const QString& name,
                            const std::function<void()>& action);
    void sizeControlButtons();
    void setControlHidden(QPushButton* button, bool hidden);

    ProgressIndicatorView* m_ring = nullptr;
    QLabel* m_message = nullptr;
    QString m_messageText;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_resume = nullptr;
    QPushButton* m_clear = nullptr;
    bool m_closing = false;
    platform::NotificationCenter::Token m_themeObserver;
    // Pause or resume had the focus when hidden: the other one takes it when shown.
    bool m_focusHandedOver = false;
    // When the popup last closed by itself (a click outside it).
    QElapsedTimer m_dismissed;
};
