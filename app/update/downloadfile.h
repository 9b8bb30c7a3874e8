#pragma once

#include <QFile>
#include <QNetworkReply>
#include <QString>

#include <memory>

class QIODevice;

// The cache file a download is streamed into as its bytes arrive, so a body never sits whole
// in memory; it refuses a body announced or grown past its bound, and its bytes are verified
// from the file afterwards. A failed or refused download leaves no file behind.
class DownloadFile
{
public:
    enum class Failure { None, Open, TooLarge, Write };

    DownloadFile(const QString &path, qint64 maxBytes);
    ~DownloadFile();

    // Creates the folder and truncates the file; false (Failure::Open) when either fails.
    bool open();
    // Takes whatever `source` holds now; false when the bound is passed or a write fails, and
    // the download should then be aborted.
    bool take(QIODevice &source);
    // A body whose announced length passes the bound is refused before its bytes come.
    bool accepts(qint64 announcedTotal);
    // Flushes and closes the file; false on a failed write.
    bool finish();
    // Closes and removes the file.
    void discard();

    // Streams `reply`'s body into `*file` as it arrives and aborts the reply once the bound is
    // passed, announced or grown, for as long as `reply` is still the owner's `current` one.
    template <typename Current>
    static void stream(QObject *owner, QNetworkReply *reply, const Current &current,
                       const std::unique_ptr<DownloadFile> &file)
    {
        QObject::connect(reply, &QNetworkReply::readyRead, owner, [reply, &current, &file] {
            if (reply == current && file && !file->take(*reply))
                reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, owner, [reply, &current, &file](qint64, qint64 total) {
            if (reply == current && file && !file->accepts(total))
                reply->abort();
        });
    }

    Failure failure() const { return fault; }
    qint64 size() const { return written; }
    qint64 maxBytes() const { return limit; }
    QString path() const { return file.fileName(); }
    QString errorString() const { return file.errorString(); }

private:
    QFile file;
    qint64 limit;
    qint64 written = 0;
    Failure fault = Failure::None;
};
