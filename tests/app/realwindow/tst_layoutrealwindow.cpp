// The real main window on the screen the platform was started with (the test is registered
// once for each screen size): it opens fitting that screen with its title bar buttons on it,
// and in both languages, light and dark, no visible control of any page or popup lies outside
// its page, its panel or the screen, and no text is cut with an ellipsis. Items are checked one
// by one from the window's own tree; pictures of every case go to the output folder.
#include "realwindowfixture.h"

#include "appconfig.h"
#include "cantracehistory.h"
#include "usbos.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Page
{
    const char *name;
    int navEntry;
    int stackIndex;
};

const Page pages[] = {
    {"dashboard", 0, 0}, {"dbc", 1, 1}, {"chart", 2, 2}, {"script", 4, 3}, {"playback", 5, 4}, {"uds", 7, 5},
};

struct PopupCase
{
    const char *name;
    const char *button;
    const char *helpEntry; // the help popup's entry that opens it, or null
    const char *popup;
    const char *tabPrefix; // tabs to step through, or null
    int tabs;
};

const PopupCase popups[] = {
    {"connect", "connectBtn", nullptr, "connectPopup", nullptr, 0},
    {"settings", "settingsBtn", nullptr, "settingsPopup", "settingsTab", 3},
    {"view", "viewBtn", nullptr, "viewPopup", nullptr, 0},
    {"theme", "themeBtn", nullptr, "themePopup", nullptr, 0},
    {"help", "helpBtn", nullptr, "helpPopup", nullptr, 0},
    {"release notes", "helpBtn", "helpReleaseNotes", "releaseNotesPopup", nullptr, 0},
    {"about", "helpBtn", "helpAbout", "aboutPopup", nullptr, 0},
    {"application update", "helpBtn", "helpAppUpdate", "updatePopup", nullptr, 0},
    // Without a device the entry says so in the notice box.
    {"firmware update without a device", "helpBtn", "helpFirmwareUpdate", "helpErrorDialog", nullptr, 0},
};

bool isClassName(const QObject *object, const char *className)
{
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (qstrcmp(meta->className(), className) == 0)
            return true;
    }
    return false;
}

QString describe(const QQuickItem *item)
{
    QString name = item->objectName();
    for (const QQuickItem *up = item->parentItem(); name.isEmpty() && up; up = up->parentItem()) {
        if (!up->objectName().isEmpty())
            name = QStringLiteral("in ") + up->objectName();
    }
    const QString text = item->property("text").toString();
    return text.isEmpty() ? name : name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

// Walks the visible tree below item. bounds is what the item may occupy (its page or panel,
// narrowed by every clipping ancestor); what a list or another scroll area holds is reached by
// scrolling, so there only the texts that stand wholly in view are checked.
// Frame payloads longer than their column are cut at the right by design (the trace's data
// column, the send lists' data); every other text must stand whole.
bool payloadCell(const QQuickItem *item)
{
    return item->objectName() == QLatin1String("traceRow7") || item->objectName() == QLatin1String("taskData");
}

void collectFaults(const QQuickItem *item, QRectF bounds, bool inList, QStringList &faults)
{
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF allowed = bounds.adjusted(-1, -1, 1, 1);
    const bool sized = item->width() > 0 && item->height() > 0;
    if (sized && isClassName(item, "QQuickText") && item->property("truncated").toBool() && !payloadCell(item)
        && (!inList || allowed.contains(rect)))
        faults << QStringLiteral("cut: ") + describe(item);
    if (sized && !inList && !item->objectName().isEmpty() && !allowed.contains(rect))
        faults << QStringLiteral("outside: %1 at (%2, %3, %4 x %5) in (%6, %7, %8 x %9)")
                      .arg(describe(item))
                      .arg(rect.x())
                      .arg(rect.y())
                      .arg(rect.width())
                      .arg(rect.height())
                      .arg(bounds.x())
                      .arg(bounds.y())
                      .arg(bounds.width())
                      .arg(bounds.height());
    QRectF inner = bounds;
    if (item->clip())
        inner = inner.intersected(rect);
    const bool list = inList || isClassName(item, "QQuickFlickable") || isClassName(item, "QQuickPathView");
    for (const QQuickItem *child : item->childItems())
        collectFaults(child, inner, list, faults);
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

class tst_LayoutRealWindow : public QObject
{
    Q_OBJECT

    RealWindowFixture m_fixture;
    QString m_size;

    QString screenshot(const QString &what)
    {
        return m_fixture.screenshot(QStringLiteral("layout-%1-%2").arg(m_size, what));
    }

    QQuickItem *currentPage() const
    {
        QQuickItem *stack = m_fixture.item(QStringLiteral("mainStack"));
        if (!stack)
            return nullptr;
        const QList<QQuickItem *> children = stack->childItems();
        const int index = stack->property("currentIndex").toInt();
        return index >= 0 && index < children.size() ? children.at(index) : nullptr;
    }

    QStringList windowFaults(const QQuickItem *root) const
    {
        QStringList faults;
        collectFaults(root, QRectF(0, 0, m_fixture.window()->width(), m_fixture.window()->height()), false,
                      faults);
        return faults;
    }

    // The send workbench's controls stand inside its 8 px content margins, not only inside
    // its clipping border.
    void workbenchFaults(QStringList &faults) const
    {
        QQuickItem *panel = m_fixture.item(QStringLiteral("workbenchPanel"));
        if (!panel) {
            faults << QStringLiteral("no workbenchPanel");
            return;
        }
        const QRectF inner = sceneRect(panel).adjusted(8, 8, -8, -8);
        for (const QQuickItem *child : panel->childItems())
            collectFaults(child, inner, false, faults);
    }

    void closePopup(QObject *popup)
    {
        QTest::keyClick(m_fixture.window(), Qt::Key_Escape);
        if (!QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); }, 1000))
            QMetaObject::invokeMethod(popup, "close");
        QTRY_VERIFY(!popup->property("visible").toBool());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(true), qPrintable(m_fixture.error()));
        const QSize screen = m_fixture.window()->screen()->availableGeometry().size();
        m_size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
    }

    void windowFitsTheScreen()
    {
        QQuickWindow *window = m_fixture.window();
        const QRect area = window->screen()->availableGeometry();
        const QSize expected(qMin(1440, area.width()), qMin(800, area.height()));
        QTRY_COMPARE(window->size(), expected);
        QVERIFY(window->width() >= 1024 && window->height() >= 600);
        QVERIFY2(area.contains(window->geometry()), qPrintable(m_size));
        for (const char *name : {"minimizeBtn", "maximizeBtn", "closeBtn", "connectBtn", "helpBtn"}) {
            QQuickItem *button = m_fixture.item(QLatin1String(name));
            QVERIFY2(button, name);
            const QRectF rect = sceneRect(button).translated(window->position());
            QVERIFY2(QRectF(area).contains(rect), name);
        }
        QVERIFY(!screenshot(QStringLiteral("opening")).isEmpty());
    }

    void popupsShowEverything_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("popup");
        for (int language = 0; language < 2; ++language) {
            for (int popup = 0; popup < int(std::size(popups)); ++popup)
                QTest::addRow("%s %s", language ? "en" : "zh", popups[popup].name) << language << popup;
        }
    }

    void popupsShowEverything()
    {
        QFETCH(int, language);
        QFETCH(int, popup);
        const PopupCase &entry = popups[popup];
        QVERIFY(m_fixture.setLook(language, 1));
        QVERIFY(m_fixture.click(m_fixture.item(QLatin1String(entry.button))));
        if (entry.helpEntry) {
            QObject *help = m_fixture.object(QStringLiteral("helpPopup"));
            QVERIFY(help);
            QTRY_VERIFY(help->property("opened").toBool());
            QVERIFY(m_fixture.click(m_fixture.item(QLatin1String(entry.helpEntry))));
        }
        QObject *shown = m_fixture.object(QLatin1String(entry.popup));
        QVERIFY(shown);
        QTRY_VERIFY(shown->property("opened").toBool());

        const int tabs = entry.tabPrefix ? entry.tabs : 1;
        QStringList faults;
        for (int tab = 0; tab < tabs; ++tab) {
            if (entry.tabPrefix)
                QVERIFY(m_fixture.click(m_fixture.item(QLatin1String(entry.tabPrefix) + QString::number(tab))));
            const QString picture = screenshot(QStringLiteral("%1-popup-%2-%3").arg(
                language ? QStringLiteral("en") : QStringLiteral("zh"), QLatin1String(entry.popup)).arg(tab));
            QVERIFY(!picture.isEmpty());
            auto *content = shown->property("contentItem").value<QQuickItem *>();
            QVERIFY(content && content->parentItem());
            const QStringList found = windowFaults(content->parentItem());
            if (!found.isEmpty())
                faults << picture << found;
        }
        closePopup(shown);
        if (entry.helpEntry) {
            QObject *help = m_fixture.object(QStringLiteral("helpPopup"));
            if (help->property("visible").toBool())
                closePopup(help);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The pages with the demo bus's traffic in the trace, the bus card and the charts' sources.
    void connectsToTheDemoBus()
    {
        QVERIFY(m_fixture.connectThroughTheDialog());
    }

    void pagesShowEverything_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("theme");
        QTest::addColumn<int>("page");
        for (int language = 0; language < 2; ++language) {
            for (int theme : {1, 0}) {
                for (int page = 0; page < int(std::size(pages)); ++page)
                    QTest::addRow("%s %s %s", language ? "en" : "zh", theme ? "light" : "dark", pages[page].name)
                        << language << theme << page;
            }
        }
    }

    void pagesShowEverything()
    {
        QFETCH(int, language);
        QFETCH(int, theme);
        QFETCH(int, page);
        QVERIFY(m_fixture.setLook(language, theme));
        QVERIFY(m_fixture.showPage(pages[page].navEntry, pages[page].stackIndex));
        const QString picture = screenshot(QStringLiteral("%1-%2-%3").arg(
            language ? QStringLiteral("en") : QStringLiteral("zh"),
            theme ? QStringLiteral("light") : QStringLiteral("dark"), QLatin1String(pages[page].name)));
        QVERIFY(!picture.isEmpty());

        QQuickItem *shown = currentPage();
        QVERIFY(shown);
        QStringList faults;
        const QRectF windowRect(0, 0, m_fixture.window()->width(), m_fixture.window()->height());
        collectFaults(shown, sceneRect(shown).intersected(windowRect), false, faults);
        if (page == 0) {
            // The send workbench's other two tabs, whose control columns must not need scrolling.
            for (const char *tab : {"periodicSendTab", "sequenceSendTab"}) {
                QVERIFY(m_fixture.click(m_fixture.item(QLatin1String(tab))));
                const QString tabPicture = screenshot(QStringLiteral("%1-%2-%3").arg(
                    language ? QStringLiteral("en") : QStringLiteral("zh"),
                    theme ? QStringLiteral("light") : QStringLiteral("dark"), QLatin1String(tab)));
                collectFaults(shown, sceneRect(shown).intersected(windowRect), false, faults);
                workbenchFaults(faults);
                const char *column = qstrcmp(tab, "periodicSendTab") == 0 ? "periodicControls" : "sequenceControls";
                QQuickItem *controls = m_fixture.item(QLatin1String(column));
                QVERIFY2(controls, column);
                if (controls->property("contentHeight").toReal() > controls->height() + 0.5)
                    faults << tabPicture << QStringLiteral("scrolls: %1").arg(QLatin1String(column));
            }
            QVERIFY(m_fixture.click(m_fixture.item(QStringLiteral("singleSendTab"))));
            workbenchFaults(faults);
        }
        // The shell around the page: title bar, side menu and status bar.
        for (const char *name : {"mainTitleBar", "sideMenu", "applicationStatusBar"}) {
            if (QQuickItem *part = m_fixture.item(QLatin1String(name)))
                collectFaults(part, windowRect, false, faults);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(picture + QLatin1Char('\n') + faults.join(QLatin1Char('\n'))));
    }

};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    usbos::setBackend(UsbBackendKind::Simulated);
    QTemporaryDir cache;
    CanTraceHistory::setDefaultFoldersForTesting(cache.filePath(QStringLiteral("trace-cache")), QString());
    tst_LayoutRealWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layoutrealwindow.moc"
