#pragma once

#include "fakebackend.h"

// Stands for CanFilterProxyModel (UsbBackend.proxyModel) where a test wants to see the calls
// the toolbar makes instead of their effect on rows: every filter call is logged, and
// applyIdFilter answers its configured result ("" unless set), the untranslated refusal
// the real proxy gives for rules it cannot read.
class FakeFilterProxy : public FakeBackend
{
    Q_OBJECT

public:
    explicit FakeFilterProxy(QObject *parent = nullptr);

    Q_INVOKABLE void setSearchText(QString text);
    Q_INVOKABLE void setChannelFilter(int index);
    Q_INVOKABLE void setDirFilter(int index);
    Q_INVOKABLE void setTypeFilter(int index);
    Q_INVOKABLE QString applyIdFilter(QString rules, bool exclude);
    Q_INVOKABLE void clearIdFilter();
    Q_INVOKABLE int rowCount() const { return 0; }
};
