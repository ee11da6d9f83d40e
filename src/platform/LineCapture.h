#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Captures, while alive, every line a sink writes (for tests); captures nest.
// Each sink names its own tag, so captures of one sink never see another's lines.
template <class Tag>
class LineCapture
{
public:
    LineCapture() : m_previous(head()) { head() = this; }
    ~LineCapture() { head() = m_previous; }
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& line) const { return m_lines.contains(line); }
    bool containsPrefix(const QString& prefix) const
    {
        for (const auto& l : m_lines) {
            if (l.startsWith(prefix))
                return true;
        }
        return false;
    }
    void clear() { m_lines.clear(); }

    // Hands a written line to every live capture of this sink.
    static void record(const QString& line)
    {
        for (LineCapture* c = head(); c; c = c->m_previous)
            c->m_lines.append(line);
    }

private:
    static LineCapture*& head()
    {
        static LineCapture* current = nullptr;
        return current;
    }

    QStringList m_lines;
    LineCapture* m_previous;
};

} // namespace platform
