/*
 * Exercises a settings object that keeps its values in an INI file: what the getters return for
 * absent, odd and older stored values, which signals the setters send, and when a value reaches
 * the disk. The typical test prepares a file, opens an AppConfig on its path and compares the
 * getters. Disk state is checked while the object is still alive, and again after its block has
 * ended where writing waits for that. The files lie in one temporary folder under a name per
 * function; data rows reuse their function's name and so replace or remove the file first.
 */
#include "appconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_AppConfig : public QObject
{
    Q_OBJECT

private:
    // The folder and the files in it are removed when the test object is destroyed.
    QTemporaryDir m_dir;
    QString iniPath(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Settings objects of one process share what they hold for a file, so the file is
    // read through a copy of its own to see only what was written to disk.
    QVariant onDisk(const QString &path, const QString &key) const
    {
        // A new number for each copy is needed twice over: QFile::copy does not overwrite an
        // existing file, and a path used before could bring back values QSettings still holds for
        // it.
        const QString copy = m_dir.filePath(QStringLiteral("copy-%1.ini").arg(++m_copies));
        // With no source file nothing is copied, and the lookup in the absent copy gives an
        // invalid QVariant. A file not yet written and a key not yet written therefore look the
        // same to the caller.
        if (QFile::exists(path) && !QFile::copy(path, copy))
            return QVariant();
        QSettings s(copy, QSettings::IniFormat);
        return s.value(key);
    }
    mutable int m_copies = 0;
    // Truncating leaves just the given text when data rows reuse a path. The QFile closes on
    // return, so the text is on disk before the caller opens its AppConfig.
    static void writeRaw(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    void missingFileReadsDefaults()
    {
        const QString path = iniPath("defaults.ini");
        {
            // The block destroys the object before the file is looked for, so a write made on
            // destruction would be noticed too.
            AppConfig config(nullptr, path);
            QCOMPARE(config.maxCacheFrames(), 100000);
            QCOMPARE(config.timestampFormat(), 0);
            QCOMPARE(config.traceDisplayMode(), 0);
            QCOMPARE(config.language(), 0);
            QCOMPARE(config.logEnabled(), false);
            QCOMPARE(config.logPath(), AppConfig::defaultLogPath());
            QCOMPARE(config.recordFormat(), 0);
            QCOMPARE(config.recordPath(), AppConfig::defaultRecordPath());
            QCOMPARE(config.recordAutoName(), true);
            QCOMPARE(config.recordNamePattern(), QStringLiteral("'CAN_'yyyyMMdd_HHmmss"));
            QVERIFY(!config.lastPcUpdateCheckDate().isValid());
            QCOMPARE(config.updateServer(), QString());
            QVERIFY(!config.deviceVendorId());
            QVERIFY(!config.deviceProductId());
        }
        // Reading alone never creates the file.
        QVERIFY(!QFile::exists(path));
        {
            // A changed language stays in memory while the object lives, so the file does not
            // exist inside the block and does right after it.
            AppConfig config(nullptr, path);
            config.setLanguage(1);
            QVERIFY(!QFile::exists(path));
        }
        QVERIFY(QFile::exists(path));
        QCOMPARE(onDisk(path, QStringLiteral("System/Language")).toInt(), 1);
    }

    void defaultPatternKeepsItsPrefix()
    {
        // The quotes in the default pattern keep CAN_ literal; a bare A would be read as the AM/PM
        // field. The single-digit date and time parts also show the leading zeros: 7:08:09 becomes
        // 070809.
        const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9));
        QCOMPARE(t.toString(AppConfig(nullptr, iniPath("p.ini")).recordNamePattern()),
                 QStringLiteral("CAN_20240305_070809"));
    }

    void platformDefaultsAreAbsolute()
    {
#ifndef Q_OS_WIN
        // The parent of the record folder is left open here, so only its absoluteness and its
        // ending, with the final slash, are checked. The log folder is compared whole.
        QVERIFY(QDir::isAbsolutePath(AppConfig::defaultRecordPath()));
        QVERIFY(AppConfig::defaultRecordPath().endsWith(QStringLiteral("/BRIVET/Records/")));
        QCOMPARE(AppConfig::defaultLogPath(), QDir::homePath() + QStringLiteral("/BRIVET_Logs"));
#else
        QCOMPARE(AppConfig::defaultRecordPath(), QStringLiteral("D:/BRIVET/Records/"));
        QCOMPARE(AppConfig::defaultLogPath(), QStringLiteral("C:/BRIVET_Logs"));
#endif
    }

    void traceDisplayMode()
    {
        const QString path = iniPath("mode.ini");
        // The stored 2 is outside what the getter accepts and reads as 0, yet reading does not
        // correct the file.
        writeRaw(path, "[System]\nTraceDisplayMode=2\n");
        AppConfig config(nullptr, path);
        QSignalSpy modeSpy(&config, &AppConfig::traceDisplayModeChanged);
        QSignalSpy configSpy(&config, &AppConfig::configChanged);
        QCOMPARE(config.traceDisplayMode(), 0);

        config.setTraceDisplayMode(5); // reads as 0, equal to the current reading
        QCOMPARE(modeSpy.count(), 0);
        // The setter compares readings, not raw numbers: 5 and the stored 2 both count as 0, so
        // nothing is signalled or written and the file keeps its 2.
        QCOMPARE(onDisk(path, QStringLiteral("System/TraceDisplayMode")).toInt(), 2);

        config.setTraceDisplayMode(1);
        QCOMPARE(modeSpy.count(), 1);
        QCOMPARE(config.traceDisplayMode(), 1);
        // This setter writes at once: the value is on disk while the object is still alive.
        QCOMPARE(onDisk(path, QStringLiteral("System/TraceDisplayMode")).toInt(), 1);

        config.setTraceDisplayMode(1);
        QCOMPARE(modeSpy.count(), 1);
        // Neither the real change nor the repeated value sends configChanged; the display mode
        // reports through its own signal alone.
        QCOMPARE(configSpy.count(), 0);
    }

    void saveAndApplyEmitsEightConfigChanged()
    {
        AppConfig config(nullptr, iniPath("apply.ini"));
        QSignalSpy configSpy(&config, &AppConfig::configChanged);
        QSignalSpy modeSpy(&config, &AppConfig::traceDisplayModeChanged);
        // The settings dialog writes all nine, most with their current values.
        config.setMaxCacheFrames(config.maxCacheFrames());
        config.setTimestampFormat(config.timestampFormat());
        config.setTraceDisplayMode(config.traceDisplayMode());
        config.setLanguage(config.language());
        config.setLogEnabled(config.logEnabled());
        config.setLogPath(config.logPath());
        config.setRecordPath(config.recordPath());
        config.setRecordAutoName(config.recordAutoName());
        config.setRecordNamePattern(config.recordNamePattern());
        // Eight of the nine setters signal even when the value stays the same. The display mode is
        // the exception, as it signals only a changed reading, so 9 - 1 = 8. A listener can thus
        // be called eight times for one save.
        QCOMPARE(configSpy.count(), 8);
        QCOMPARE(modeSpy.count(), 0);
    }

    void valuesConvertByVariantRules()
    {
        const QString path = iniPath("convert.ini");
        // The text abc turns into 0 and not into the default of 100000, because the default stands
        // in only for a missing key. The record format, in contrast, is narrowed: the 3 reads as
        // 0.
        writeRaw(path, "[System]\nMaxCacheFrames=abc\nTimestampFormat=7\n[Record]\nFormat=3\n");
        AppConfig config(nullptr, path);
        QCOMPARE(config.maxCacheFrames(), 0);
        QCOMPARE(config.timestampFormat(), 7); // no range check here
        QCOMPARE(config.recordFormat(), 0);
        // The format is narrowed on writing as well, so 0 and not 7 arrives in the file.
        config.setRecordFormat(7);
        QCOMPARE(onDisk(path, QStringLiteral("Record/Format")).toInt(), 0);
    }

    void recordPathLegacy_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // The old folder is recognised by its exact text, case included, and replaced when read.
        // The next row differs only in the drive letter's case and is passed through.
        QTest::addRow("legacy text means the default") << "C:/BRIVET_Records" << AppConfig::defaultRecordPath();
        QTest::addRow("lower-case drive is kept") << "c:/BRIVET_Records" << "c:/BRIVET_Records";
        QTest::addRow("other folder is kept") << "/data/rec/" << "/data/rec/";
    }
    void recordPathLegacy()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const QString path = iniPath("legacy.ini");
        QFile::remove(path);
        {
            // The block ends the QSettings object, which writes the value out before the AppConfig
            // opens the file.
            QSettings s(path, QSettings::IniFormat);
            s.setValue(QStringLiteral("Record/Path"), stored);
        }
        AppConfig config(nullptr, path);
        QCOMPARE(config.recordPath(), expected);
    }

    void dateRoundTrip()
    {
        const QString path = iniPath("date.ini");
        AppConfig config(nullptr, path);
        QSignalSpy configSpy(&config, &AppConfig::configChanged);
        QVERIFY(!config.lastPcUpdateCheckDate().isValid());
        const QDate d(2025, 1, 31);
        config.setLastPcUpdateCheckDate(d);
        QCOMPARE(config.lastPcUpdateCheckDate(), d);
        QCOMPARE(onDisk(path, QStringLiteral("Update/LastPcCheckDate")).toDate(), d);
        QCOMPARE(configSpy.count(), 0);
        // The raw bytes are read while the object is alive, so the setter must already have
        // written them. The date has to be plain ISO text, which a person can read and edit, and
        // not the QSettings encoding of a QDate.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("LastPcCheckDate=2025-01-31"), text.constData());
        QVERIFY(!text.contains("@Variant"));
    }

    void dateIsReadInEveryStoredForm_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QDate>("expected");
        // The 29th of February exists in 2024, so a correct reader returns it. Text that is no
        // date, or no text, must give an invalid QDate, the same result as a missing key.
        QTest::addRow("date text") << QByteArray("LastPcCheckDate=2024-02-29") << QDate(2024, 2, 29);
        QTest::addRow("not a date") << QByteArray("LastPcCheckDate=soon") << QDate();
        QTest::addRow("empty") << QByteArray("LastPcCheckDate=") << QDate();
    }

    void dateIsReadInEveryStoredForm()
    {
        QFETCH(QByteArray, line);
        QFETCH(QDate, expected);
        const QString path = iniPath("stored-date.ini");
        writeRaw(path, "[Update]\n" + line + "\n");
        AppConfig config(nullptr, path);
        QCOMPARE(config.lastPcUpdateCheckDate(), expected);
    }

    void dateOfEarlierVersionsIsRead()
    {
        // Earlier versions handed the QDate itself to QSettings, which writes it as @Variant(...).
        const QString path = iniPath("variant-date.ini");
        QFile::remove(path);
        {
            QSettings s(path, QSettings::IniFormat);
            s.setValue(QStringLiteral("Update/LastPcCheckDate"), QDate(2024, 2, 29));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Confirms that QSettings really produced the encoded form; otherwise the check below
        // would pass without covering it.
        QVERIFY(file.readAll().contains("@Variant"));
        AppConfig config(nullptr, path);
        QCOMPARE(config.lastPcUpdateCheckDate(), QDate(2024, 2, 29));
    }

    void updateServerIsReadFromTheFile()
    {
        const QString path = iniPath("server.ini");
        // The blanks on both sides must not reach the caller, while the port after the colon is
        // kept.
        writeRaw(path, "[Update]\nServer= updates.example.test:8443 \n");
        AppConfig config(nullptr, path);
        QCOMPARE(config.updateServer(), QStringLiteral("updates.example.test:8443"));
    }

    void syncTiming()
    {
        const QString path = iniPath("sync.ini");
        {
            AppConfig config(nullptr, path);
            // The four Record setters write at once; the settings changed further down wait. The
            // Record ones come first because a write they force later could carry the waiting
            // values to disk as well.
            config.setRecordPath(QStringLiteral("/r/"));
            config.setRecordAutoName(false);
            config.setRecordNamePattern(QStringLiteral("x"));
            config.setRecordFormat(0);
            QCOMPARE(onDisk(path, QStringLiteral("Record/Path")).toString(), QStringLiteral("/r/"));
            QCOMPARE(onDisk(path, QStringLiteral("Record/AutoName")).toBool(), false);
            QCOMPARE(onDisk(path, QStringLiteral("Record/NamePattern")).toString(), QStringLiteral("x"));
            // Only the key's presence is checked, since a missing key would also turn into 0 and
            // look like the format just set.
            QVERIFY(onDisk(path, QStringLiteral("Record/Format")).isValid());

            config.setMaxCacheFrames(5);
            config.setTimestampFormat(2);
            config.setLogEnabled(true);
            // An invalid value means the key is not on disk yet. QSettings also saves pending
            // changes from the event loop, so these checks rely on none running between the
            // setters and here.
            QVERIFY(!onDisk(path, QStringLiteral("System/MaxCacheFrames")).isValid());
            QVERIFY(!onDisk(path, QStringLiteral("System/TimestampFormat")).isValid());
            QVERIFY(!onDisk(path, QStringLiteral("Log/Enabled")).isValid());
            QCOMPARE(config.maxCacheFrames(), 5); // the reader sees the value at once
        }
        // The end of the block destroyed the object, and that brought the waiting values to disk.
        QCOMPARE(onDisk(path, QStringLiteral("System/MaxCacheFrames")).toInt(), 5);
        QCOMPARE(onDisk(path, QStringLiteral("System/TimestampFormat")).toInt(), 2);
        QCOMPARE(onDisk(path, QStringLiteral("Log/Enabled")).toBool(), true);
    }

    void locationChoice_data()
    {
        QTest::addColumn<QString>("explicitPath");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("expected");
        // The explicit path wins even though writable is false. Whether the folder can be written
        // is passed in as an argument, so the folders named in these rows need not exist.
        QTest::addRow("explicit path") << "/tmp/x/my.ini" << false << "/tmp/x/my.ini";
        QTest::addRow("writable application folder") << "" << true << "/opt/app/Ostrilo.ini";
        QTest::addRow("unwritable application folder") << "" << false << "/home/u/.config/app/Ostrilo.ini";
    }
    void locationChoice()
    {
        QFETCH(QString, explicitPath);
        QFETCH(bool, writable);
        QFETCH(QString, expected);
        QCOMPARE(AppConfig::chooseFilePath(explicitPath, QStringLiteral("/opt/app"), writable,
                                           QStringLiteral("/home/u/.config/app")),
                 expected);
    }

    void unwritableFolderKeepsValuesInMemory()
    {
        // Root ignores permission bits; the proc file system refuses new files to anyone.
        const QString locked = QStringLiteral("/proc");
        if (!QFileInfo(locked).isDir())
            QSKIP("no /proc to stand in for an unwritable folder");
        const QString path = QDir(locked).filePath(QStringLiteral("Ostrilo.ini"));
        // Checked beforehand, so that the same check at the end speaks only about this test's own
        // object.
        QVERIFY(!QFile::exists(path));
        {
            AppConfig config(nullptr, path);
            // One setter that writes at once and one that waits are both used, so a refused write
            // is covered during the object's life and at its end. In both cases the getter must
            // still return the new value.
            config.setRecordPath(QStringLiteral("/kept/"));
            config.setMaxCacheFrames(7);
            QCOMPARE(config.recordPath(), QStringLiteral("/kept/"));
            QCOMPARE(config.maxCacheFrames(), 7);
        }
        QVERIFY(!QFile::exists(path));
    }

    void deviceIds_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // An id of 16 bits lies between 0 and 0xFFFF, so -1 in a wider int cannot be mistaken for
        // a real one.
        QTest::addColumn<int>("vendor"); // -1 absent
        QTest::addColumn<int>("product");
        QTest::addRow("absent group") << QByteArray("[System]\nLanguage=0\n") << -1 << -1;
        QTest::addRow("prefixed and bare hex") << QByteArray("[Device]\nVendorId=0x1234\nProductId=ABCD\n") << 0x1234 << 0xABCD;
        // Ids are read as hexadecimal even without a prefix: 12345 means 0x12345, which is 74565
        // and above 65535, so it counts as absent. Read as decimal it would have fitted.
        QTest::addRow("above 0xFFFF and not a number")
            << QByteArray("[Device]\nVendorId=12345\nProductId=xyz\n") << -1 << -1;
        // An empty value is absent, but 0 is an id in its own right. Callers have to test whether
        // there is a value, not whether it is nonzero.
        QTest::addRow("empty value") << QByteArray("[Device]\nVendorId=\nProductId=0\n") << -1 << 0;
    }
    void deviceIds()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, vendor);
        QFETCH(int, product);
        const QString path = iniPath("ids.ini");
        writeRaw(path, ini);
        AppConfig config(nullptr, path);
        const auto v = config.deviceVendorId();
        const auto p = config.deviceProductId();
        // The optional itself is tested, not the number in it, which keeps a stored 0 apart from
        // no id.
        QCOMPARE(v ? int(*v) : -1, vendor);
        QCOMPARE(p ? int(*p) : -1, product);
    }
};

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(tst_AppConfig)
#include "tst_appconfig.moc"
