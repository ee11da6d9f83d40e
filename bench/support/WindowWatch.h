#pragma once

// Watches a private X display from outside the program under measurement:
// when a top-level window of a given title is mapped, and when what it shows
// stops changing. Asks the X server directly (no helper process per look), so
// that looking costs the program as little as possible.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <poll.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace bench {

class WindowWatch
{
public:
    // Connects to the display and listens for windows mapped on its root.
    explicit WindowWatch(const QString& display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~WindowWatch() { xcb_disconnect(m_connection); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    // The milliseconds on the clock at which a window of that title was mapped
    // (its title is read when it maps), or nothing within the time given.
    // `meanwhile` runs between looks, e.g. to drain the program's output so
    // that it never stops on a full pipe.
    std::optional<double> waitForMapped(const QString& title, const QElapsedTimer& clock, int timeoutMs,
                                        const std::function<void()>& meanwhile = {})
    {
        const QByteArray wanted = title.toUtf8();
        while (clock.elapsed() < timeoutMs) {
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, 5);
            if (meanwhile)
                meanwhile();
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
                free(event);
                if (mapped && windowTitle(window) == wanted) {
                    m_window = window;
                    return clock.nsecsElapsed() / 1e6;
                }
            }
            if (xcb_connection_has_error(m_connection))
                return std::nullopt;
        }
        return std::nullopt;
    }

    // After `waitForMapped`: looks at the window's picture every few
    // milliseconds until `untilMs` on the clock, and answers the time from which
    // it no longer changed (its first complete paint, when nothing blinks).
    std::optional<double> settledAt(const QElapsedTimer& clock, double untilMs, int everyMs = 4,
                                    const std::function<void()>& meanwhile = {})
    {
        if (!m_window)
            return std::nullopt;
        std::vector<std::pair<double, std::size_t>> looks;
        while (clock.nsecsElapsed() / 1e6 < untilMs) {
            if (const auto picture = pictureHash())
                looks.emplace_back(clock.nsecsElapsed() / 1e6, *picture);
            poll(nullptr, 0, everyMs);
            if (meanwhile)
                meanwhile();
        }
        if (looks.empty())
            return std::nullopt;
        double since = looks.back().first;
        for (auto it = looks.rbegin(); it != looks.rend() && it->second == looks.back().second; ++it)
            since = it->first;
        return since;
    }

    // Follows a window found otherwise (by its id, as xdotool gives it).
    void follow(xcb_window_t window) { m_window = window; }

    // A hash of what the followed window shows right of `fromX` and below
    // `fromY`, or nothing when it cannot be read.
    std::optional<std::size_t> pictureHash(int fromX = 0, int fromY = 0)
    {
        auto geometryCookie = xcb_get_geometry(m_connection, m_window);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_connection, geometryCookie, nullptr);
        if (!geometry)
            return std::nullopt;
        const int width = geometry->width - fromX;
        const int height = geometry->height - fromY;
        free(geometry);
        if (width <= 0 || height <= 0)
            return std::nullopt;
        auto cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, std::int16_t(fromX),
                                    std::int16_t(fromY), std::uint16_t(width), std::uint16_t(height), ~0u);
        xcb_get_image_reply_t* image = xcb_get_image_reply(m_connection, cookie, nullptr);
        if (!image)
            return std::nullopt;
        const std::string_view data(reinterpret_cast<const char*>(xcb_get_image_data(image)),
                                    std::size_t(xcb_get_image_data_length(image)));
        const std::size_t hash = std::hash<std::string_view>{}(data);
        free(image);
        return hash;
    }

private:
    QByteArray windowTitle(xcb_window_t window)
    {
        auto cookie = xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        if (!reply)
            return {};
        const QByteArray name(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
        return name;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
};

} // namespace bench
