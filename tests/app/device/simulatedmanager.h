#pragma once

// The device manager on the SDK's own functions over a fresh simulated adapter for each
// test, with the status lines it showed and a model tester on the trace and its proxy.
// The trace history goes to a temporary folder.

#include "../../sdk/usb/usbtestsupport.h"

#include "brivetmanager.h"
#include "canfilterproxymodel.h"
#include "canmessagemodel.h"
#include "cantracehistory.h"

#include <QAbstractItemModelTester>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct SimulatedManager
{
    QTemporaryDir cache;
    std::unique_ptr<SimulatedRig> rig;
    std::unique_ptr<BrivetManager> m;
    QStringList messages;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;

    void redirectTraceCache() { CanTraceHistory::setDefaultFoldersForTesting(cache.path(), QString()); }
    void start()
    {
        rig = std::make_unique<SimulatedRig>();
        m = std::make_unique<BrivetManager>();
        modelTester = std::make_unique<QAbstractItemModelTester>(
            m->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxyTester = std::make_unique<QAbstractItemModelTester>(
            m->proxyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        messages.clear();
        QObject::connect(m.get(), &BrivetManager::statusMessageUpdated, m.get(),
                         [this](const QString &s) { messages << s; });
    }
    void stop()
    {
        proxyTester.reset();
        modelTester.reset();
        m.reset();
        rig.reset();
    }
};
