#pragma once

// The USB transport of the device SDK: one process-wide object that finds and
// opens the adapter, configures its four bulk pipes, runs the IN 0x81 receive
// thread (run) and the IN 0x82 command thread, writes commands and CAN batches,
// runs command exchanges, and keeps the link's diagnostics. Every system call
// goes through the OS entry table, filled from the chosen backend.

#include "acktimeoutdumpwriter.h"
#include "canframe.h"
#include "exchangewakeup.h"
#include "timewidening.h"
#include "usbos.h"
#include "usbtracering.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

struct alignas(4) _PIPE_ID // aligned so that its atomic is lock-free
{
    UCHAR dataIn = 0;     // 0x81: frames, acknowledgements, replies
    UCHAR dataOut = 0;    // 0x01: CAN batches
    UCHAR legacyIn = 0;   // 0x82, optional
    UCHAR commandOut = 0; // 0x02: commands
};

class usbdevice : public QThread
{
    Q_OBJECT

public:
    using TraceEvent = UsbTraceEvent;

    enum AckDecision { matched = 0, unknown_sequence = 1, duplicate = 2, after_deadline = 3, disconnecting = 4 };

    struct WriteStatistics
    {
        quint64 requestedBytes = 0;
        quint64 successfulBytes = 0;
        quint64 failedBytes = 0;
        quint64 failureCount = 0;
    };

    static usbdevice *instance();

    explicit usbdevice(QObject *parent = nullptr);
    ~usbdevice() override;

    // Device access and command exchange.
    bool InitInterface();
    bool GetDeviceHandle(GUID interfaceGuid, HANDLE *device);
    bool QueryDeviceEndpoints(WINUSB_INTERFACE_HANDLE handle, _PIPE_ID *pipes);
    void start(QThread::Priority priority = QThread::InheritPriority);
    bool beginSynchronousTx();
    void stop();
    void UsrCloseHandle();
    bool WriteToBulkEndpoint(UCHAR pipe, UCHAR *data, unsigned long length);
    bool WriteCommand(UCHAR *data, unsigned long length);
    bool WriteData(UCHAR *data, unsigned long length);
    bool SendCommandSync(UCHAR cmdType, const QByteArray &request, QByteArray &response, int timeoutMs);
    void cancelCommandRead(bool releaseEvent);
    void finishCommandRead();
    void cancelCommands();
    // Nothing calls these two; kept as part of the transport's published interface.
    bool GetWinUSBHandle(HANDLE device, WINUSB_INTERFACE_HANDLE *handle);
    bool GetUSBDeviceSpeed(WINUSB_INTERFACE_HANDLE handle, UCHAR *speed);

    // Receive path.
    int processDataResponse(const UCHAR *data, unsigned long size, QByteArray &buffer, QList<CanFrame> &frames);
    void processCmdResponse(const UCHAR *data, unsigned long size);
    void dispatchResponse(const QByteArray &packet, UCHAR endpoint);
    quint64 expandAckTimeUs(quint32 deviceTime);
    void noteTxAck(quint16 seq, int status, UCHAR endpoint);
    bool noteRxLength(unsigned long size, UCHAR endpoint);
    static bool isUsbDisconnectedError(unsigned long error);
    int readCommandResponses(unsigned long timeoutMs);
    bool pollCommandResponses(unsigned long timeoutMs);

    // Data OUT writes and pipe recovery.
    bool writeTxPacket(UCHAR *data, quint32 length, quint16 seq, quint32 timeoutMs);
    bool recoverDataOutPipe(quint16 seq);
    void cancelDataWrites();
    void allowDataWrites();
    WriteStatistics writeStatistics() const;

    // Diagnostics and log files.
    void recordTrace(char kind, quint16 seq, int value, const QByteArray &data);
    void recordAckDecision(quint16 seq, int status, AckDecision decision);
    void noteRxDiscard(const QByteArray &bytes, UCHAR endpoint, const QString &reason, bool closeResidual = false);
    void appendUsbWriteDiagnostic(const QString &report);
    void saveAckTimeoutDiagnostic(const QString &text);
    void reportReceiveDiagnostics();
    // The warning after a wait for an acknowledgement that ran out. Nothing
    // calls it now (the transmit pipeline keeps its own deadlines); kept as
    // part of the transport's published interface.
    void logTxDiagnostic(quint16 seq, qint64 elapsedMs, quint64 rx81BytesAtWrite);

    // State read by the layers above.
    _PIPE_ID pipeIds() const;
    bool isReceiving() const { return RX81Running.load(); }
    bool isSynchronousTxMode() const { return synchronousTxMode.load(); }
    UCHAR usbDeviceSpeed() const { return deviceSpeed; }
    quint64 rx81Bytes() const { return RX81Bytes.load(); }
    quint64 ack81() const { return ACK81.load(); }
    quint64 ack82() const { return ACK82.load(); }
    quint32 lastAckWordValue() const { return lastAckWord.load(); }
    QString writeLogPath() const { return m_writeLogPath; }

    // Only entry 1 of the table changes after construction (open by path).
    void setDeviceOpenHook(BOOL (*hook)(GUID, HANDLE *));

    // Test hooks: the log folders (primary = the executable's folder; an empty
    // fallback means no local data folder), the object clock in ns, and
    // waiting until queued timeout dumps are written.
    void setLogFoldersForTesting(const QString &primary, const QString &fallback);
    void setClockForTesting(std::function<qint64()> nowNs);
    void waitForPendingDumps();
    // The size at which "usb-rx-discard.log" rolls over to "usb-rx-discard.log.1".
    void setDiscardLogLimitForTesting(qint64 bytes);

    // The discard log's bounds: its size before it rolls over, the text held between writes
    // (past it, records are counted, not written out), and the writes allowed in a burst
    // and per second after it.
    static constexpr qint64 kMaxDiscardLogBytes = 4 * 1024 * 1024;
    static constexpr qsizetype kMaxDiscardPendingBytes = 64 * 1024;
    static constexpr int kDiscardWriteBurst = 32;
    static constexpr int kDiscardWritesPerSecond = 10;

signals:
    void updataUI(const uchar *pdata, uint len, qlonglong cnt);
    void framesReceivedBatch(QList<CanFrame> frames);
    void autoBaudResultReceived(ushort bitrateKbps, uchar status);
    void extendedControlResponse(uchar command, QByteArray payload);
    void terminalResistorStatusReceived(bool enabled);
    void canDiagnosticStatusReceived(uchar busState, uchar lastErrorCode, uchar txErrors, uchar rxErrors, uint baseTimeUs);
    void mcuAckReceived(ushort seq, int resultCode, qulonglong timestampUs = 0);
    void cmdResponseReceived(uchar cmdType, QByteArray responseData);
    void usbDisconnected(uint errorCode);
    void commandsCancelled();

protected:
    void run() override;

private:
    friend struct UsbDeviceTestPeer;

    void cmdReceiveWorker();
    qint64 clockNs() const;
    qint64 clockMs() const { return clockNs() / 1000000; }
    qint64 ageMs(qint64 thenMs) const;
    QString primaryFolder() const;
    QString fallbackFolder() const;
    bool openFailed(const char *stage, WINUSB_INTERFACE_HANDLE winusb, bool winusbInitialised, HANDLE device);
    bool setPolicy(UCHAR pipe, ULONG type, ULONG length, ULONG value);
    void completeOverlappedRead(OVERLAPPED &ov, bool wait);
    void exchangeEvent(bool reply, uchar code, const QByteArray &bytes);

    // The OUT pipes' transfer timeout from the open on, and the longest one of
    // OUT 0x01 in transmit mode; an overlapped command write waits a little longer.
    static constexpr ULONG kOpenOutTimeoutMs = 500;
    static constexpr quint32 kMaxDataOutTimeoutMs = 1000;
    static constexpr DWORD kCommandWriteWaitMs = 750;

    GUID interfaceGuid = GUID_DEVINTERFACE_USB_DEVICE;
    std::atomic<HANDLE> deviceHandle{INVALID_HANDLE_VALUE};
    std::atomic<WINUSB_INTERFACE_HANDLE> winusbHandle{INVALID_HANDLE_VALUE};
    UCHAR deviceSpeed = FullSpeed;
    std::atomic<_PIPE_ID> m_pipes{_PIPE_ID()};
    static_assert(std::atomic<_PIPE_ID>::is_always_lock_free, "pipe ids are read without a lock");
    QMutex connectionMutex;
    std::atomic<qint32> rxChannel{0};
    std::atomic<quint64> hostTimeBaseUs{~quint64(0)};
    TimeWidening frameWidening;
    QMutex ackUnwrapMutex;
    TimeWidening ackWidening;
    USHORT dataInPacketSize = 64;

    std::atomic<quint64> RX81Bytes{0};
    std::atomic<qint32> fragmentBytes{0};
    // Bytes of IN 0x81 held for an incomplete packet beyond which they are dropped.
    // The parser never holds more than one largest packet; tests lower it to reach the drop.
    std::atomic<qint32> fragmentLimit{0x500000};
    std::atomic<quint32> maxRxLength{0};
    std::atomic<quint64> ACK81{0};
    std::atomic<quint64> ACK82{0};
    std::atomic<quint64> sameSeqACKs{0};
    std::atomic<quint32> lastAckWord{0};

    QElapsedTimer objectClock;
    std::function<qint64()> m_testClock;
    std::atomic<qint64> lastRx81Ms{-1};
    std::atomic<qint64> lastAckMs{-1};

    std::atomic<quint32> configuredPipeTimeoutMs{0};
    qint32 lastSuccessfulWriteSeq = -1;
    quint32 lastSuccessfulWriteBytes = 0;
    qint64 lastSuccessfulWriteMs = -1;
    quint32 lastSuccessfulBatchFrames = 0;

    QMutex discardMutex;
    quint64 discardedBytes = 0;
    quint64 residualBytes = 0;
    quint64 discardRecords = 0;
    bool discardLogWritten = false;
    bool closeReportDone = false;
    // Discard log text not yet written, and the current run of records that were only counted.
    QByteArray m_discardPending;
    struct DiscardRun
    {
        QString key;
        UCHAR endpoint = 0;
        QString reason;
        bool closeResidual = false;
        quint64 firstEvent = 0;
        quint64 lastEvent = 0;
        quint64 records = 0;
        quint64 bytes = 0;
    } m_discardRun;
    qint64 m_discardLogBytes = 0;
    qint64 m_discardLogLimit = kMaxDiscardLogBytes;
    double m_discardWriteTokens = kDiscardWriteBurst;
    qint64 m_discardTokensNs = 0;
    // Under the discard lock.
    void closeDiscardRun();
    bool takeDiscardWriteToken();
    void flushDiscardLog();
    QString m_discardLogPath;
    QString m_writeLogPath;
    QString m_primaryOverride;
    QString m_fallbackOverride;
    bool m_foldersOverridden = false;

    QMutex traceMutex;
    UsbTraceRing traceRing;

    std::atomic<bool> endpointNeedsRecovery{false};
    std::atomic<bool> resetPending{false};
    std::atomic<quint64> OUTRecoveryAttempts{0};
    std::atomic<quint64> OUTRecoveryFailures{0};

    QMutex dataOutMutex;
    QMutex commandOutMutex;
    QMutex commandExchangeMutex;

    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> synchronousTxMode{false};

    std::atomic<quint64> USBRequestedBytes{0};
    std::atomic<quint64> USBSuccessfulBytes{0};
    std::atomic<quint64> USBFailedBytes{0};
    std::atomic<quint64> USBFailureCount{0};

    UsbOsTable os;

    QMutex commandReadMutex;
    OVERLAPPED commandReadOverlapped;
    UCHAR commandReadBuffer[64] = {};
    bool commandReadPending = false;
    DWORD commandReadError = 0;
    bool commandReadErrorReported = false;

    std::atomic<bool> RX81Running{false};
    std::atomic<bool> commandThreadRunning{false};
    std::thread commandThread;
    QByteArray cmdRxBuffer;

    // The command exchange in progress, fed by the object's own signals.
    struct ExchangeWait
    {
        UCHAR code = 0;
        QByteArray response;
        bool replied = false;
        bool aborted = false;
        ExchangeWakeup *wakeup = nullptr;
    };
    std::mutex m_exchangeMutex;
    ExchangeWait *m_exchange = nullptr;

    AckTimeoutDumpWriter m_dumpWriter;
};
