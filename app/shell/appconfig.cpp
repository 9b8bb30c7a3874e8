/*
 * Reads and writes the settings in one INI file, chosen once in the constructor: beside the
 * program if that folder is writable, else in the user's configuration folder. Apart from the
 * fixed record format, getters ask QSettings on each call and handle a missing key themselves, so
 * no value is cached here. Setters go through store, which either syncs at once or leaves the
 * write to QSettings, and then signal the change, except for the update-check date.
 */
#include "shell/appconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kFileName = QStringLiteral("Ostrilo.ini");
const QString kLegacyRecordPath = QStringLiteral("C:/BRIVET_Records");
// Quoted so that Qt's date format keeps "CAN_" literal (an unquoted "A" would become AM/PM).
const QString kDefaultNamePattern = QStringLiteral("'CAN_'yyyyMMdd_HHmmss");

QString defaultFilePath()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QFileInfo dirInfo(appDir);
    const bool writable = !appDir.isEmpty() && dirInfo.isDir() && dirInfo.isWritable();
    QString configDir;
    // The configuration folder is looked up and created only when the program's own folder cannot
    // be written, so a writable installation leaves no empty folder there.
    if (!writable) {
        configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        if (!configDir.isEmpty())
            QDir().mkpath(configDir);
    }
    return AppConfig::chooseFilePath(QString(), appDir, writable, configDir);
}

} // namespace

AppConfig::AppConfig(QObject *parent, const QString &path)
    : QObject(parent)
{
    // The default path needs the application object to exist, as it asks for the program's folder.
    const QString file = path.isEmpty() ? defaultFilePath() : path;
    m_settings = new QSettings(file, QSettings::IniFormat, this);
}

AppConfig::~AppConfig()
{
    // Writes out what the setters stored without an immediate sync.
    m_settings->sync();
}

// An explicit path wins, then the writable program folder, then configDir. With configDir empty
// the program folder is used even if it is not writable, so there is still a file name.
QString AppConfig::chooseFilePath(const QString &explicitPath, const QString &appDir, bool appDirWritable,
                                  const QString &configDir)
{
    if (!explicitPath.isEmpty())
        return explicitPath;
    if (appDirWritable || configDir.isEmpty())
        return QDir(appDir).filePath(kFileName);
    return QDir(configDir).filePath(kFileName);
}

QString AppConfig::defaultRecordPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("D:/BRIVET/Records/");
#else
    // A drive-letter default would be a relative folder here; use an absolute, writable one.
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return base + QStringLiteral("/BRIVET/Records/");
#endif
}

QString AppConfig::defaultLogPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/BRIVET_Logs");
#else
    return QDir::homePath() + QStringLiteral("/BRIVET_Logs");
#endif
}

void AppConfig::store(const char *key, const QVariant &value, bool syncNow)
{
    m_settings->setValue(QLatin1String(key), value);
    // Without this, QSettings writes later by itself, from the event loop or at the sync in the
    // destructor; a crash before that loses the value.
    if (syncNow)
        m_settings->sync();
}

int AppConfig::maxCacheFrames() const
{
    return m_settings->value(QStringLiteral("System/MaxCacheFrames"), 100000).toInt();
}

int AppConfig::timestampFormat() const
{
    return m_settings->value(QStringLiteral("System/TimestampFormat"), 0).toInt();
}

int AppConfig::traceDisplayMode() const
{
    // Any stored number other than 1 reads as 0, the same rule the setter applies.
    return m_settings->value(QStringLiteral("System/TraceDisplayMode"), 0).toInt() == 1 ? 1 : 0;
}

int AppConfig::language() const
{
    return m_settings->value(QStringLiteral("System/Language"), 0).toInt();
}

bool AppConfig::logEnabled() const
{
    return m_settings->value(QStringLiteral("Log/Enabled"), false).toBool();
}

QString AppConfig::logPath() const
{
    return m_settings->value(QStringLiteral("Log/Path"), defaultLogPath()).toString();
}

int AppConfig::recordFormat() const
{
    return 0; // one recording format only
}

QString AppConfig::recordPath() const
{
    const QString def = defaultRecordPath();
    const QString path = m_settings->value(QStringLiteral("Record/Path"), def).toString();
    // Older versions stored this folder; it now means the default.
    return path == kLegacyRecordPath ? def : path;
}

bool AppConfig::recordAutoName() const
{
    return m_settings->value(QStringLiteral("Record/AutoName"), true).toBool();
}

QString AppConfig::recordNamePattern() const
{
    return m_settings->value(QStringLiteral("Record/NamePattern"), kDefaultNamePattern).toString();
}

void AppConfig::setMaxCacheFrames(int value)
{
    store("System/MaxCacheFrames", value, false);
    emit configChanged();
}

void AppConfig::setTimestampFormat(int value)
{
    store("System/TimestampFormat", value, false);
    emit configChanged();
}

void AppConfig::setTraceDisplayMode(int mode)
{
    const int wanted = mode == 1 ? 1 : 0;
    // An unchanged mode neither writes the file nor emits. The mode has its own signal, so code
    // listening to configChanged is not run by it.
    if (wanted == traceDisplayMode())
        return;
    store("System/TraceDisplayMode", wanted, true);
    emit traceDisplayModeChanged();
}

void AppConfig::setLanguage(int value)
{
    store("System/Language", value, false);
    emit configChanged();
}

void AppConfig::setLogEnabled(bool value)
{
    store("Log/Enabled", value, false);
    emit configChanged();
}

void AppConfig::setLogPath(const QString &value)
{
    store("Log/Path", value, false);
    emit configChanged();
}

void AppConfig::setRecordFormat(int)
{
    // The argument is ignored: 0 is written whatever is asked, matching recordFormat.
    store("Record/Format", 0, true);
    emit configChanged();
}

void AppConfig::setRecordPath(const QString &value)
{
    store("Record/Path", value, true);
    emit configChanged();
}

void AppConfig::setRecordAutoName(bool value)
{
    store("Record/AutoName", value, true);
    emit configChanged();
}

void AppConfig::setRecordNamePattern(const QString &value)
{
    store("Record/NamePattern", value, true);
    emit configChanged();
}

QDate AppConfig::lastPcUpdateCheckDate() const
{
    // The text "yyyy-MM-dd", or the binary @Variant form that earlier versions wrote.
    const QVariant value = m_settings->value(QStringLiteral("Update/LastPcCheckDate"));
    // Text from the INI file arrives as a string and falls through to the ISO parse; a missing key
    // or unreadable text gives an invalid date.
    if (value.metaType() == QMetaType::fromType<QDate>())
        return value.toDate();
    return QDate::fromString(value.toString().trimmed(), Qt::ISODate);
}

// An invalid date is stored as empty text, which lastPcUpdateCheckDate reads back as invalid.
void AppConfig::setLastPcUpdateCheckDate(const QDate &date)
{
    // As text, so the file stays readable and editable by hand.
    store("Update/LastPcCheckDate", date.isValid() ? date.toString(Qt::ISODate) : QString(), true);
}

QString AppConfig::updateServer() const
{
    return m_settings->value(QStringLiteral("Update/Server"), QString()).toString().trimmed();
}

std::optional<quint16> AppConfig::parseUsbId(const QString &text)
{
    bool ok = false;
    // Read as hexadecimal with or without 0x: "10" means 16, while "10000" is 65536 and is refused
    // as too large for 16 bits.
    const uint value = text.trimmed().toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(value);
}

std::optional<quint16> AppConfig::deviceVendorId() const
{
    // A missing key and unparsable text both give nullopt, so the caller cannot tell them apart.
    const QVariant v = m_settings->value(QStringLiteral("Device/VendorId"));
    return v.isValid() ? parseUsbId(v.toString()) : std::nullopt;
}

std::optional<quint16> AppConfig::deviceProductId() const
{
    const QVariant v = m_settings->value(QStringLiteral("Device/ProductId"));
    return v.isValid() ? parseUsbId(v.toString()) : std::nullopt;
}

QString AppConfig::fileName() const
{
    return m_settings->fileName();
}
