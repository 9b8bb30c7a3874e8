#include "earlywriteback.h"

#include <QFileDevice>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

EarlyWriteback::EarlyWriteback(QFileDevice &file)
    : m_file(file)
{
}

void EarlyWriteback::written(qint64 bytes)
{
    m_pending += bytes;
    if (m_pending < kStep)
        return;
#ifdef Q_OS_LINUX
    // Asks for the write-out only; the commit still waits for every byte to be on the disk.
    if (m_file.flush() && m_file.handle() >= 0)
        ::sync_file_range(m_file.handle(), m_started, m_pending, SYNC_FILE_RANGE_WRITE);
#endif
    m_started += m_pending;
    m_pending = 0;
}
