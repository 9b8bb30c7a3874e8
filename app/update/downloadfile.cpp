/*
 * Copies a body into a file while counting its bytes against a bound. open resets the count and
 * the fault, take appends whatever has arrived, and finish flushes and closes. A fault stays until
 * the next open and makes take refuse, and the destructor removes a file that is still open.
 */
#include "update/downloadfile.h"

#include <QDir>
#include <QFileInfo>

DownloadFile::DownloadFile(const QString &path, qint64 maxBytes)
    : file(path)
    , limit(maxBytes)
{
}

DownloadFile::~DownloadFile()
{
    if (file.isOpen())
        discard();
}

bool DownloadFile::open()
{
    written = 0;
    fault = Failure::None;
    if (!QDir().mkpath(QFileInfo(file.fileName()).absolutePath())
        || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fault = Failure::Open;
        return false;
    }
    return true;
}

// An unknown length, which Qt announces as -1, passes; take still counts the bytes.
bool DownloadFile::accepts(qint64 announcedTotal)
{
    if (announcedTotal > limit) {
        fault = Failure::TooLarge;
        return false;
    }
    return true;
}

bool DownloadFile::take(QIODevice &source)
{
    if (fault != Failure::None || !file.isOpen())
        return false;
    char buffer[65536];
    for (;;) {
        const qint64 n = source.read(buffer, sizeof buffer);
        if (n <= 0)
            return true;
        // Tested before the write, so the file never outgrows the bound: at 90 of 100 bytes, a
        // block of 11 is refused whole.
        if (written + n > limit) {
            fault = Failure::TooLarge;
            return false;
        }
        if (file.write(buffer, n) != n) {
            fault = Failure::Write;
            return false;
        }
        written += n;
    }
}

bool DownloadFile::finish()
{
    if (!file.isOpen())
        return false;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        fault = Failure::Write;
        file.close();
        return false;
    }
    file.close();
    return fault == Failure::None;
}

void DownloadFile::discard()
{
    file.close();
    QFile::remove(file.fileName());
}
