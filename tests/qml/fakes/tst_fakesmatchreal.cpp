// The QML tests run the pages against hand-written fakes; a page that binds to a member the
// fake has and the real class lost (or the other way round) would pass its tests and fail in
// the program. This compares each fake's meta-object with the real class's: every property
// (name, type, notify signal), every signal and every public invokable or slot (name,
// argument types, return type) of the real class must be on the fake, and everything the
// fake adds must be on the real class, unless an exemption below says why not.

#include "fakecanstatistics.h"
#include "fakechartbackend.h"
#include "fakedatarecorder.h"
#include "fakedatareplayer.h"
#include "fakedbcbackend.h"
#include "fakeexportdialoglanguage.h"
#include "fakefilemanager.h"
#include "fakefilterproxy.h"
#include "fakelivemodel.h"
#include "fakemcuupdater.h"
#include "fakeupdatemanager.h"
#include "fakeusbbackend.h"
#include "fakeworkbench.h"

#include "brivetmanager.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "canstatistics.h"
#include "datarecorder.h"
#include "datareplayer.h"
#include "dbcmanager.h"
#include "exportdialoglanguage.h"
#include "filemanager.h"
#include "mcuupdater.h"
#include "realtimechartmanager.h"
#include "updatemanager.h"
#include "workbenchmanager.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QSet>
#include <QtTest>

namespace {

// A member not compared, with the reason. `member` is "property x", "signal x" or
// "method x" (invokables and public slots), by name: it covers every overload of x.
struct Exemption
{
    const char *member;
    const char *reason;
};

struct Pair
{
    const QMetaObject *fake;
    const QMetaObject *real;
    // Real members the fake leaves out.
    QList<Exemption> missing;
    // Fake members the real class does not have (test helpers, writable stand-ins).
    QList<Exemption> extra;
};

// The fake types that stand for real ones in property and argument types.
const QList<QPair<QByteArray, QByteArray>> kTypeStandIns = {
    {"FakeCanStatistics*", "CanStatistics*"},
    {"FakeDataRecorder*", "DataRecorder*"},
    {"FakeDataReplayer*", "DataReplayer*"},
    {"FakeFilterProxy*", "CanFilterProxyModel*"},
    {"FakeLiveModel*", "CanMessageModel*"},
};

QByteArray realTypeName(QByteArray type)
{
    for (const auto &standIn : kTypeStandIns)
        type.replace(standIn.first, standIn.second);
    return type;
}

// Where the comparison stops going up: Qt's own classes (all named Q...; none of ours is)
// and the fakes' common base with its call log.
bool isQtClass(const QMetaObject *mo)
{
    const QByteArray name = mo->className();
    return name.startsWith('Q') || name == "FakeBackend";
}

// A member as compared: its key names it for the exemptions, its text is its whole shape.
struct Member
{
    QByteArray key;
    QByteArray text;
};

// The members the class itself declares and its own (non-Qt, non-harness) bases.
QList<Member> ownMembers(const QMetaObject *mo, bool translateFakeTypes)
{
    const auto type = [translateFakeTypes](const QByteArray &t) { return translateFakeTypes ? realTypeName(t) : t; };
    QList<Member> members;
    for (const QMetaObject *level = mo; level && !isQtClass(level); level = level->superClass()) {
        for (int i = level->propertyOffset(); i < level->propertyCount(); ++i) {
            const QMetaProperty p = level->property(i);
            const QByteArray notify = p.hasNotifySignal() ? p.notifySignal().name() : QByteArray("-");
            members.append({QByteArray("property ") + p.name(),
                            QByteArray("property ") + p.name() + ": " + type(p.typeName()) + " notify " + notify});
        }
        for (int i = level->methodOffset(); i < level->methodCount(); ++i) {
            const QMetaMethod m = level->method(i);
            if (m.access() != QMetaMethod::Public)
                continue;
            const char *kind = m.methodType() == QMetaMethod::Signal ? "signal " : "method ";
            QByteArray text = QByteArray(kind) + type(m.methodSignature());
            if (m.methodType() != QMetaMethod::Signal)
                text += QByteArray(" -> ") + type(m.typeName());
            members.append({QByteArray(kind) + m.name(), text});
        }
    }
    return members;
}

// Whether a method of the fake is one the real class inherits from Qt (the models' rowCount).
bool realInherits(const QMetaObject *real, const Member &fakeMember)
{
    for (int i = 0; i < real->methodCount(); ++i) {
        const QMetaMethod m = real->method(i);
        if (QByteArray("method ") + m.methodSignature() + " -> " + m.typeName() == fakeMember.text)
            return true;
    }
    return false;
}

QList<Pair> pairs()
{
    return {
        {&FakeUsbBackend::staticMetaObject, &BrivetManager::staticMetaObject,
         {
             {"property proxyModel", "a QObject property with a notify signal, so a test can swap in FakeFilterProxy"},
             {"property model", "a QObject property with a notify signal, so a test can swap in FakeLiveModel"},
             {"property recorder", "a QObject property with a notify signal, so a test can swap in a recorder"},
             {"property stats", "a QObject property with a notify signal, so a test can swap in a statistics object"},
             {"method pollSdk", "the poll runs on the real object's own timer; no page calls it"},
             {"method updateBurstElapsed", "the burst clock's own timer slot; no page calls it"},
         },
         {
             {"property proxyModel", "see above: swappable"},
             {"property model", "see above: swappable"},
             {"property recorder", "see above: swappable"},
             {"property stats", "see above: swappable"},
             {"signal proxyModelChanged", "announces a swapped child"},
             {"signal modelChanged", "announces a swapped child"},
             {"signal recorderChanged", "announces a swapped child"},
             {"signal statsChanged", "announces a swapped child"},
             {"property fakeProxy", "test helper: the recording proxy to swap in"},
             {"property fakeLiveModel", "test helper: the recording live model to swap in"},
             {"property sessionHandle", "plain accessor of the real class that start-up reads; writable here"},
             {"property openChannel", "plain accessor of the real class that start-up reads; writable here"},
             {"method fakeReceiveFrames", "test helper: feeds received frames"},
         }},
        {&FakeWorkbench::staticMetaObject, &WorkbenchManager::staticMetaObject, {}, {}},
        {&FakeDbcBackend::staticMetaObject, &DbcManager::staticMetaObject, {}, {}},
        {&FakeChartBackend::staticMetaObject, &RealtimeChartManager::staticMetaObject, {},
         {
             {"property fakeSnapshot", "test helper: what snapshot() answers"},
             {"signal fakeSnapshotChanged", "test helper: notify of fakeSnapshot"},
         }},
        {&FakeFileManager::staticMetaObject, &FileManager::staticMetaObject, {},
         {
             {"method setFakeRefusal", "test helper: a refusal a request answers"},
             {"method setFakeBusyOnStart", "test helper: whether an accepted job turns busy on"},
         }},
        {&FakeExportDialogLanguage::staticMetaObject, &ExportDialogLanguage::staticMetaObject, {}, {}},
        {&FakeUpdateManager::staticMetaObject, &UpdateManager::staticMetaObject, {}, {}},
        {&FakeMcuUpdater::staticMetaObject, &McuUpdater::staticMetaObject,
         {
             {"signal workerProgress", "the programming thread's hand-over to the updater; only the updater listens"},
             {"signal workerStatus", "the programming thread's hand-over to the updater; only the updater listens"},
             {"signal workerFinished", "the programming thread's hand-over to the updater; only the updater listens"},
         },
         {}},
        {&FakeCanStatistics::staticMetaObject, &CanStatistics::staticMetaObject,
         {
             {"method onFramesReceivedBatch", "the device manager's feed; the fake's figures are written by the tests"},
             {"method onFramesTransmittedBatch", "the device manager's feed; the fake's figures are written by the tests"},
         },
         {}},
        {&FakeDataRecorder::staticMetaObject, &DataRecorder::staticMetaObject,
         {
             {"method recordFramesBatch", "the device manager's feed; no page records frames itself"},
         },
         {}},
        {&FakeDataReplayer::staticMetaObject, &DataReplayer::staticMetaObject, {},
         {
             {"method addFrames", "test helper: fills the model with made-up frames"},
             {"method addFrameMaps", "test helper: fills the model with given frames"},
         }},
        {&FakeFilterProxy::staticMetaObject, &CanFilterProxyModel::staticMetaObject, {}, {}},
        // The live model's feed (frames, send results, pausing, the grouped view's signals)
        // runs between C++ objects; the fake stands for the paging state a test sets by hand.
        {&FakeLiveModel::staticMetaObject, &CanMessageModel::staticMetaObject,
         {
             {"method setTimeDisplayMode", "set by the start-up from the settings"},
             {"method setPaused", "called by the device manager"},
             {"method appendFrames", "the device manager's feed"},
             {"method clear", "called by the device manager"},
             {"method flushBufferedFrames", "the feed's flush, called from C++"},
             {"method addTxMessageWithSeq", "the device manager's feed"},
             {"method updateTxStatus", "the device manager's feed"},
             {"method updateTxResult", "the device manager's feed"},
             {"method onRefreshTimer", "the model's own refresh timer"},
             {"signal traceFrameChanged", "heard by the grouped view only"},
             {"signal traceReplaced", "heard by the grouped view only"},
             {"signal traceCleared", "heard by the grouped view only"},
             {"signal tracePaused", "heard by the grouped view only"},
         },
         {}},
    };
}

} // namespace

class TestFakesMatchReal : public QObject
{
    Q_OBJECT

private slots:
    void fakeHasTheRealSurface_data()
    {
        QTest::addColumn<int>("index");
        const QList<Pair> all = pairs();
        for (int i = 0; i < all.size(); ++i)
            QTest::addRow("%s for %s", all.at(i).fake->className(), all.at(i).real->className()) << i;
    }

    void fakeHasTheRealSurface()
    {
        QFETCH(int, index);
        const Pair pair = pairs().at(index);
        const QList<Member> real = ownMembers(pair.real, false);
        const QList<Member> fake = ownMembers(pair.fake, true);
        QVERIFY2(!real.isEmpty(), "the real class has no members to compare");

        const auto exempted = [](const QList<Exemption> &list, const QByteArray &key, QSet<QByteArray> &used) {
            for (const Exemption &e : list) {
                if (key == e.member) {
                    used.insert(e.member);
                    return true;
                }
            }
            return false;
        };
        QSet<QByteArray> fakeTexts;
        for (const Member &m : fake)
            fakeTexts.insert(m.text);
        QSet<QByteArray> realTexts;
        for (const Member &m : real)
            realTexts.insert(m.text);

        QStringList problems;
        QSet<QByteArray> usedMissing;
        QSet<QByteArray> usedExtra;
        for (const Member &m : real) {
            if (!fakeTexts.contains(m.text) && !exempted(pair.missing, m.key, usedMissing))
                problems << QStringLiteral("the fake lacks  %1").arg(QString::fromLatin1(m.text));
        }
        for (const Member &m : fake) {
            if (!realTexts.contains(m.text) && !realInherits(pair.real, m) && !exempted(pair.extra, m.key, usedExtra))
                problems << QStringLiteral("the real class lacks  %1").arg(QString::fromLatin1(m.text));
        }
        // An exemption that no longer matches a difference is stale and goes.
        for (const Exemption &e : pair.missing)
            if (!usedMissing.contains(e.member))
                problems << QStringLiteral("stale exemption (missing): %1").arg(QString::fromLatin1(e.member));
        for (const Exemption &e : pair.extra)
            if (!usedExtra.contains(e.member))
                problems << QStringLiteral("stale exemption (extra): %1").arg(QString::fromLatin1(e.member));
        QVERIFY2(problems.isEmpty(), qPrintable(QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestFakesMatchReal)
#include "tst_fakesmatchreal.moc"
