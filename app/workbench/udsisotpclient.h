#pragma once

#include "canframe.h"
#include "workbench/workbenchtimer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// One UDS request/response transaction at a time over ISO-TP normal addressing on
// classical CAN: segmentation under the receiver's flow control (block size, STmin, WAIT),
// reassembly of a segmented response, matching against the request and response-pending.
//
// The state machine has no thread, signal or timer of its own: it drives three timers it
// is given, sends through a hook and reports sentences as codes, so the shell translates
// them and decides how a frame leaves.
class UdsIsoTpClient
{
public:
    static constexpr int kFrameBytes = 8;
    static constexpr int kMaxPayload = 4095;
    static constexpr int kTransactionLimitMs = 60000;
    static constexpr int kPendingMinMs = 5000;
    static constexpr int kMaxFlowControlWaits = 3;

    enum class Sentence {
        // progress; the transaction stays open
        Request,          // with the request bytes
        ResponsePending,
        IgnoredNegative,
        IgnoredEcho,
        IgnoredService,
        // final sentences
        PositiveResponse, // with the response bytes
        NegativeResponse, // with the response bytes and the NRC
        SendFailed,
        FlowControlLength,
        FlowControlWaitLimit,
        FlowControlRefused,
        InvalidStMin,
        SingleFrameError,
        FirstFrameError,
        InvalidLength,
        ConsecutiveFrameError,
        Timeout,
        TransactionLimit,
        Cancelled,
        ConnectionChanged,
        TransmitStopped,
    };

    struct Request
    {
        quint32 txId = 0;
        quint32 rxId = 0;
        bool extended = false;
        QByteArray payload;
        int timeoutMs = 1000;
    };

    struct Hooks
    {
        // Queues one padded frame; false when it was not queued.
        std::function<bool(quint32 id, bool extended, const QByteArray &frame)> transmit;
        // The open/closed state changed; called before the sentence of that change.
        std::function<void()> busyChanged;
        std::function<void(Sentence sentence, const QByteArray &bytes, int nrc)> log;
    };

    // The first field of the form that a request cannot use, in the form's order.
    enum class Invalid {
        None,
        RequestId,
        ResponseId,
        SameIds,
        Payload,
        PayloadLength,
        ServiceId,
        Timeout,
    };

    // Reads the form's texts as the request would use them; false for any invalid field.
    static bool validate(const QString &tx, const QString &rx, bool extended, const QString &payload,
                         int timeoutMs, Request &out);
    // The same, naming the field that is wrong (Invalid::None when out was filled).
    static Invalid check(const QString &tx, const QString &rx, bool extended, const QString &payload,
                         int timeoutMs, Request &out);

    UdsIsoTpClient(WorkbenchTimer &responseTimer, WorkbenchTimer &consecutiveFrameTimer,
                   WorkbenchTimer &transactionTimer, Hooks hooks);

    bool busy() const { return m_busy; }

    // Opens the transaction and sends its single or first frame; true when that frame was queued.
    bool start(const Request &request);

    // The ISO-TP receiver: every received batch, in arrival order, for the connection's channel.
    void receiveFrames(const QList<CanFrame> &frames, int channel);

    // Ends an open transaction with a final sentence; nothing while idle.
    void end(Sentence sentence);

    // The response that ended the last transaction (positive or negative); empty otherwise.
    QByteArray lastResponse() const { return m_lastResponse; }

    int stMinMs() const { return m_stMinMs; }
    int blockSize() const { return m_blockSize; }

private:
    bool transmit(QByteArray frame);
    void sendConsecutive();
    void receiveFrame(const QByteArray &data);
    void flowControl(const QByteArray &data);
    void response(const QByteArray &bytes);
    void finish(Sentence sentence, const QByteArray &bytes = {}, int nrc = 0);
    void log(Sentence sentence, const QByteArray &bytes = {}) const;

    WorkbenchTimer &m_responseTimer;
    WorkbenchTimer &m_consecutiveFrameTimer;
    WorkbenchTimer &m_transactionTimer;
    Hooks m_hooks;

    bool m_busy = false;
    quint32 m_txId = 0;
    quint32 m_rxId = 0;
    bool m_extended = false;
    bool m_waitingFlowControl = false;
    QByteArray m_requestData;
    QByteArray m_rxBuffer;
    int m_txOffset = 0;
    int m_rxExpected = 0;
    int m_txSequence = 1;
    int m_rxSequence = 1;
    int m_blockSize = 0;
    int m_blockCounter = 0;
    int m_stMinMs = 1;
    int m_fcWaitCount = 0;
    int m_timeoutMs = 1000;
    QByteArray m_lastResponse;
};
