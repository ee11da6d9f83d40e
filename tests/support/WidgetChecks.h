#pragma once

// Helpers for tests of screens: waiting on the event loop, rendering a widget to
// a picture (kept as a PNG when QUILLMERE_SCREENSHOT_DIR is set) and finding texts
// that a person would not see whole.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <functional>

namespace testsupport {

inline void processEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

// Runs the event loop until the condition holds or the time is up; answers the condition.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline QImage render(QWidget* widget, const QString& name)
{
    QApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(dir + "/" + name + ".png");
    }
    return image;
}

inline QString textOf(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    return {};
}

// The texts of the visible labels, buttons and fields under the root.
inline QStringList visibleTexts(QWidget* root)
{
    QStringList texts;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isVisibleTo(root) && !textOf(w).isEmpty())
            texts.append(textOf(w));
    }
    return texts;
}

// Texts that do not fit their widget, or widgets that stick out of the root.
inline QStringList clippedTexts(QWidget* root)
{
    QStringList clipped;
    const QRect bounds = root->rect();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString text = textOf(w);
        if (!w->isVisibleTo(root) || text.isEmpty())
            continue;
        const QRect frame(w->mapTo(root, QPoint(0, 0)), w->size());
        if (!bounds.contains(frame)) {
            clipped.append(text + " (outside)");
            continue;
        }
        const auto* label = qobject_cast<const QLabel*>(w);
        if (label && label->wordWrap())
            continue;
        const QSize needed = QFontMetrics(w->font()).size(Qt::TextSingleLine, text);
        const QRect room = w->contentsRect();
        if (needed.width() > room.width() + 1 || needed.height() > room.height() + 1)
            clipped.append(text);
    }
    return clipped;
}

} // namespace testsupport
