/*
 * Sends a line to stdout as UTF-8 and flushes it before a capture records it.
 */
#include "platform/Console.h"

#include <cstdio>

namespace platform::Console {

void print(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    Capture::record(line);
}

} // namespace platform::Console
