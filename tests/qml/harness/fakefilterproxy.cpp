/*
 * Records the filter calls a toolbar makes and filters nothing; rowCount stays 0 whatever is set.
 * Arguments are logged as passed, with indexes neither checked nor translated.
 */
#include "fakefilterproxy.h"

FakeFilterProxy::FakeFilterProxy(QObject *parent) : FakeBackend(QStringLiteral("UsbBackend.proxyModel"), parent)
{
}

void FakeFilterProxy::setSearchText(QString text)
{
    record(QStringLiteral("setSearchText"), {text});
}

void FakeFilterProxy::setChannelFilter(int index)
{
    record(QStringLiteral("setChannelFilter"), {index});
}

void FakeFilterProxy::setDirFilter(int index)
{
    record(QStringLiteral("setDirFilter"), {index});
}

void FakeFilterProxy::setTypeFilter(int index)
{
    record(QStringLiteral("setTypeFilter"), {index});
}

QString FakeFilterProxy::applyIdFilter(QString rules, bool exclude)
{
    // Logged before the answer is looked up, so rules that a test has set to be refused still show
    // in the log.
    record(QStringLiteral("applyIdFilter"), {rules, exclude});
    return fakeResult(QStringLiteral("applyIdFilter"), QString()).toString();
}

void FakeFilterProxy::clearIdFilter()
{
    record(QStringLiteral("clearIdFilter"));
}
