#pragma once

// What every updater test needs: the cache folder in QStandardPaths' test mode, the
// application version the start-up sets, the test authority trusted in this process only,
// and no proxy, so that no request can leave the machine.

#include "localhttpserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QTest>

#include <functional>

inline void setUpUpdateTestEnvironment()
{
    QStandardPaths::setTestModeEnabled(true);
    // A cache folder of this process alone: other runs of the same test from other build
    // folders must not remove or replace its files.
    QCoreApplication::setApplicationName(QCoreApplication::applicationName()
                                         + QStringLiteral("-%1").arg(QCoreApplication::applicationPid()));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.5"));
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    trustTestAuthority();
}

inline QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

inline void clearCacheFolder()
{
    QDir(cacheFolder()).removeRecursively();
}

inline void tearDownUpdateTestEnvironment()
{
    QDir(cacheFolder()).removeRecursively();
}

inline QByteArray hexDigest(const QByteArray &data, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(data, algorithm).toHex();
}

// Serves this thread's events until done() holds or the bound passes.
inline bool serveUntil(const std::function<bool()> &done, int boundMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > boundMs)
            return false;
        QTest::qWait(2);
    }
    return true;
}
