#pragma once

#include "platform/LineCapture.h"

#include <QString>
#include <QStringList>


namespace platform {

// The program's diagnostic lines on standard output (one line each, flushed at
// once). Tests may also capture them.
namespace Console {

void print(const QString& line);

struct CaptureTag;
// Captures every printed line while alive (for tests); lines still reach stdout.
using Capture = LineCapture<CaptureTag>;

} // namespace Console
} // namespace platform
