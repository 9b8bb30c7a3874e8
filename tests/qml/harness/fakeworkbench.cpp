/*
 * Logs the calls of the pages and the start-up wiring through FakeBackend's record(), under each
 * method's own name, without running a script or sending a frame. Only runScript() and request()
 * answer, with the result configured under that name or else false. No call here changes
 * scriptRunning or udsBusy, so a test sets them itself to imitate progress.
 */
#include "fakeworkbench.h"

FakeWorkbench::FakeWorkbench(QObject *parent) : FakeBackend(QStringLiteral("Workbench"), parent)
{
}

void FakeWorkbench::setConnection(bool connected, bool canFd, int channel)
{
    record(QStringLiteral("setConnection"), {connected, canFd, channel});
}

bool FakeWorkbench::runScript(QString source, int repeats)
{
    record(QStringLiteral("runScript"), {source, repeats});
    return fakeResult(QStringLiteral("runScript"), false).toBool();
}

void FakeWorkbench::stopScript()
{
    record(QStringLiteral("stopScript"));
}

// The URL is logged as a QUrl, whether QML passed a string or a url.
void FakeWorkbench::loadScript(const QVariant &url)
{
    record(QStringLiteral("loadScript"), {url.toUrl()});
}

void FakeWorkbench::saveScript(const QVariant &url, const QString &source)
{
    record(QStringLiteral("saveScript"), {url.toUrl(), source});
}

bool FakeWorkbench::request(QString tx, QString rx, bool extended, QString payload, int timeoutMs)
{
    record(QStringLiteral("request"), {tx, rx, extended, payload, timeoutMs});
    return fakeResult(QStringLiteral("request"), false).toBool();
}

void FakeWorkbench::cancelRequest()
{
    record(QStringLiteral("cancelRequest"));
}

void FakeWorkbench::handleTransmitStopped()
{
    record(QStringLiteral("handleTransmitStopped"));
}

void FakeWorkbench::receiveFrames(const QList<CanFrame> &frames)
{
    // Only the batch size is logged: three frames give the single argument 3.
    record(QStringLiteral("receiveFrames"), {int(frames.size())});
}
