// Structure of the two user-guide pages. The application copies a page out of its resources and
// hands it to the browser as a local file, so a page must stand alone: no script, nothing loaded
// from elsewhere, its encoding named inside the file, and navigation by in-page anchors only.

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtTest>

namespace {

// The ":/" prefix makes these Qt resource paths, so both pages must be compiled into the test
// program; no file on disk is read for them.
const char *const chinesePage = ":/help/Brivet-Desk-Help.html";
const char *const englishPage = ":/help/Brivet-Desk-Help.en.html";

// The guide's sections, in reading order; both languages use the same anchors so that a link
// written for one page works in the other.
const QStringList guideSections = {
    QStringLiteral("quick-start"),    QStringLiteral("workspace"),
    QStringLiteral("connection"),     QStringLiteral("trace"),
    QStringLiteral("single-send"),    QStringLiteral("periodic-sequence"),
    QStringLiteral("bus-statistics"), QStringLiteral("recording-playback"),
    QStringLiteral("dbc"),            QStringLiteral("charts"),
    QStringLiteral("script"),         QStringLiteral("uds"),
    QStringLiteral("settings"),       QStringLiteral("troubleshooting"),
    QStringLiteral("support"),
};

// A file that cannot be opened gives the same empty array as a file without content. Callers
// therefore check for emptiness before they test anything else, or an absent page would pass the
// searches for forbidden content.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString readPage(const QString &path)
{
    // fromUtf8() does not fail on invalid bytes but puts replacement characters in their place.
    // Tests that read through here cannot notice a wrong encoding; declaresUtf8AndIsUtf8 checks
    // the raw bytes for that.
    return QString::fromUtf8(readBytes(path));
}

int lineOf(const QString &text, qsizetype offset)
{
    return int(text.left(offset).count(QLatin1Char('\n'))) + 1;
}

// The pattern needs a first capture group, which holds the value. Values come back in document
// order with repeats kept; the order and duplicate checks below depend on both.
QStringList attributeValues(const QString &html, const QString &pattern)
{
    QStringList values;
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    for (auto it = re.globalMatch(html); it.hasNext();)
        values << it.next().captured(1);
    return values;
}

// The whitespace demanded before the name keeps attributes such as data-id out. Only values in
// double quotes are found.
QStringList allIds(const QString &html)
{
    return attributeValues(html, QStringLiteral("\\sid\\s*=\\s*\"([^\"]*)\""));
}

QStringList sectionIds(const QString &html)
{
    // Excluding ">" keeps the match inside the opening tag, so the id of an element nested in a
    // section is not taken for the section's own.
    return attributeValues(html, QStringLiteral("<section\\b[^>]*\\sid\\s*=\\s*\"([^\"]*)\""));
}

QStringList hrefs(const QString &html)
{
    return attributeValues(html, QStringLiteral("\\shref\\s*=\\s*\"([^\"]*)\""));
}

// The text between the opening tag that carries the id and the end of that element's section.
QString sectionText(const QString &html, const QString &id)
{
    // The closing quote is part of the search text, so "support" does not match a longer id that
    // merely starts with it.
    const qsizetype start = html.indexOf(QStringLiteral("id=\"%1\"").arg(id));
    if (start < 0)
        return QString();
    const qsizetype end = html.indexOf(QStringLiteral("</section>"), start);
    // Without a closing tag the length is -1, which makes mid() return everything up to the end of
    // the page.
    return html.mid(start, end < 0 ? -1 : end - start);
}

// Finds only a string property set to a plain literal. A failed match has an empty capture, so a
// missing property and one set to an empty string look the same to the caller.
QString propertyValue(const QString &qml, const QString &name)
{
    const QRegularExpression re(QStringLiteral("property\\s+string\\s+%1\\s*:\\s*\"([^\"]*)\"")
                                    .arg(QRegularExpression::escape(name)));
    return re.match(qml).captured(1);
}

// Shared by the _data slots: Qt Test runs the matching test once for each row. QFETCH finds the
// columns by name and type, so renaming one here means changing the tests too.
void addPages()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << QString::fromLatin1(chinesePage) << QStringLiteral("zh-CN");
    QTest::newRow("English") << QString::fromLatin1(englishPage) << QStringLiteral("en");
}

} // namespace

// Qt Test runs the private slots as test functions and takes their rows from the slot of the same
// name with _data added. Because the class is declared in a .cpp file, the .moc include at the end
// is needed for its meta-object.
class tst_HelpPages : public QObject
{
    Q_OBJECT

private slots:
    void existsAndIsNotEmpty_data() { addPages(); }
    void existsAndIsNotEmpty()
    {
        QFETCH(QString, path);
        // Opened here rather than through readBytes(), so that a missing page and an empty one
        // fail at different checks.
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY2(file.size() > 0, qPrintable(path));
    }

    void declaresUtf8AndIsUtf8_data() { addPages(); }
    void declaresUtf8AndIsUtf8()
    {
        QFETCH(QString, path);
        const QByteArray bytes = readBytes(path);
        QVERIFY(!bytes.isEmpty());

        // Unlike fromUtf8(), the decoder remembers that it met invalid bytes. The conversion to
        // QString is what runs it, so hasError() has to be asked afterwards.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(bytes);
        QVERIFY2(!decoder.hasError(), "the page is not valid UTF-8");

        // Leading whitespace and letter case are ignored, but a byte order mark is not whitespace
        // to trimmed(), so a page that begins with one fails here.
        QVERIFY2(bytes.trimmed().toLower().startsWith("<!doctype html>"), "no HTML doctype first");
        // Browsers look for the declaration within the first 1024 bytes only.
        const QRegularExpression charset(QStringLiteral("<meta\\s+charset\\s*=\\s*\"?utf-8\"?\\s*/?>"),
                                         QRegularExpression::CaseInsensitiveOption);
        // The cut counts bytes, not characters, and may split a multi-byte character at the end.
        // That does not disturb the search, since the pattern itself is plain ASCII.
        const QRegularExpressionMatch match = charset.match(QString::fromUtf8(bytes.left(1024)));
        QVERIFY2(match.hasMatch(), "no <meta charset=\"utf-8\"> within the first 1024 bytes");
    }

    void isSelfContained_data() { addPages(); }
    void isSelfContained()
    {
        QFETCH(QString, path);
        const QString html = readPage(path);
        QVERIFY(!html.isEmpty());

        struct Forbidden { const char *pattern; const char *what; };
        // The patterns run over the raw page, so a match inside an HTML comment or in the visible
        // text counts as well.
        const Forbidden forbidden[] = {
            {"<script\\b", "a script"},
            {"<link\\b", "a linked resource"},
            {"\\burl\\s*\\(", "a url() reference in a style"},
            {"@import\\b", "an imported style sheet"},
            {"<(iframe|object|embed)\\b", "an embedded document"},
            {"\\ssrc\\s*=\\s*[\"']?(?!data:)", "an external src="},
            {"\\son[a-z]+\\s*=", "an event handler attribute"},
        };
        // Findings are collected over all patterns before the check, so one run reports them all,
        // grouped by pattern rather than sorted by line.
        QStringList found;
        for (const Forbidden &f : forbidden) {
            const QRegularExpression re(QString::fromLatin1(f.pattern),
                                        QRegularExpression::CaseInsensitiveOption);
            for (auto it = re.globalMatch(html); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                // Both strings go into a single arg() call, so a "%" sequence in the captured page
                // text is not taken for a placeholder.
                found << QStringLiteral("line %1: %2 (%3)")
                             .arg(lineOf(html, m.capturedStart()))
                             .arg(QString::fromLatin1(f.what), m.captured(0).trimmed());
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        QVERIFY2(html.contains(QStringLiteral("<style>")), "no inline style sheet");
    }

    void titleLanguageAndBrand_data() { addPages(); }
    void titleLanguageAndBrand()
    {
        QFETCH(QString, path);
        QFETCH(QString, language);
        const QString html = readPage(path);

        const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
        const QRegularExpressionMatch t = title.match(html);
        QVERIFY2(t.hasMatch(), "no title");
        QVERIFY2(t.captured(1).contains(QStringLiteral("Brivet Desk")), qPrintable(t.captured(1)));

        const QRegularExpression lang(QStringLiteral("<html\\s+lang=\"([^\"]+)\""));
        // The pattern expects lang as the first attribute of the html element. Without a match the
        // capture is empty and the comparison fails, so no separate check is needed.
        QCOMPARE(lang.match(html).captured(1), language);

        // Captures the text between the end of the brand element's opening tag and the next "<".
        // The name must stand there directly, not inside a nested element.
        const QRegularExpression brand(QStringLiteral("class=\"brand\"[^>]*>([^<]*)<"));
        const QRegularExpressionMatch b = brand.match(html);
        QVERIFY2(b.hasMatch(), "no brand line");
        QCOMPARE(b.captured(1).trimmed(), QStringLiteral("Brivet Desk"));
    }

    // An element left open or closed twice breaks the layout of everything after it.
    void elementsAreBalanced_data() { addPages(); }
    void elementsAreBalanced()
    {
        QFETCH(QString, path);
        QString html = readPage(path);
        // Tags inside comments must not count as open or closed. The lazy match stops at the first
        // comment end, and the option lets a comment span several lines.
        html.remove(QRegularExpression(QStringLiteral("<!--.*?-->"),
                                       QRegularExpression::DotMatchesEverythingOption));
        // These have no closing tag and so never go on the stack. The doctype is listed because
        // the tag pattern accepts "!" as the first character of a name.
        const QStringList voidElements = {"area", "base", "br", "col", "hr", "img",
                                          "input", "meta", "wbr", "!doctype"};
        const QRegularExpression tag(QStringLiteral("<(/?)([!a-zA-Z][a-zA-Z0-9]*)[^>]*>"));
        // A stack of the elements still open, innermost last, each with the line it was opened on.
        // After div and then p are opened, a closing div fails, because the last entry is p.
        QList<QPair<QString, int>> open;
        for (auto it = tag.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString name = m.captured(2).toLower();
            const int line = lineOf(html, m.capturedStart());
            if (voidElements.contains(name))
                continue;
            if (m.captured(1).isEmpty()) {
                open.append({name, line});
                if (name == QLatin1String("style")) {
                    // The style sheet holds no tags; skip to its end.
                    const qsizetype end = html.indexOf(QStringLiteral("</style>"), m.capturedEnd());
                    QVERIFY2(end >= 0, "unclosed <style>");
                    // Matching resumes at the closing style tag, which is the next match and
                    // removes the entry just added. Offsets still refer to the whole page, so line
                    // numbers stay right.
                    it = tag.globalMatch(html, end);
                }
                continue;
            }
            // Has to come before the next check, because last() must not be called on an empty
            // list.
            QVERIFY2(!open.isEmpty(),
                     qPrintable(QStringLiteral("line %1: </%2> without an opening tag").arg(line).arg(name)));
            QVERIFY2(open.last().first == name,
                     qPrintable(QStringLiteral("line %1: </%2> closes <%3> of line %4")
                                    .arg(line).arg(name, open.last().first).arg(open.last().second)));
            open.removeLast();
        }
        // What is left was never closed; the innermost element is reported. The conditionals keep
        // last() away from an empty list should the message be built although the check holds.
        QVERIFY2(open.isEmpty(),
                 qPrintable(QStringLiteral("<%1> of line %2 is never closed")
                                .arg(open.isEmpty() ? QString() : open.last().first)
                                .arg(open.isEmpty() ? 0 : open.last().second)));
    }

    void linksResolveInPage_data() { addPages(); }
    void linksResolveInPage()
    {
        QFETCH(QString, path);
        const QString html = readPage(path);
        const QStringList ids = allIds(html);
        QVERIFY(!ids.isEmpty());

        QStringList duplicates;
        // With duplicates, a browser jumps to the first element only. Each repeated id is reported
        // once, however often it occurs.
        for (const QString &id : ids) {
            if (ids.count(id) > 1 && !duplicates.contains(id))
                duplicates << id;
        }
        QVERIFY2(duplicates.isEmpty(), qPrintable("duplicate ids: " + duplicates.join(", ")));

        QStringList broken;
        QStringList foreign;
        for (const QString &href : hrefs(html)) {
            // A bare "#" looks up the empty id and counts as broken unless an element really has
            // one.
            if (href.startsWith(QLatin1Char('#'))) {
                if (!ids.contains(href.mid(1)))
                    broken << href;
            } else if (!href.startsWith(QLatin1String("mailto:"))
                       && !href.startsWith(QLatin1String("https://"))) {
                // Plain http links end up here too, as does a scheme written in capitals, because
                // startsWith() is case-sensitive by default.
                foreign << href;
            }
        }
        QVERIFY2(broken.isEmpty(), qPrintable("anchors without a target: " + broken.join(", ")));
        // Only the maker's contact links leave the page; a relative link would point into the
        // cache folder the page was copied to, where nothing else exists.
        QVERIFY2(foreign.isEmpty(), qPrintable("links to other files: " + foreign.join(", ")));
    }

    void sectionsInGuideOrder_data() { addPages(); }
    void sectionsInGuideOrder()
    {
        QFETCH(QString, path);
        const QString html = readPage(path);
        // List equality covers names, number and order, so a section that is missing, added or
        // moved fails alike.
        QCOMPARE(sectionIds(html), guideSections);

        // The table of contents lists every section, in the same order.
        const qsizetype navStart = html.indexOf(QStringLiteral("<nav"));
        const qsizetype navEnd = html.indexOf(QStringLiteral("</nav>"), navStart);
        QVERIFY(navStart >= 0 && navEnd > navStart);
        QStringList tocTargets;
        for (const QString &href : hrefs(html.mid(navStart, navEnd - navStart))) {
            // Links to anchors below section level are allowed in the contents and skipped. A
            // section linked twice is kept twice and fails the comparison.
            if (guideSections.contains(href.mid(1)))
                tocTargets << href.mid(1);
        }
        QCOMPARE(tocTargets, guideSections);
    }

    // Compares all ids in document order, not only those of the sections, so an anchor added to
    // one page must be added to the other at the same place. The emptiness check keeps two
    // unreadable pages from passing as equal.
    void bothLanguagesShareTheirAnchors()
    {
        const QStringList chinese = allIds(readPage(QString::fromLatin1(chinesePage)));
        const QStringList english = allIds(readPage(QString::fromLatin1(englishPage)));
        QVERIFY(!chinese.isEmpty());
        QCOMPARE(english, chinese);
    }

    // The closing section gives the same maker contact as the About box of the main window.
    void supportRepeatsTheAboutBoxContact_data() { addPages(); }
    void supportRepeatsTheAboutBoxContact()
    {
        QFETCH(QString, path);
        // With the variable unset the path becomes "/qml/Main.qml". If that file cannot be read,
        // both values are empty and the test is skipped, not failed.
        const QString qml =
            readPage(qEnvironmentVariable("BRIVET_SOURCE_DIR") + QStringLiteral("/qml/Main.qml"));
        const QString website = propertyValue(qml, QStringLiteral("companyWebsite"));
        const QString email = propertyValue(qml, QStringLiteral("supportEmail"));
        if (website.isEmpty() || email.isEmpty())
            QSKIP("the main window does not declare companyWebsite and supportEmail yet");

        const QString support = sectionText(readPage(path), QStringLiteral("support"));
        QVERIFY(!support.isEmpty());
        QVERIFY2(support.contains(QStringLiteral("Telmaro")), "the maker is not named");
        QVERIFY2(support.contains(website), qPrintable(website));
        // The address must appear as a mail link; showing it as text alone is not enough.
        QVERIFY2(support.contains(QStringLiteral("mailto:") + email), qPrintable(email));
    }
};

QTEST_GUILESS_MAIN(tst_HelpPages)
#include "tst_helppages.moc"
