// The QML module as the application carries it: resource paths, the generated qmldir, the
// image, and type resolution from the window and from a page folder.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

// The slots share no state, so they can run in any order or alone. Each slot ending in _data fills
// the table for the slot of the same name, which Qt Test then runs once per row.
class tst_QmlModule : public QObject
{
    Q_OBJECT

private slots:
    void resourcesExist_data();
    void resourcesExist();
    void qmldirDeclaresModule();
    void imageIsSquareWithAlpha();
    void folderResolvesModuleTypes_data();
    void folderResolvesModuleTypes();
};

void tst_QmlModule::resourcesExist_data()
{
    // The column name and type must match the QFETCH in resourcesExist, since the lookup happens
    // by name at run time.
    QTest::addColumn<QString>("path");
    for (const char* p : {
             ":/qt/qml/brivet/qmldir",
             ":/qt/qml/brivet/qml/Main.qml",
             ":/qt/qml/brivet/qml/CustomTitleBar.qml",
             ":/qt/qml/brivet/qml/Components/WorkbenchButton.qml",
             ":/qt/qml/brivet/qml/Components/StatusMetrics.qml",
             ":/qt/qml/brivet/qml/Components/BusOverview.qml",
             ":/qt/qml/brivet/qml/Popups/ConnectDialog.qml",
             ":/qt/qml/brivet/qml/Views/DashboardView.qml",
             ":/qt/qml/brivet/qml/Views/RawChartSettings.qml",
             ":/qt/qml/brivet/qml/qmldir",
             ":/qt/qml/brivet/qml/Components/qmldir",
             ":/qt/qml/brivet/qml/Popups/qmldir",
             ":/qt/qml/brivet/qml/Views/qmldir",
             ":/qt/qml/brivet/readme.md",
             ":/qt/qml/brivet/KVR_CAN_v3.png",
             ":/i18n/brivet_en.qm",
             ":/help/Brivet-Desk-Help.html",
             ":/help/Brivet-Desk-Help.en.html",
         })
        QTest::addRow("%s", p) << QString::fromLatin1(p);
}

void tst_QmlModule::resourcesExist()
{
    QFETCH(QString, path);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    // A resource can be present and still hold no bytes, so existence alone is not enough.
    QVERIFY(QFileInfo(path).size() > 0);
}

// Gives an empty list when the file cannot be opened, so a missing file shows up as a failed check
// in the caller. Empty lines are dropped, which keeps the final newline from adding an entry.
static QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_QmlModule::qmldirDeclaresModule()
{
    const QStringList lines = readLines(QStringLiteral(":/qt/qml/brivet/qmldir"));
    // Guards the at(0) below: a failed QVERIFY returns from the test before the index is used.
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines.at(0), QStringLiteral("module brivet"));
    QVERIFY(lines.contains(QStringLiteral("typeinfo appbrivet.qmltypes")));
    QVERIFY(lines.contains(QStringLiteral("prefer :/qt/qml/brivet/")));
    // The lines are joined so that the word is found anywhere in the text, for example inside
    // "optional plugin x", and not only as a whole line.
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("plugin")));

    QStringList types;
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        // A type line has three parts: "Main 254.0 qml/Main.qml" gives the name, the version and
        // the path below the module root. "module brivet" splits into two and is passed over.
        if (parts.size() == 3 && parts.at(1) == QLatin1String("254.0")) {
            types << parts.at(0);
            // Every declared type is a file the module carries.
            QVERIFY2(QFile::exists(QStringLiteral(":/qt/qml/brivet/") + parts.at(2)), qPrintable(line));
        }
    }
    // The module's page, popup and control types, and beside them the pages' parts, each declared once.
    const QStringList named = {
        "Main", "WorkbenchButton", "WorkbenchTextField", "WorkbenchTextArea", "WorkbenchScrollBar",
        "WorkbenchComboBox", "LocalizedComboBox", "WorkbenchSpinBox", "BusOverview", "StatusMetrics",
        "TypedFileDialog", "ConnectDialog", "CanDiagnosticDialog", "DashboardView", "ScriptSendView",
        "UdsDiagnosticView", "PlaybackView", "DbcParserView", "RealtimeChartView", "HexEditorWindow",
        "CustomTitleBar", "RawChartSettings"};
    // Only presence is checked here, so the qmldir may declare further types without failing.
    for (const QString& type : named)
        QVERIFY2(types.contains(type), qPrintable(type));
    // The set drops repeats, so a type declared twice makes it smaller than the list.
    QCOMPARE(QSet<QString>(types.cbegin(), types.cend()).size(), types.size());
    QVERIFY(lines.contains(QStringLiteral("ConnectGeneralTab 254.0 qml/Popups/Connect/ConnectGeneralTab.qml")));
    QVERIFY(lines.contains(QStringLiteral("TypedFileDialog 254.0 qml/Components/TypedFileDialog.qml")));
    // The list keeps the order of the qmldir. It cannot be empty here, because the loop over the
    // expected names would already have failed.
    QCOMPARE(types.first(), QStringLiteral("Main"));
    QCOMPARE(types.count(QStringLiteral("CustomTitleBar")), 1);
    QVERIFY(lines.contains(QStringLiteral("CustomTitleBar 254.0 qml/CustomTitleBar.qml")));
    QVERIFY(lines.contains(QStringLiteral("Main 254.0 qml/Main.qml")));

    // The folder qmldirs only point back at the module, so they hide no type.
    for (const char* folder : {"qml", "qml/Components", "qml/Popups", "qml/Views", "qml/Views/Dashboard",
                               "qml/Views/Dbc", "qml/Popups/Connect"}) {
        const QString path = QStringLiteral(":/qt/qml/brivet/%1/qmldir").arg(QLatin1String(folder));
        // Comparing the whole list allows exactly one non-empty line. A type line beside it would
        // fail, and so would a missing folder qmldir, which reads as an empty list.
        QCOMPARE(readLines(path), QStringList{QStringLiteral("prefer :/qt/qml/brivet/")});
    }
}

void tst_QmlModule::imageIsSquareWithAlpha()
{
    const QImage image(QStringLiteral(":/qt/qml/brivet/KVR_CAN_v3.png"));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(1254, 1254));
    // This looks at the pixel format only, so an image with an alpha channel passes even if no
    // pixel is transparent.
    QVERIFY(image.hasAlphaChannel());
}

void tst_QmlModule::folderResolvesModuleTypes_data()
{
    // A folder's qmldir sends its implicit import to the module root, so the module's files
    // reach each other, siblings included, through "import brivet".
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("source");
    QTest::addRow("page folder uses a control")
        << QStringLiteral("qml/Views")
        << QByteArray("import QtQuick\nimport brivet\nItem { WorkbenchButton {} }\n");
    QTest::addRow("page folder uses a sibling page")
        << QStringLiteral("qml/Views")
        << QByteArray("import QtQuick\nimport brivet\nItem { ScriptSendView {} }\n");
    QTest::addRow("window folder uses the title bar, a control and a page")
        << QStringLiteral("qml")
        << QByteArray("import QtQuick\nimport brivet\nItem { CustomTitleBar {}\n"
                      "  WorkbenchTextField {}\n  PlaybackView {} }\n");
    QTest::addRow("popup folder uses a control")
        << QStringLiteral("qml/Popups")
        << QByteArray("import QtQuick\nimport brivet\nItem { WorkbenchSpinBox {} }\n");
    QTest::addRow("control folder uses a sibling control")
        << QStringLiteral("qml/Components")
        << QByteArray("import QtQuick\nimport brivet\nItem { WorkbenchScrollBar {} }\n");
    // The probe is placed at qml-module path "elsewhere/probe.qml", away from the folders whose
    // qmldir is checked above.
    QTest::addRow("outside the module")
        << QStringLiteral("elsewhere")
        << QByteArray("import QtQuick\nimport brivet\nItem { StatusMetrics {} }\n");
}

void tst_QmlModule::folderResolvesModuleTypes()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, source);
    // Declared before the component so that it is destroyed after it.
    QQmlEngine engine;
    // The engine appends the module name to an import path, so "import brivet" is looked up at
    // qrc:/qt/qml/brivet. The path must be set before setData, which resolves the imports.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The text is compiled as if it had been loaded from this address. No probe.qml has to exist
    // there; the address only decides which folder is imported implicitly.
    component.setData(source, QUrl(QStringLiteral("qrc:/qt/qml/brivet/%1/probe.qml").arg(folder)));
    // Ready means every type named in the probe was found; creating it would need the window.
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
}

QTEST_MAIN(tst_QmlModule)
#include "tst_qmlmodule.moc"
