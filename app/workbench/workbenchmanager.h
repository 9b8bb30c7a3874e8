#pragma once

#include "canframe.h"
#include "workbench/scriptinstruction.h"
#include "workbench/udsisotpclient.h"
#include "workbench/workbenchclock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The back end of the script page and the UDS page ("Workbench"): SEND/WAIT scripts and one
// UDS transaction at a time on the connected channel, never both at once. Every outcome is
// one translated sentence on scriptLog or udsLog.
//
// Kept outside any namespace: tr() takes its context from the class name.
class WorkbenchManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool scriptRunning READ isScriptRunning NOTIFY stateChanged)
    Q_PROPERTY(bool udsBusy READ isUdsBusy NOTIFY stateChanged)

public:
    using Instruction = ScriptInstruction;

    static constexpr int kMaxScriptChars = 1048576;
    static constexpr qint64 kMaxScriptFileBytes = 1048576;
    static constexpr int kMaxRepeats = 10000;
    static constexpr int kSendPauseMs = 10;
    // A script step later than this behind its due time was held up by a stall, not by jitter:
    // the schedule starts again from that step instead of running the missed waits back to back.
    static constexpr qint64 kMaxScriptLagMs = 100;

    explicit WorkbenchManager(QObject *parent = nullptr);
    // For tests: the timers come from `clock`, which must outlive the manager.
    explicit WorkbenchManager(WorkbenchClock &clock, QObject *parent = nullptr);
    ~WorkbenchManager() override;

    bool isScriptRunning() const { return scriptRunning; }
    bool isUdsBusy() const { return uds.busy(); }

    // Installed by the start-up code before publication: queues one frame (identifier,
    // 29-bit flag, data) and returns whether it was queued.
    std::function<bool(quint32, bool, QByteArray)> frameSender;

    // Start-up wiring; plain members so that QML cannot call them.
    void setConnection(bool connected, bool canFd, int channel);
    void handleTransmitStopped();
    void receiveFrames(const QList<CanFrame> &frames);

    // The response that ended the last UDS transaction, positive or negative; empty otherwise.
    QByteArray lastUdsResponse() const { return uds.lastResponse(); }

signals:
    void stateChanged();
    void scriptLog(QString message);
    void scriptLoaded(QString source);
    void udsLog(QString message);

public:
    Q_INVOKABLE bool runScript(QString source, int repeats);
    Q_INVOKABLE void stopScript();
    // url: a "file:" URL or a local path (DialogPath).
    Q_INVOKABLE void loadScript(const QVariant &url);
    Q_INVOKABLE void saveScript(const QVariant &url, const QString &source);
    Q_INVOKABLE bool request(QString tx, QString rx, bool extended, QString payload, int timeoutMs);
    Q_INVOKABLE void cancelRequest();

private:
    void scriptStep();
    void scheduleScriptStep(qint64 dueMs);
    bool sendFrame(quint32 id, bool extended, const QByteArray &data);
    QString udsSentence(UdsIsoTpClient::Sentence sentence, const QByteArray &bytes, int nrc) const;
    QString invalidFieldSentence(UdsIsoTpClient::Invalid field, bool extended) const;

    std::unique_ptr<WorkbenchClock> ownClock; // the production clock, when none was given
    WorkbenchClock &clock;

    bool connected = false;
    bool canFd = false;
    bool scriptRunning = false;
    int channel = 0;

    std::unique_ptr<WorkbenchTimer> scriptTimer;
    std::unique_ptr<WorkbenchTimer> responseTimer;
    std::unique_ptr<WorkbenchTimer> consecutiveFrameTimer;
    std::unique_ptr<WorkbenchTimer> transactionTimer;

    QList<Instruction> instructions;
    int scriptIndex = 0;
    int repeats = 0;
    int repeatIndex = 0;
    // The steps run on due times (the previous step's due time plus its pause or wait), so a
    // step that runs late does not delay the ones after it.
    qint64 scriptDueMs = 0;
    std::optional<qint64> lastQueuedMs; // when the running script last queued a frame

    UdsIsoTpClient uds; // the UDS client state; its timers are the three above
};
