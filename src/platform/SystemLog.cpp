#include "platform/SystemLog.h"

#include <syslog.h>

namespace platform::SystemLog {

namespace {
Capture* g_capture = nullptr;
}

void write(const QString& line)
{
    static const bool opened = [] {
        openlog("quillmere", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
    for (Capture* c = g_capture; c; c = c->m_previous)
        c->m_lines.append(line);
}

Capture::Capture() : m_previous(g_capture)
{
    g_capture = this;
}

Capture::~Capture()
{
    g_capture = m_previous;
}

} // namespace platform::SystemLog
