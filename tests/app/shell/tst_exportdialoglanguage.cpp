// The native-dialog language switch over a scripted platform: what it saves, what it gives
// back, and when it calls the platform at all.
#include "exportdialoglanguage.h"

#include <QtTest>

#include <memory>

namespace {

std::u16string names(std::initializer_list<const char16_t *> list)
{
    std::u16string s;
    for (const char16_t *name : list) {
        s += name;
        s += u'\0';
    }
    s += u'\0';
    return s;
}

// The process's preferred UI languages as the platform keeps them, with a log of the calls.
struct FakePlatform
{
    std::u16string current;
    bool failSize = false;
    bool failFetch = false;
    int failSets = 0; // how many of the next set calls fail
    bool setNothing = false; // the set call succeeds but sets no language
    QStringList log;

    static QString text(const char16_t *list)
    {
        if (!list)
            return QStringLiteral("null");
        QStringList parts;
        for (const char16_t *p = list; *p; p += std::char_traits<char16_t>::length(p) + 1)
            parts << QString::fromStdU16String(p);
        return parts.join(QLatin1Char(','));
    }

    ExportDialogLanguage::Platform table()
    {
        ExportDialogLanguage::Platform t;
        t.getPreferredLanguages = [this](quint32 flags, quint32 *count, char16_t *buffer, quint32 *size) {
            log << QStringLiteral("get %1 %2").arg(flags).arg(buffer ? QStringLiteral("fetch") : QStringLiteral("size"));
            if (buffer ? failFetch : failSize)
                return false;
            const quint32 needed = quint32(current.size());
            *count = quint32(std::count(current.begin(), current.end(), u'\0')) - 1;
            if (!buffer) {
                *size = needed;
                return true;
            }
            if (*size < needed)
                return false;
            std::copy(current.begin(), current.end(), buffer);
            *size = needed;
            return true;
        };
        t.setPreferredLanguages = [this](quint32 flags, const char16_t *list, quint32 *count) {
            log << QStringLiteral("set %1 %2").arg(flags).arg(text(list));
            if (failSets > 0) {
                --failSets;
                return false;
            }
            if (!list) {
                current = names({});
                *count = 0;
                return true;
            }
            std::u16string s;
            quint32 n = 0;
            for (const char16_t *p = list; *p; p += std::char_traits<char16_t>::length(p) + 1) {
                s += p;
                s += u'\0';
                ++n;
            }
            s += u'\0';
            if (!setNothing)
                current = s;
            *count = setNothing ? 0 : n;
            return true;
        };
        return t;
    }
};

const QString kSize = QStringLiteral("get 8 size");
const QString kFetch = QStringLiteral("get 8 fetch");
const QString kEnglish = QStringLiteral("set 8 en-US");

} // namespace

class tst_ExportDialogLanguage : public QObject
{
    Q_OBJECT

private slots:
    void englishThenBack()
    {
        FakePlatform platform;
        platform.current = names({u"zh-CN", u"en-GB"});
        {
            ExportDialogLanguage language(platform.table());
            language.useEnglish();
            QCOMPARE(FakePlatform::text(platform.current.data()), QStringLiteral("en-US"));
            QVERIFY(language.hasSavedList());
            // A second call keeps the first list and asks the platform nothing.
            language.useEnglish();
            QCOMPARE(platform.log, (QStringList{kSize, kFetch, kEnglish}));

            language.restore();
            QCOMPARE(FakePlatform::text(platform.current.data()), QStringLiteral("zh-CN,en-GB"));
            QVERIFY(!language.hasSavedList());
            language.restore();
            QCOMPARE(platform.log, (QStringList{kSize, kFetch, kEnglish, QStringLiteral("set 8 zh-CN,en-GB")}));
        }
        // Nothing left to give back at destruction.
        QCOMPARE(platform.log.size(), 4);
    }

    void emptyListRestoresAsNull()
    {
        FakePlatform platform;
        platform.current = names({});
        ExportDialogLanguage language(platform.table());
        language.useEnglish();
        QVERIFY(language.hasSavedList());
        language.restore();
        QCOMPARE(platform.log.last(), QStringLiteral("set 8 null"));
        QVERIFY(!language.hasSavedList());
    }

    void failedRestoreIsRetried_data()
    {
        QTest::addColumn<bool>("byDestructor");
        QTest::addRow("by a later restore") << false;
        QTest::addRow("by the destructor") << true;
    }
    void failedRestoreIsRetried()
    {
        QFETCH(bool, byDestructor);
        FakePlatform platform;
        platform.current = names({u"zh-CN"});
        auto language = std::make_unique<ExportDialogLanguage>(platform.table());
        language->useEnglish();
        platform.failSets = 1;
        language->restore();
        QVERIFY(language->hasSavedList());
        QCOMPARE(FakePlatform::text(platform.current.data()), QStringLiteral("en-US"));

        if (byDestructor) {
            language.reset();
        } else {
            language->restore();
            QVERIFY(!language->hasSavedList());
        }
        QCOMPARE(FakePlatform::text(platform.current.data()), QStringLiteral("zh-CN"));
        QCOMPARE(platform.log.count(QStringLiteral("set 8 zh-CN")), 2);
    }

    void nothingSetRestoresAtOnce()
    {
        FakePlatform platform;
        platform.current = names({u"zh-CN"});
        platform.setNothing = true;
        ExportDialogLanguage language(platform.table());
        language.useEnglish();
        QCOMPARE(platform.log, (QStringList{kSize, kFetch, kEnglish, QStringLiteral("set 8 zh-CN")}));
        QVERIFY(!language.hasSavedList());
    }

    void failuresSaveNothing_data()
    {
        QTest::addColumn<bool>("failSize");
        QTest::addColumn<bool>("emptySize");
        QTest::addColumn<bool>("failFetch");
        QTest::addColumn<bool>("failSet");
        QTest::addColumn<QStringList>("calls");
        QTest::addRow("size query fails") << true << false << false << false << QStringList{kSize};
        QTest::addRow("size 0") << false << true << false << false << QStringList{kSize};
        QTest::addRow("fetch fails") << false << false << true << false << QStringList{kSize, kFetch};
        QTest::addRow("set fails") << false << false << false << true << QStringList{kSize, kFetch, kEnglish};
    }
    void failuresSaveNothing()
    {
        QFETCH(bool, failSize);
        QFETCH(bool, emptySize);
        QFETCH(bool, failFetch);
        QFETCH(bool, failSet);
        QFETCH(QStringList, calls);
        FakePlatform platform;
        platform.current = emptySize ? std::u16string() : names({u"zh-CN"});
        platform.failSize = failSize;
        platform.failFetch = failFetch;
        platform.failSets = failSet ? 1 : 0;
        {
            ExportDialogLanguage language(platform.table());
            language.useEnglish();
            QVERIFY(!language.hasSavedList());
            language.restore();
        }
        QCOMPARE(platform.log, calls);
    }

    void withoutPlatformNothingHappens()
    {
#ifndef Q_OS_WIN
        QVERIFY(!ExportDialogLanguage::systemPlatform());
#endif
        ExportDialogLanguage language(std::nullopt);
        language.useEnglish();
        QVERIFY(!language.hasSavedList());
        language.restore();
        QVERIFY(!language.hasSavedList());
        ExportDialogLanguage system;
        system.useEnglish();
#ifndef Q_OS_WIN
        QVERIFY(!system.hasSavedList());
#endif
        system.restore();
    }
};

QTEST_MAIN(tst_ExportDialogLanguage)
#include "tst_exportdialoglanguage.moc"
