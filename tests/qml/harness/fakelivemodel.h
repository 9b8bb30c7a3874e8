#pragma once

#include "fakebackend.h"

// Stands for the live CanMessageModel (UsbBackend.model) where a test drives the history
// state by hand: the paging figures and flags are writable and announce historyChanged as
// the real model does; the paging calls are only logged, and a test answers them by
// writing the new figures and calling displayBatchUpdated() itself.
class FakeLiveModel : public FakeBackend
{
    Q_OBJECT
    Q_PROPERTY(qulonglong totalFrames MEMBER m_totalFrames NOTIFY historyChanged)
    Q_PROPERTY(qulonglong viewFirstSequence MEMBER m_viewFirstSequence NOTIFY historyChanged)
    Q_PROPERTY(qulonglong viewLastSequence MEMBER m_viewLastSequence NOTIFY historyChanged)
    Q_PROPERTY(bool historyMode MEMBER m_historyMode NOTIFY historyChanged)
    Q_PROPERTY(bool historyBusy MEMBER m_historyBusy NOTIFY historyChanged)
    Q_PROPERTY(QString historyError MEMBER m_historyError NOTIFY historyChanged)

public:
    explicit FakeLiveModel(QObject *parent = nullptr);

    Q_INVOKABLE void showPreviousHistoryPage();
    Q_INVOKABLE void showNextHistoryPage();
    Q_INVOKABLE void showHistoryAt(qulonglong sequence);
    Q_INVOKABLE void showLatest();
    Q_INVOKABLE void freezeView();
    Q_INVOKABLE int rowCount() const { return 0; }

signals:
    void historyChanged();
    void displayBatchUpdated();

private:
    qulonglong m_totalFrames = 0;
    qulonglong m_viewFirstSequence = 0;
    qulonglong m_viewLastSequence = 0;
    bool m_historyMode = false;
    bool m_historyBusy = false;
    QString m_historyError;
};
