#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// The program's diagnostic lines on standard output (one line each, flushed at
// once). Tests may also capture them.
namespace Console {

void print(const QString& line);

// Captures every printed line while alive (for tests); lines still reach stdout.
class Capture
{
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& line) const { return m_lines.contains(line); }
    bool containsPrefix(const QString& prefix) const;
    void clear() { m_lines.clear(); }

private:
    friend void print(const QString& line);
    QStringList m_lines;
    Capture* m_previous;
};

} // namespace Console
} // namespace platform
