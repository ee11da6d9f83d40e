/*
 * Writes each line to syslog through a fixed "%s" format, so percent signs stay literal, then
 * records it for captures.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

namespace platform::SystemLog {

void write(const QString& line)
{
    static const bool opened = [] {
        openlog("quillmere", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
    Capture::record(line);
}

} // namespace platform::SystemLog
