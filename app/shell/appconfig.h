#pragma once

#include <QDate>
#include <QObject>
#include <QString>

#include <optional>

class QSettings;

// The program's settings over one INI file. Nothing is cached: every read asks the
// settings store with its default, every write stores and announces itself.
class AppConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int maxCacheFrames READ maxCacheFrames WRITE setMaxCacheFrames NOTIFY configChanged)
    Q_PROPERTY(int timestampFormat READ timestampFormat WRITE setTimestampFormat NOTIFY configChanged)
    Q_PROPERTY(int traceDisplayMode READ traceDisplayMode WRITE setTraceDisplayMode NOTIFY traceDisplayModeChanged)
    Q_PROPERTY(int language READ language WRITE setLanguage NOTIFY configChanged)
    Q_PROPERTY(bool logEnabled READ logEnabled WRITE setLogEnabled NOTIFY configChanged)
    Q_PROPERTY(QString logPath READ logPath WRITE setLogPath NOTIFY configChanged)
    Q_PROPERTY(int recordFormat READ recordFormat WRITE setRecordFormat NOTIFY configChanged)
    Q_PROPERTY(QString recordPath READ recordPath WRITE setRecordPath NOTIFY configChanged)
    Q_PROPERTY(bool recordAutoName READ recordAutoName WRITE setRecordAutoName NOTIFY configChanged)
    Q_PROPERTY(QString recordNamePattern READ recordNamePattern WRITE setRecordNamePattern NOTIFY configChanged)

public:
    explicit AppConfig(QObject *parent = nullptr, const QString &path = QString());
    ~AppConfig() override;

    int maxCacheFrames() const;
    int timestampFormat() const;
    int traceDisplayMode() const;
    int language() const;
    bool logEnabled() const;
    QString logPath() const;
    int recordFormat() const;
    QString recordPath() const;
    bool recordAutoName() const;
    QString recordNamePattern() const;

    void setMaxCacheFrames(int value);
    void setTimestampFormat(int value);
    void setTraceDisplayMode(int mode);
    void setLanguage(int value);
    void setLogEnabled(bool value);
    void setLogPath(const QString &value);
    void setRecordFormat(int value);
    void setRecordPath(const QString &value);
    void setRecordAutoName(bool value);
    void setRecordNamePattern(const QString &value);

    QDate lastPcUpdateCheckDate() const;
    void setLastPcUpdateCheckDate(const QDate &date);

    // Host or host:port of the update server ("Update/Server"), trimmed; empty when none is
    // configured. No dialog edits it.
    QString updateServer() const;

    // The adapter's USB IDs from group "Device", hexadecimal text with or without "0x".
    // Absent when the key is missing or its value is no number in 0..0xFFFF.
    std::optional<quint16> deviceVendorId() const;
    std::optional<quint16> deviceProductId() const;

    // The file in use.
    QString fileName() const;

    // Platform defaults of the two folders.
    static QString defaultRecordPath();
    static QString defaultLogPath();

    // Where the settings file goes: the explicit path when given, else beside the
    // executable when that folder is writable (saving goes through a temporary file in
    // the same folder), else the user's configuration folder.
    static QString chooseFilePath(const QString &explicitPath, const QString &appDir, bool appDirWritable,
                                  const QString &configDir);

    static std::optional<quint16> parseUsbId(const QString &text);

signals:
    void traceDisplayModeChanged();
    void configChanged();

private:
    void store(const char *key, const QVariant &value, bool syncNow);

    QSettings *m_settings = nullptr;
};
