#pragma once

// Plain records of the transmit pipeline: a queued request, a frame awaiting
// its acknowledgement, and a finished frame.

#include "canframe.h"

#include <QByteArray>
#include <QtGlobal>

#include <limits>
#include <optional>

// One queued transmit request, built by the SDK session.
struct TxTask
{
    quint32 trackId = 0;
    quint32 canId = 0;
    bool extended = false;
    bool remote = false;
    bool brs = false;
    QByteArray data;       // for a remote frame as many zero bytes as its DLC
    qint32 ackTimeoutMs = 0; // 0 = the default rule
    qint32 maxRetries = 0;   // used only with an own timeout
    bool continueOnTimeout = false;
};

// Timings of the default acknowledgement rule.
namespace txrule {
constexpr qint64 kRetryStepMs = 1000;
constexpr qint64 kDeadlineMs = 5000;
constexpr qint32 kDefaultMaxRetries = 4;
constexpr int kMaxInFlight = 10;
constexpr int kMaxBatchFrames = 10;
constexpr int kMaxBatchBytes = 384;
constexpr int kBatchHeaderBytes = 8;
constexpr int kRecordHeaderBytes = 8;
// The error of a frame left without an acknowledgement by its deadline, and of a
// write whose pipe timed out: the Windows pipe timeout code.
constexpr quint32 kTimeoutError = 121;
} // namespace txrule

// One frame that has left the queue and has no result yet.
struct PendingTxInfo
{
    quint32 trackId = 0;
    CanFrame frame;
    qint64 submittedMs = 0;
    qint64 lastSentMs = 0;
    qint32 ackTimeoutMs = 0;
    qint32 maxRetries = 0;
    bool continueOnTimeout = false;
    qint32 retries = 0;
    bool retryRequested = false;
    qint32 lastWriteError = 0;
    bool usbCompleted = false;
    quint16 baseSeq = 0;
    quint8 frameIndex = 0;
    bool ackReceived = false;
    qint32 lastAckStatus = 0;
    quint64 ackTimestamp = 0;
    QByteArray originalBatch;

    qint64 retryAt() const
    {
        return ackTimeoutMs != 0 ? lastSentMs + ackTimeoutMs
                                 : submittedMs + (qint64(retries) + 1) * txrule::kRetryStepMs;
    }
    qint64 ackDeadline() const
    {
        if (ackTimeoutMs == 0)
            return submittedMs + txrule::kDeadlineMs;
        if (retries < maxRetries)
            return std::numeric_limits<qint64>::max();
        return lastSentMs + ackTimeoutMs;
    }
    bool hasIsolatedAckTimeout() const
    {
        return ackTimeoutMs != 0 || (continueOnTimeout && usbCompleted && lastWriteError == 0);
    }
    // Bytes the frame takes in a batch: record header plus data (none for a remote frame).
    int batchBytes() const { return txrule::kRecordHeaderBytes + (frame.isRtr ? 0 : int(frame.data.size())); }
};

// One finished frame, waiting for delivery to the session.
struct TxResult
{
    PendingTxInfo info;
    qint32 status = 0;
    quint32 error = 0;
    std::optional<quint64> ackTime;
};
