#pragma once

// The device manager on the SDK's own functions over a fresh simulated adapter for each
// test, with the status lines it showed. The trace history goes to a temporary folder.

#include "../../sdk/usb/usbtestsupport.h"

#include "brivetmanager.h"
#include "cantracehistory.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct SimulatedManager
{
    QTemporaryDir cache;
    std::unique_ptr<SimulatedRig> rig;
    std::unique_ptr<BrivetManager> m;
    QStringList messages;

    void redirectTraceCache() { CanTraceHistory::setDefaultFoldersForTesting(cache.path(), QString()); }
    void start()
    {
        rig = std::make_unique<SimulatedRig>();
        m = std::make_unique<BrivetManager>();
        messages.clear();
        QObject::connect(m.get(), &BrivetManager::statusMessageUpdated, m.get(),
                         [this](const QString &s) { messages << s; });
    }
    void stop()
    {
        m.reset();
        rig.reset();
    }
};
