#pragma once

#include "dbc/dbcmessage.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

class QRegularExpressionMatch;

// Reads the BO_, SG_, one-line CM_ BO_ / CM_ SG_, SIG_VALTYPE_ and SG_MUL_VAL_ lines of a
// DBC file into an ordered database; every other line is skipped. A plain value: copies share their
// containers until one of them changes.
class DbcParser
{
public:
    QMap<quint32, DbcMessage> messagesById;  // keyed by the masked identifier alone
    QList<quint32> messageOrder;             // each identifier once, in order of its first BO_ line
    // The identifier whose SG_ lines follow: that of the last BO_ line, or -1 when no BO_
    // line was read or the last one yielded no message.
    qint64 currentMessageId = -1;

    // Why the last load gave false. Unreadable also stands for "nothing read yet": clear()
    // sets it, and only a read of the text replaces it.
    enum class Failure { None, Unreadable, Encoding, NoMessage };
    Failure failure = Failure::Unreadable;

    // Real databases are a few MiB at most; a larger file is refused before it is read.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    // True when at least one message was read. A file that is not a regular file or is larger
    // than kMaxFileBytes is refused unread, with its reason in `error`.
    bool load(const QString &filePath, QString *error = nullptr);
    // The same from bytes already in memory; `sourceName` only names them in the log.
    bool loadFromBytes(const QByteArray &bytes, const QString &sourceName);
    void clear();

    const DbcMessage *message(quint32 id) const;
    bool containsMessage(quint32 id) const;

    // Each takes one trimmed line with its keyword and changes the database.
    void parseMessageLine(const QString &line);
    void parseSignalLine(const QString &line);
    void parseCommentLine(const QString &line);
    void parseValueTypeLine(const QString &line);   // SIG_VALTYPE_
    void parseMultiplexLine(const QString &line);   // SG_MUL_VAL_
    // The message whose identifier a matched line names in its first capture; null when the
    // line did not match, or names no valid identifier or no message read so far.
    DbcMessage *messageOf(const QRegularExpressionMatch &m);

private:
    // SG_ lines dropped because the BO_ line above them yielded no message.
    qsizetype orphanSignalLines = 0;
    bool messageLineFailed = false;
};
