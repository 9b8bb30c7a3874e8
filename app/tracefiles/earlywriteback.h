#pragma once

#include <QtGlobal>

class QFileDevice;

// Starts the disk's writing of what was written so far while the rest is still being formatted,
// so that the save's flush to disk at its commit waits only for the last part of the file.
class EarlyWriteback
{
public:
    explicit EarlyWriteback(QFileDevice &file);

    // bytes more were written to the file.
    void written(qint64 bytes);

private:
    static constexpr qint64 kStep = 4 << 20;
    QFileDevice &m_file;
    qint64 m_started = 0;
    qint64 m_pending = 0;
};
