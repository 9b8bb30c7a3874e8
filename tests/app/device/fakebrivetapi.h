/*
 * Stands in for the adapter's functions, so the device manager can be tested without hardware.
 * table() returns functions that work on this object's public fields: a test sets results and
 * fills the rings, the manager's calls empty them, and the test then reads what was recorded.
 * Sending gives out track identifiers, which ack() and ackAll() turn into queued results for a
 * later read. The functions keep the address of the object, so it must not move and must outlive
 * every copy of the table. ManualClock supplies the time separately.
 */
#pragma once

// A scripted adapter behind the device manager's function table: result codes, ring
// contents and the records it hands out are set by the test; every call is logged.

#include "brivetapi.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>

struct FakeBrivetApi
{
    // Differs from the 0 that a failed Open leaves in the handle.
    static constexpr uint64_t kHandle = 7;

    // Results.
    int openResult = BRIVET_OK;
    int closeResult = BRIVET_OK;
    int disconnectResult = BRIVET_OK;
    int statsResult = BRIVET_OK;
    int deviceInfoResult = BRIVET_OK;
    // GetBusStatus hands out a zeroed record until a test sets this to BRIVET_OK; filling in bus
    // alone has no effect.
    int busResult = BRIVET_NO_RESULT;
    int lastTxErrorResult = BRIVET_OK;
    int sendResult = BRIVET_OK;     // used when nothing is accepted, or with a partial acceptance
    int acceptLimit = -1;           // frames accepted per call; -1 all
    int abortResult = BRIVET_OK;
    int startBaudResult = BRIVET_OK;
    int startFdResult = BRIVET_OK;
    uint32_t startFdId = 0x21;
    int cancelFdResult = BRIVET_OK;
    int readFdResult = BRIVET_TIMEOUT; // when no report is queued
    int terminationResult = BRIVET_OK;
    int getFilterResult = BRIVET_OK;
    int setFilterResult = BRIVET_OK;
    int txResultsReadResult = BRIVET_OK; // when results are queued

    // Records handed out.
    BRIVET_Statistics stats{};
    BRIVET_BusStatus bus{};
    BRIVET_DeviceInfo info{};
    BRIVET_HardwareFilter filter{};
    uint32_t lastTxError = 0;

    // Rings.
    std::deque<BRIVET_FrameDetail> rx;
    std::deque<BRIVET_TxResult> txResults;
    std::deque<BRIVET_BaudReport> baudReports;
    std::deque<BRIVET_FdBaudReport> fdReports;

    // What the manager did.
    QStringList calls;
    BRIVET_Config lastConfig{};
    bool lastPathNull = false;
    QList<BRIVET_Frame> sent;
    // Identifiers that ackAll() will answer. ack() does not remove any, so an identifier answered
    // singly is answered again by a later ackAll().
    QList<uint32_t> sentIds;
    BRIVET_HardwareFilter writtenFilter{};
    // Differs from channel 0 until a filter call stores its channel, so a test can tell that one
    // was made.
    uint32_t filterChannel = 0xFFFF;
    int32_t filterTimeout = 0;
    uint32_t cancelId = 0;
    int32_t cancelTimeout = 0;
    uint32_t terminationArg = 0xFF;
    uint32_t nextTrackId = 1;
    // Set by Disconnect and cleared by a successful Open. It changes only what the empty receive
    // and result rings answer.
    bool linkDown = false;
    bool open = false;
    // Runs before the ring is read, so frames it pushes are delivered by that same call.
    std::function<void()> onReceive; // runs at each ReceiveDetailed call

    // The default is a link that is up and ready to send; zeroed statistics would report it as not
    // connected.
    FakeBrivetApi()
    {
        stats.connected = 1;
        stats.txReady = 1;
        std::strcpy(info.text, "BRV-FD 2.1");
    }

    // Matches whole entries. The FD scan calls are logged with their arguments, so they are found
    // only by the full text, such as "StartFdBaudScan(500)" for a timeout of 500.
    int count(const QString &name) const { return int(calls.count(name)); }

    // Timestamps count up from 1000 by the frames still waiting, so they start again at 1000 once
    // the ring has been emptied. The data may hold at most 64 bytes: the copy stops there, while
    // dataLen takes the given size.
    void pushFrame(uint32_t id, const QByteArray &data = QByteArray::fromHex("0102"), uint8_t flags = 0)
    {
        BRIVET_FrameDetail d{};
        d.timestampUs = 1000 + rx.size();
        d.canId = id;
        d.flags = flags;
        d.dataLen = uint8_t(data.size());
        std::memcpy(d.data, data.constData(), size_t(std::min<qsizetype>(data.size(), 64)));
        d.rawDlc = 0xFF;
        rx.push_back(d);
    }
    void pushFrames(int n)
    {
        // The identifiers run from 0x100 to 0x10F and repeat, so the 17th frame has 0x100 again.
        for (int i = 0; i < n; ++i)
            pushFrame(uint32_t(0x100 + (i % 16)));
    }
    // Takes any identifier, even one that was never sent.
    void ack(uint32_t trackId, int status, uint64_t t = 0, uint32_t error = 0)
    {
        BRIVET_TxResult r{};
        r.trackId = trackId;
        r.status = status;
        r.timestampUs = t;
        r.error = error;
        txResults.push_back(r);
    }
    // Results for every frame sent but not yet answered.
    void ackAll(int status = 1)
    {
        // Results follow the order of sending, with rising times: identifier 3 is answered at
        // 5003.
        for (uint32_t id : std::as_const(sentIds))
            ack(id, status, 5000 + id);
        sentIds.clear();
    }

    // Moves out the oldest records first, as many as fit. Five records read with a capacity of
    // four come as four, then one, and only the third call returns emptyResult.
    template<typename T>
    static int drain(std::deque<T> &ring, T *out, uint32_t capacity, uint32_t *n, int emptyResult)
    {
        *n = 0;
        if (ring.empty())
            return emptyResult;
        const uint32_t k = std::min<uint32_t>(capacity, uint32_t(ring.size()));
        for (uint32_t i = 0; i < k; ++i) {
            out[i] = ring.front();
            ring.pop_front();
        }
        *n = k;
        return BRIVET_OK;
    }

    // The handle is ignored throughout, so all sessions opened through the table share this one
    // state.
    BrivetApi table()
    {
        BrivetApi a;
        a.Open = [this](const char *path, const BRIVET_Config *c, uint64_t *h) {
            calls << "Open";
            *h = 0;
            lastPathNull = path == nullptr;
            // Stored before the result is looked at, so a test can check the configuration of a
            // failed Open too.
            lastConfig = *c;
            if (openResult != BRIVET_OK)
                return openResult;
            *h = kHandle;
            open = true;
            linkDown = false;
            return BRIVET_OK;
        };
        a.Close = [this](uint64_t) {
            calls << "Close";
            open = false;
            return closeResult;
        };
        a.Disconnect = [this](uint64_t) {
            calls << "Disconnect";
            // The link goes down even when disconnectResult reports an error.
            linkDown = true;
            return disconnectResult;
        };
        a.GetStatistics = [this](uint64_t, BRIVET_Statistics *s) {
            calls << "GetStatistics";
            *s = BRIVET_Statistics{};
            // A failing call leaves the record zeroed, so values from an earlier read cannot pass
            // for new ones.
            if (statsResult != BRIVET_OK)
                return statsResult;
            *s = stats;
            return BRIVET_OK;
        };
        a.GetDeviceInfo = [this](uint64_t, BRIVET_DeviceInfo *i) {
            calls << "GetDeviceInfo";
            *i = BRIVET_DeviceInfo{};
            if (deviceInfoResult != BRIVET_OK)
                return deviceInfoResult;
            *i = info;
            return BRIVET_OK;
        };
        a.GetBusStatus = [this](uint64_t, BRIVET_BusStatus *b) {
            calls << "GetBusStatus";
            *b = BRIVET_BusStatus{};
            if (busResult != BRIVET_OK)
                return busResult;
            *b = bus;
            return BRIVET_OK;
        };
        a.GetLastTxError = [this](uint64_t, uint32_t *e) {
            calls << "GetLastTxError";
            *e = lastTxError;
            return lastTxErrorResult;
        };
        a.ReceiveDetailed = [this](uint64_t, BRIVET_FrameDetail *r, uint32_t cap, uint32_t *n, uint32_t timeout) {
            calls << "ReceiveDetailed";
            // Leaves an extra entry in the log, by which a test can prove that the manager never
            // waits while receiving.
            if (timeout != 0)
                calls << "ReceiveDetailed-with-timeout";
            if (onReceive)
                onReceive();
            // Frames still queued are delivered after the link has gone down; the error shows only
            // once the ring is empty.
            return drain(rx, r, cap, n, linkDown ? BRIVET_E_NOT_CONNECTED : BRIVET_TIMEOUT);
        };
        a.SendBatchContinuingOnTimeout = [this](uint64_t, const BRIVET_Frame *f, uint32_t n, uint32_t *ids,
                                                uint32_t *accepted) {
            calls << "Send";
            *accepted = 0;
            // With acceptLimit 2 and five frames, two are stored and given identifiers, and the
            // call returns BRIVET_PARTIAL.
            const uint32_t k = acceptLimit < 0 ? n : std::min<uint32_t>(n, uint32_t(acceptLimit));
            // Any other error accepts nothing and leaves the identifiers unwritten.
            if (sendResult != BRIVET_OK && sendResult != BRIVET_PARTIAL)
                return sendResult;
            for (uint32_t i = 0; i < k; ++i) {
                sent.append(f[i]);
                // Numbering starts at 1 and goes on across a new Open, so no identifier comes up
                // twice.
                ids[i] = nextTrackId++;
                sentIds.append(ids[i]);
            }
            *accepted = k;
            return k == n ? BRIVET_OK : BRIVET_PARTIAL;
        };
        a.ReadTxResults = [this](uint64_t, BRIVET_TxResult *r, uint32_t cap, uint32_t *n, uint32_t) {
            calls << "ReadTxResults";
            // The error needs a waiting result to show itself, and that result stays queued for
            // the next read.
            if (!txResults.empty() && txResultsReadResult != BRIVET_OK) {
                *n = 0;
                return txResultsReadResult;
            }
            return drain(txResults, r, cap, n, linkDown ? BRIVET_E_NOT_CONNECTED : BRIVET_TIMEOUT);
        };
        a.AbortTx = [this](uint64_t) {
            calls << "AbortTx";
            return abortResult;
        };
        a.StartBaudScan = [this](uint64_t) {
            calls << "StartBaudScan";
            return startBaudResult;
        };
        a.ReadBaudScan = [this](uint64_t, BRIVET_BaudReport *r, uint32_t cap, uint32_t *n, uint32_t) {
            calls << "ReadBaudScan";
            return drain(baudReports, r, cap, n, BRIVET_TIMEOUT);
        };
        a.StartFdBaudScan = [this](uint64_t, uint32_t, uint32_t *id, int32_t timeout) {
            calls << QStringLiteral("StartFdBaudScan(%1)").arg(timeout);
            *id = 0;
            // A timed-out start gives out the identifier as well, so the manager has one to cancel
            // the scan with.
            if (startFdResult == BRIVET_OK || startFdResult == BRIVET_TIMEOUT)
                *id = startFdId;
            return startFdResult;
        };
        a.CancelFdBaudScan = [this](uint64_t, uint32_t id, int32_t timeout) {
            calls << QStringLiteral("CancelFdBaudScan(%1,%2)").arg(id).arg(timeout);
            cancelId = id;
            cancelTimeout = timeout;
            return cancelFdResult;
        };
        a.ReadFdBaudScan = [this](uint64_t, uint32_t, BRIVET_FdBaudReport *r, uint32_t) {
            calls << "ReadFdBaudScan";
            *r = BRIVET_FdBaudReport{};
            if (fdReports.empty())
                return readFdResult;
            *r = fdReports.front();
            fdReports.pop_front();
            return BRIVET_OK;
        };
        a.SetTermination = [this](uint64_t, uint32_t enable) {
            calls << "SetTermination";
            terminationArg = enable;
            return terminationResult;
        };
        a.GetHardwareFilter = [this](uint64_t, uint32_t ch, BRIVET_HardwareFilter *f, int32_t timeout) {
            calls << "GetHardwareFilter";
            filterChannel = ch;
            filterTimeout = timeout;
            *f = BRIVET_HardwareFilter{};
            if (getFilterResult != BRIVET_OK)
                return getFilterResult;
            *f = filter;
            return BRIVET_OK;
        };
        a.SetHardwareFilter = [this](uint64_t, uint32_t ch, const BRIVET_HardwareFilter *f, int32_t timeout) {
            calls << "SetHardwareFilter";
            filterChannel = ch;
            filterTimeout = timeout;
            // Kept apart from filter, so a later GetHardwareFilter still returns what the test put
            // there and not what was written.
            writtenFilter = *f;
            return setFilterResult;
        };
        return a;
    }
};

// A hand-advanced millisecond clock.
struct ManualClock
{
    // Shared with the functions that source() returns, which therefore follow every change and
    // stay valid after the clock itself is gone.
    std::shared_ptr<qint64> now = std::make_shared<qint64>(0);
    std::function<qint64()> source() const
    {
        auto n = now;
        return [n] { return *n; };
    }
    void set(qint64 t) { *now = t; }
    void advance(qint64 d) { *now += d; }
};
