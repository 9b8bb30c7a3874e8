/*
 * Puts a BrivetManager on a FakeBrivetApi and a ManualClock and records the signals it emits. A
 * rig starts without a connection: a test connects it, scripts the fake, calls poll() for each
 * tick, and then compares log, messages and the fake's records. The signal handlers and the fake's
 * functions hold the rig's address, so a rig has to stay where it was built.
 */
#pragma once

// The device manager on a scripted adapter and a hand-advanced clock, with one ordered
// log of what it emitted, and a model tester on the trace and its proxy.

#include "brivetmanager.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "canstatistics.h"
#include "cantracehistory.h"
#include "fakebrivetapi.h"

#include <QAbstractItemModelTester>
#include <QStringList>

#include <memory>

struct ManagerRig
{
    FakeBrivetApi fake;
    ManualClock clock;
    std::unique_ptr<BrivetManager> m;
    QStringList log;      // signal names and messages, in order
    QStringList messages; // status-line texts only
    std::unique_ptr<QAbstractItemModelTester> modelTester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;

    ManagerRig()
    {
        m = std::make_unique<BrivetManager>(fake.table());
        // Set before any connection is made, so every session in a test runs on the hand-advanced
        // time.
        m->setClockSourceForTesting(clock.source());
        // The tester checks the model on each change it signals and fails the running test on an
        // inconsistency.
        modelTester = std::make_unique<QAbstractItemModelTester>(
            m->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxyTester = std::make_unique<QAbstractItemModelTester>(
            m->proxyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        BrivetManager *p = m.get();
        // Status texts go into both lists: messages for their wording alone, log for their place
        // among the other signals.
        QObject::connect(p, &BrivetManager::statusMessageUpdated, p, [this](const QString &s) {
            messages << s;
            log << "msg:" + s;
        });
        // The flag is logged as a digit, so a new connection reads connectionStateChanged(1).
        QObject::connect(p, &BrivetManager::connectionStateChanged, p,
                         [this](bool c) { log << QStringLiteral("connectionStateChanged(%1)").arg(c); });
        QObject::connect(p, &BrivetManager::deviceVersionChanged, p, [this] { log << "deviceVersionChanged"; });
        QObject::connect(p, &BrivetManager::canfdStatusChanged, p, [this] { log << "canfdStatusChanged"; });
        QObject::connect(p, &BrivetManager::usbStatisticsChanged, p, [this] { log << "usbStatisticsChanged"; });
        QObject::connect(p, &BrivetManager::terminalResistorChanged, p,
                         [this](bool e) { log << QStringLiteral("terminalResistorChanged(%1)").arg(e); });
        QObject::connect(p, &BrivetManager::canDiagnosticStatusChanged, p, [this] { log << "canDiagnosticStatusChanged"; });
        QObject::connect(p, &BrivetManager::baudScanningChanged, p, [this] { log << "baudScanningChanged"; });
        QObject::connect(p, &BrivetManager::framesReceivedForSession, p,
                         [this](const QList<CanFrame> &f) { log << QStringLiteral("received(%1)").arg(f.size()); });
        QObject::connect(p, &BrivetManager::transmitStopped, p, [this] { log << "transmitStopped"; });
        QObject::connect(p, &BrivetManager::burstFinished, p, [this] { log << "burstFinished"; });
        QObject::connect(p, &BrivetManager::sequenceSendingStateChanged, p,
                         [this](bool r) { log << QStringLiteral("sequenceState(%1)").arg(r); });
        QObject::connect(p, &BrivetManager::sequenceFinished, p, [this] { log << "sequenceFinished"; });
        QObject::connect(p, &BrivetManager::sequenceProgressUpdated, p,
                         [this](int i, int n) { log << QStringLiteral("progress(%1,%2)").arg(i).arg(n); });
        QObject::connect(p, &BrivetManager::baudScanResultReady, p,
                         [this](const QString &b, const QString &s) { log << QStringLiteral("result(%1|%2)").arg(b, s); });
        // Only the error text is kept, so a result without one reads fdBaudFinished().
        QObject::connect(p, &BrivetManager::fdBaudFinished, p, [this](const QVariantMap &r) {
            log << QStringLiteral("fdBaudFinished(%1)").arg(r.value("error").toString());
        });
    }

    // The manager closes the session as it goes, into the logs above.
    ~ManagerRig()
    {
        // The testers go before the models they watch. The manager is then ended explicitly,
        // because the lists are declared after it and would otherwise be gone when its last
        // signals arrive.
        proxyTester.reset();
        modelTester.reset();
        m.reset();
    }

    // 1M with BS1 15 and BS2 4, or 500k.
    void connectClassic(int rate = 1000000)
    {
        m->toggleConnection(false, 0, rate, 3, 15, 4, 1);
    }
    void connectFd()
    {
        // The arguments up to the first 1 repeat the timing of connectClassic(); the last five
        // describe the data phase at 2M.
        m->toggleConnection(true, 0, 1000000, 3, 15, 4, 1, 2000000, 5, 4, 1, 1);
    }
    void poll() { m->pollSdk(); }
    // Calls a slot by name, which also reaches slots that are not public. A misspelt name does not
    // fail the test, as the result is not looked at.
    void invoke(const char *slot) { QMetaObject::invokeMethod(m.get(), slot); }
    // Polls with the status block due again.
    void pollWithStatus()
    {
        // The clock has to move first: a poll at an unchanged time would not find the status block
        // due.
        clock.advance(25);
        poll();
    }
    void refreshModel() { m->model()->onRefreshTimer(); }
    void clearLogs()
    {
        log.clear();
        messages.clear();
        // Clears only the list of calls. Frames in fake.sent, open identifiers and queued records
        // stay, so later counts include them.
        fake.calls.clear();
    }
};

// The setting is static and so applies to every manager built afterwards; the folder has to exist
// for as long as they do.
inline void redirectTraceCache(const QString &folder)
{
    CanTraceHistory::setDefaultFoldersForTesting(folder, QString());
}
