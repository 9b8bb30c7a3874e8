#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

// Opens a file the user named, for reading, only when it is a regular file after links are
// followed: a FIFO would block the open until a writer appears, a device such as /dev/zero
// never ends and a folder has no contents to read. The open itself never blocks, and reads
// are bounded before anything is allocated, so no name can freeze or exhaust the program.
class RegularFile
{
    Q_DECLARE_TR_FUNCTIONS(RegularFile)

public:
    enum class Status { Ok, OpenFailed, NotRegular, TooLarge, ReadFailed };

    explicit RegularFile(const QString &path);

    // Opens read-only; the descriptor is checked after the open, so a path swapped for a FIFO
    // between a check and the open is refused as well. `mode` adds QIODevice::Text for a text
    // reader, or drops Unbuffered for a reader of many small records.
    bool open(QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Opens (when not yet open) and reads the whole file into `bytes`, refusing a file of more
    // than `maxBytes` by its size before reading and by what a read returns (a file that grows,
    // or one of /proc whose size reads 0).
    bool readAll(qint64 maxBytes, QByteArray &bytes);

    QFile &file() { return handle; }
    // The size the file had when it was opened.
    qint64 size() const { return openedSize; }
    Status status() const { return state; }
    // Why the last open or read failed, for the user; empty after success.
    QString errorString() const { return error; }
    // The same without the leading "cannot open": what a caller puts after a prefix of its own.
    QString reason() const { return cause; }

    static QString notRegularText();
    static QString tooLargeText(qint64 size, qint64 maxBytes);

private:
    bool fail(Status status, const QString &text, const QString &reason = QString());
    bool failOpen(const QString &reason);

    QString path;
    QFile handle;
    qint64 openedSize = 0;
    Status state = Status::Ok;
    QString error;
    QString cause;
};
