#include "shell/regularfile.h"

#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

RegularFile::RegularFile(const QString &path)
    : path(path)
{
}

QString RegularFile::notRegularText()
{
    return tr("不是普通文件");
}

QString RegularFile::tooLargeText(qint64 size, qint64 maxBytes)
{
    return tr("文件过大（%1 字节，上限 %2 字节）").arg(size).arg(maxBytes);
}

bool RegularFile::fail(Status status, const QString &text, const QString &reason)
{
    if (handle.isOpen())
        handle.close();
    state = status;
    error = text;
    cause = reason.isEmpty() ? text : reason;
    return false;
}

bool RegularFile::failOpen(const QString &reason)
{
    return fail(Status::OpenFailed, tr("无法打开文件：%1").arg(reason), reason);
}

bool RegularFile::open(QIODevice::OpenMode mode)
{
    state = Status::Ok;
    error.clear();
    cause.clear();
    if (handle.isOpen())
        return true;
    if (path.isEmpty())
        return failOpen(tr("未指定文件"));
#ifdef Q_OS_UNIX
    // O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a writer; the
    // type is then judged on the descriptor, which is what every later read uses.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failOpen(qt_error_string(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return failOpen(qt_error_string(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(Status::NotRegular, notRegularText());
    }
    // Reads of a regular file never block; the flag is cleared so nothing downstream sees it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!handle.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failOpen(handle.errorString());
    }
    openedSize = st.st_size;
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return fail(Status::NotRegular, notRegularText());
    handle.setFileName(path);
    if (!handle.open(mode))
        return failOpen(handle.errorString());
    openedSize = handle.size();
#endif
    return true;
}

bool RegularFile::readAll(qint64 maxBytes, QByteArray &bytes)
{
    bytes.clear();
    if (!open())
        return false;
    if (openedSize > maxBytes)
        return fail(Status::TooLarge, tooLargeText(openedSize, maxBytes));
    // The buffer starts at the size the file claims (bounded above), and grows only by what
    // reads really return, never past one byte more than allowed.
    QByteArray buffer;
    buffer.reserve(openedSize + 1);
    constexpr qint64 kChunk = 65536;
    for (;;) {
        const qint64 room = std::min<qint64>(kChunk, maxBytes + 1 - buffer.size());
        if (room <= 0)
            break;
        const qsizetype at = buffer.size();
        buffer.resize(at + room);
        const qint64 n = handle.read(buffer.data() + at, room);
        if (n < 0)
            return fail(Status::ReadFailed, tr("读取文件失败：%1").arg(handle.errorString()));
        buffer.resize(at + n);
        if (n == 0)
            break;
    }
    if (buffer.size() > maxBytes)
        return fail(Status::TooLarge, tooLargeText(std::max<qint64>(openedSize, buffer.size()), maxBytes));
    bytes = buffer;
    return true;
}
