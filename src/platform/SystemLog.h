#pragma once

#include "platform/LineCapture.h"

#include <QString>
#include <QStringList>

namespace platform {

// The system log (syslog(3)), for the lines the program writes there rather
// than to standard output. Tests may capture them.
namespace SystemLog {

void write(const QString& line);

struct CaptureTag;
// Captures every line written while alive (for tests); lines still reach syslog.
using Capture = LineCapture<CaptureTag>;

} // namespace SystemLog
} // namespace platform
