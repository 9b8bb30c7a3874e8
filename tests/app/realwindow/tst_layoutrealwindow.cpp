// The real main window on the screen the platform was started with (the test is registered
// once for each screen size): it opens fitting that screen with its title bar buttons on it,
// and in both languages, light and dark, no visible control of any page or popup lies outside
// its page, its panel or the screen, no text runs past the edge drawn around it (a pane's or a
// button's border or background, a clipping item, a scroll area's view), and no text is cut
// with an ellipsis. What a scroll area holds is checked against its content's extent, wherever
// it is scrolled to. The connect dialog is checked before and after connecting. Items are
// checked one by one from the window's own tree; pictures of every case go to the output folder.
#include "realwindowfixture.h"

#include "appconfig.h"
#include "brivetmanager.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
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

// Frame payloads longer than their column are cut at the right by design (the trace's data
// column, the send lists' data); every other text must stand whole.
bool payloadCell(const QQuickItem *item)
{
    return item->objectName() == QLatin1String("traceRow7") || item->objectName() == QLatin1String("taskData");
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString rectText(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

bool opaque(const QVariant &colour)
{
    return colour.canConvert<QColor>() && colour.value<QColor>().alpha() > 0;
}

// Where a person sees an edge that a text must stay inside: a clipping item, a rectangle
// with a border or a fill, a control's visible background (panes, frames, buttons, popups).
// An empty rectangle when the item draws no edge for its children.
QRectF visibleEdge(const QQuickItem *item)
{
    if (item->clip())
        return sceneRect(item);
    if (isClassName(item, "QQuickRectangle")) {
        const QObject *border = item->property("border").value<QObject *>();
        const bool bordered = border && border->property("width").toReal() > 0 && opaque(border->property("color"));
        if (bordered || opaque(item->property("color")))
            return sceneRect(item);
    }
    if (isClassName(item, "QQuickControl")) {
        const auto *background = item->property("background").value<QQuickItem *>();
        if (background && background->isVisible() && background->opacity() > 0 && background->width() > 0
            && background->height() > 0)
            return sceneRect(background);
    }
    return QRectF();
}

// What the content of a scroll area may occupy: along an axis it scrolls, the content's
// extent (an item scrolled away is still in it); along one it does not, the view.
QRectF scrollExtent(const QQuickItem *flickable, const QRectF &view)
{
    const auto *content = flickable->property("contentItem").value<QQuickItem *>();
    if (!content)
        return view;
    qreal contentWidth = flickable->property("contentWidth").toReal();
    qreal contentHeight = flickable->property("contentHeight").toReal();
    if (contentWidth <= 0)
        contentWidth = flickable->width();
    if (contentHeight <= 0)
        contentHeight = flickable->height();
    const QRectF extent = content->mapRectToScene(QRectF(flickable->property("originX").toReal(),
                                                         flickable->property("originY").toReal(), contentWidth,
                                                         contentHeight));
    // Flickable.AutoFlickDirection and AutoFlickIfNeeded follow the content; the others name
    // their axes.
    const int direction = flickable->property("flickableDirection").toInt();
    const bool automatic = direction == 0 || direction == 0xc;
    const bool across = (automatic || (direction & 1)) && contentWidth > flickable->width() + 0.5;
    const bool down = (automatic || (direction & 2)) && contentHeight > flickable->height() + 0.5;
    QRectF allowed = view;
    if (across) {
        allowed.setLeft(extent.left());
        allowed.setRight(extent.right());
    }
    if (down) {
        allowed.setTop(extent.top());
        allowed.setBottom(extent.bottom());
    }
    return allowed;
}

// Where a text's glyphs stand: its item, widened by what runs past it on the side its
// alignment leaves open.
QRectF paintedRect(const QQuickItem *text)
{
    QRectF rect = sceneRect(text);
    const qreal overWidth = text->property("contentWidth").toReal() - text->width();
    const qreal overHeight = text->property("contentHeight").toReal() - text->height();
    if (overWidth > 0.5) {
        const int horizontal = text->property("effectiveHorizontalAlignment").toInt();
        if (horizontal & Qt::AlignRight)
            rect.setLeft(rect.left() - overWidth);
        else if (horizontal & Qt::AlignHCenter)
            rect.adjust(-overWidth / 2, 0, overWidth / 2, 0);
        else
            rect.setRight(rect.right() + overWidth);
    }
    if (overHeight > 0.5) {
        const int vertical = text->property("verticalAlignment").toInt();
        if (vertical & Qt::AlignBottom)
            rect.setTop(rect.top() - overHeight);
        else if (vertical & Qt::AlignVCenter)
            rect.adjust(0, -overHeight / 2, 0, overHeight / 2);
        else
            rect.setBottom(rect.bottom() + overHeight);
    }
    return rect;
}

qreal overhang(const QRectF &inner, const QRectF &outer)
{
    return qMax(qMax(outer.left() - inner.left(), inner.right() - outer.right()),
                qMax(outer.top() - inner.top(), inner.bottom() - outer.bottom()));
}

// Walks the visible tree below item. bounds is what a named item may occupy (its page or
// panel, narrowed by every clipping ancestor, or a scroll area's content extent); frame is
// the nearest edge drawn around it, which no text may cross. Every text is also checked
// for an ellipsis.
void collectFaults(const QQuickItem *item, QRectF bounds, QRectF frame, bool inPathView, QStringList &faults)
{
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    const QRectF rect = sceneRect(item);
    const bool sized = item->width() > 0 && item->height() > 0;
    const bool text = sized && isClassName(item, "QQuickText") && !item->property("text").toString().isEmpty();
    if (text && item->property("truncated").toBool() && !payloadCell(item))
        faults << QStringLiteral("cut: ") + describe(item);
    if (sized && !inPathView && !item->objectName().isEmpty() && !bounds.adjusted(-1, -1, 1, 1).contains(rect))
        faults << QStringLiteral("outside: %1 at %2 in %3").arg(describe(item), rectText(rect), rectText(bounds));
    if (text && !inPathView && !payloadCell(item)) {
        const QRectF painted = paintedRect(item);
        const qreal past = overhang(painted, frame);
        if (past > 1)
            faults << QStringLiteral("past its frame by %1 px: %2 at %3 in %4")
                          .arg(qCeil(past))
                          .arg(describe(item), rectText(painted), rectText(frame));
    }
    QRectF inner = bounds;
    if (item->clip())
        inner = inner.intersected(rect);
    const QRectF edge = visibleEdge(item);
    const QRectF innerFrame = edge.isEmpty() ? frame : edge;
    const bool pathView = inPathView || isClassName(item, "QQuickPathView");
    const bool flickable = isClassName(item, "QQuickFlickable");
    const auto *content = flickable ? item->property("contentItem").value<QQuickItem *>() : nullptr;
    for (const QQuickItem *child : item->childItems()) {
        if (child == content) {
            const QRectF extent = scrollExtent(item, inner);
            collectFaults(child, extent, scrollExtent(item, innerFrame.intersected(rect)), pathView, faults);
        } else {
            collectFaults(child, inner, innerFrame, pathView, faults);
        }
    }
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
        const QRectF windowRect(0, 0, m_fixture.window()->width(), m_fixture.window()->height());
        collectFaults(root, windowRect, windowRect, false, faults);
        return faults;
    }

    void pageFaults(const QQuickItem *page, QStringList &faults) const
    {
        const QRectF windowRect(0, 0, m_fixture.window()->width(), m_fixture.window()->height());
        const QRectF area = sceneRect(page).intersected(windowRect);
        collectFaults(page, area, area, false, faults);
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
            collectFaults(child, inner, inner, false, faults);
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

    // The connect dialog with the adapter connected: its button reads Disconnect, the hint
    // and the device version stand in the summary. The title bar's button disconnects while
    // connected, so the dialog is opened as it is while a connection is being made.
    void connectDialogWhileConnected_data()
    {
        RealWindowFixture::addLookRows();
    }

    void connectDialogWhileConnected()
    {
        QFETCH(int, language);
        QFETCH(int, theme);
        QVERIFY(m_fixture.setLook(language, theme));
        QVERIFY(m_fixture.manager().isConnected());
        QObject *popup = m_fixture.object(QStringLiteral("connectPopup"));
        QVERIFY(popup);
        QVERIFY(QMetaObject::invokeMethod(popup, "open"));
        QTRY_VERIFY(popup->property("opened").toBool());
        QStringList faults;
        const char *tabs[] = {"connectTabGeneral", "connectTabCanScan", "connectTabFdScan"};
        for (int tab = 0; tab < int(std::size(tabs)); ++tab) {
            QVERIFY(m_fixture.click(m_fixture.item(QLatin1String(tabs[tab]))));
            QVERIFY(m_fixture.faceSettled("closeDeviceDialog", theme));
            const QString picture = screenshot(QStringLiteral("%1-%2-popup-connectPopup-connected-%3")
                                                   .arg(language ? QStringLiteral("en") : QStringLiteral("zh"),
                                                        theme ? QStringLiteral("light") : QStringLiteral("dark"))
                                                   .arg(tab));
            QVERIFY(!picture.isEmpty());
            auto *content = popup->property("contentItem").value<QQuickItem *>();
            QVERIFY(content && content->parentItem());
            const QStringList found = windowFaults(content->parentItem());
            if (!found.isEmpty())
                faults << picture << found;
        }
        closePopup(popup);
        QVERIFY(m_fixture.manager().isConnected());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void pagesShowEverything_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("theme");
        QTest::addColumn<int>("page");
        for (const RealWindowFixture::Look &look : RealWindowFixture::looks) {
            for (int page = 0; page < int(std::size(pages)); ++page)
                QTest::addRow("%s %s %s", look.languageName, look.themeName, pages[page].name)
                    << look.language << look.theme << page;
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
        pageFaults(shown, faults);
        if (page == 0) {
            // The send workbench's other two tabs, whose control columns must not need scrolling.
            for (const char *tab : {"periodicSendTab", "sequenceSendTab"}) {
                QVERIFY(m_fixture.click(m_fixture.item(QLatin1String(tab))));
                const QString tabPicture = screenshot(QStringLiteral("%1-%2-%3").arg(
                    language ? QStringLiteral("en") : QStringLiteral("zh"),
                    theme ? QStringLiteral("light") : QStringLiteral("dark"), QLatin1String(tab)));
                pageFaults(shown, faults);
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
                collectFaults(part, windowRect, windowRect, false, faults);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(picture + QLatin1Char('\n') + faults.join(QLatin1Char('\n'))));
    }

};

int main(int argc, char **argv)
{
    return RealWindowFixture::exec<tst_LayoutRealWindow>(argc, argv);
}

#include "tst_layoutrealwindow.moc"
