#include "platform/Console.h"

#include <cstdio>

namespace platform::Console {

namespace {
Capture* g_capture = nullptr;
}

void print(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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

bool Capture::containsPrefix(const QString& prefix) const
{
    for (const auto& l : m_lines) {
        if (l.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace platform::Console
