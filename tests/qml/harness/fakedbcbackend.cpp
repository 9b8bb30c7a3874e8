#include "fakedbcbackend.h"

FakeDbcBackend::FakeDbcBackend(QObject *parent) : FakeBackend(QStringLiteral("DbcBackend"), parent)
{
}

void FakeDbcBackend::setCanBackend(QObject *manager)
{
    record(QStringLiteral("setCanBackend"), {manager != nullptr});
}

void FakeDbcBackend::stopSending()
{
    record(QStringLiteral("stopSending"));
}

bool FakeDbcBackend::startSending(const QVariantList &rows, int frameInterval, int cycleInterval, int cycles)
{
    record(QStringLiteral("startSending"), {rows, frameInterval, cycleInterval, cycles});
    return fakeResult(QStringLiteral("startSending"), false).toBool();
}

// The URL is logged as a QUrl, whether QML passed a string or a url.
bool FakeDbcBackend::saveReceived(const QVariant &url, const QVariantList &rows)
{
    record(QStringLiteral("saveReceived"), {url.toUrl(), int(rows.size())});
    return fakeResult(QStringLiteral("saveReceived"), false).toBool();
}

bool FakeDbcBackend::loadDbc(const QString &path)
{
    record(QStringLiteral("loadDbc"), {path});
    return fakeResult(QStringLiteral("loadDbc"), false).toBool();
}

void FakeDbcBackend::clearDbc()
{
    record(QStringLiteral("clearDbc"));
}

// Reads, not actions: they stay out of the log, so hosts of the page see no calls of their own.
QVariantList FakeDbcBackend::messages()
{
    return fakeResult(QStringLiteral("messages"), QVariantList()).toList();
}

QVariantList FakeDbcBackend::signalMap(uint)
{
    return fakeResult(QStringLiteral("signalMap"), QVariantList()).toList();
}

QString FakeDbcBackend::messageName(uint)
{
    return fakeResult(QStringLiteral("messageName"), QString()).toString();
}

void FakeDbcBackend::processCanFrame(uint canId, const QByteArray &data, qulonglong timestamp)
{
    record(QStringLiteral("processCanFrame"), {canId, data, timestamp});
}

void FakeDbcBackend::receiveFrames(const QList<CanFrame> &frames)
{
    record(QStringLiteral("receiveFrames"), {int(frames.size())});
}
