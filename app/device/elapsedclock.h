#pragma once

#include <QtGlobal>

#include <functional>

// A QElapsedTimer-like stopwatch over an injectable monotonic millisecond source, so
// that every schedule of the device manager can run on a clock a test advances by hand.
class ElapsedClock
{
public:
    using Source = std::function<qint64()>;

    explicit ElapsedClock(const Source *source) : m_source(source) {}

    void start() { m_start = now(); m_valid = true; }
    qint64 restart()
    {
        const qint64 t = now();
        const qint64 e = m_valid ? t - m_start : 0;
        m_start = t;
        m_valid = true;
        return e;
    }
    void invalidate() { m_valid = false; }
    bool isValid() const { return m_valid; }
    qint64 elapsed() const { return m_valid ? now() - m_start : 0; }

private:
    qint64 now() const { return (*m_source)(); }

    const Source *m_source;
    qint64 m_start = 0;
    bool m_valid = false;
};
