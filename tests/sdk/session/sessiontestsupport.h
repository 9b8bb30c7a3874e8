#pragma once

// Shared by the session tests: a simulated adapter per test, a default open
// configuration and waiting helpers that poll results (they bound how long a
// test may wait for progress; they never assert how long anything took).

#include "../usb/usbtestsupport.h"

#include "brivet_api.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstring>
#include <functional>

inline BRIVET_Config classicConfig(quint32 rxQueue = 0, quint32 txQueue = 0)
{
    BRIVET_Config c;
    std::memset(&c, 0, sizeof c);
    c.structSize = sizeof c;
    c.mode = BRIVET_MODE_CLASSIC;
    c.nominalTiming = {500000, 6, 11, 4, 1};
    c.rxQueueFrames = rxQueue;
    c.txResultQueue = txQueue;
    return c;
}

inline BRIVET_Config fdConfig()
{
    BRIVET_Config c = classicConfig();
    c.mode = BRIVET_MODE_FD;
    c.dataTiming = {2000000, 2, 11, 3, 2};
    return c;
}

inline BRIVET_Frame classicFrame(quint32 id, int len = 8, quint8 flags = 0)
{
    BRIVET_Frame f;
    std::memset(&f, 0, sizeof f);
    f.canId = id;
    f.flags = flags;
    f.dataLen = quint8(len);
    for (int i = 0; i < len && i < 64; ++i)
        f.data[i] = quint8(id + i);
    return f;
}

// Opens the first adapter; 0 when the open fails.
inline uint64_t openSession(const BRIVET_Config &config = classicConfig())
{
    uint64_t h = 0;
    return BRIVET_Open(nullptr, &config, &h) == 0 ? h : 0;
}

// Runs `step` until it returns true; false after a generous bound of real time.
inline bool eventually(const std::function<bool()> &step, int boundMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!step()) {
        if (t.elapsed() > boundMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Batch writes on the data OUT pipe so far. The simulator records a write as it
// takes it, so a write counted here has reached the pipe.
inline int dataWrites()
{
    int n = 0;
    for (const QString &c : SimulatedUsbBackend::instance().calls())
        n += c.startsWith(QStringLiteral("Write pipe=1 ")) ? 1 : 0;
    return n;
}

// Reads transmit results until `want` have arrived (or the bound passes).
inline QList<BRIVET_TxResult> readResults(quint64 handle, int want, int boundMs = 20000)
{
    QList<BRIVET_TxResult> out;
    BRIVET_TxResult buf[512];
    eventually([&] {
        quint32 n = 0;
        if (BRIVET_ReadTxResults(handle, buf, 512, &n, 0) == BRIVET_OK)
            for (quint32 i = 0; i < n; ++i)
                out.append(buf[i]);
        return out.size() >= want;
    }, boundMs);
    return out;
}

inline QList<BRIVET_FrameDetail> readFrames(quint64 handle, int want, int boundMs = 20000)
{
    QList<BRIVET_FrameDetail> out;
    static BRIVET_FrameDetail buf[512];
    eventually([&] {
        quint32 n = 0;
        if (BRIVET_ReceiveDetailed(handle, buf, 512, &n, 0) == BRIVET_OK)
            for (quint32 i = 0; i < n; ++i)
                out.append(buf[i]);
        return out.size() >= want;
    }, boundMs);
    return out;
}

// Classic 8-byte frames with consecutive identifiers from `firstId`.
template <size_t N>
inline void fillConsecutive(BRIVET_Frame (&frames)[N], quint32 firstId)
{
    for (size_t i = 0; i < N; ++i)
        frames[i] = classicFrame(firstId + quint32(i));
}

// What the adapter has received so far, read only through const access: the
// simulator goes on appending to the list whose copy it hands out, and a
// detaching (non-const) access to that copy races with it.
inline QByteArray lastCommand(const SimulatedFirmware &fw)
{
    const QList<QByteArray> all = fw.receivedCommands();
    return all.isEmpty() ? QByteArray() : QByteArray(all.last().constData(), all.last().size());
}

inline simwire::TxBatch lastBatch(const SimulatedFirmware &fw)
{
    const QList<SimulatedFirmware::ReceivedBatch> all = fw.receivedBatches();
    return all.isEmpty() ? simwire::TxBatch() : all.last().batch;
}

// Frames in every batch the adapter has received.
inline int writtenFrames(const SimulatedFirmware &fw)
{
    const QList<SimulatedFirmware::ReceivedBatch> all = fw.receivedBatches();
    int n = 0;
    for (const auto &b : all)
        n += b.batch.count;
    return n;
}

inline simwire::RxRecord rxRecord(quint32 id, quint8 code = 8, quint8 flags = 0)
{
    simwire::RxRecord r;
    r.id = id;
    r.code = code;
    r.flags = flags;
    return r;
}

// Selects the simulated backend before the transport object exists.
#define BRIVET_SESSION_TEST_MAIN(TestClass) BRIVET_USB_TEST_MAIN(TestClass)
