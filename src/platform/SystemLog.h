#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The system log (syslog(3)), for the lines the program writes there rather
// than to standard output. Tests may capture them.
namespace SystemLog {

void write(const QString& line);

// Captures every line written while alive (for tests); lines still reach syslog.
class Capture
{
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& line) const { return m_lines.contains(line); }
    void clear() { m_lines.clear(); }

private:
    friend void write(const QString& line);
    QStringList m_lines;
    Capture* m_previous;
};

} // namespace SystemLog
} // namespace platform
