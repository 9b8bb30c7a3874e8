#pragma once

// An in-process adapter behind McuUpdater's IAP seam. It applies the argument rules of
// BRIVET_Iap, insists on START first and on DATA packets contiguous from offset 0, checks
// END against its own bit-by-bit CRC-32/MPEG-2, and records every call with its thread.
// A gate holds one chosen call until the test releases it, so races are decided by the
// test and not by the scheduler.

#include "mcuupdater.h"

#include <QByteArray>
#include <QList>
#include <QThread>

#include <condition_variable>
#include <mutex>

// Reference CRC, one bit at a time, kept apart from the updater's table.
inline quint32 referenceCrc32Mpeg2(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint32(quint8(c)) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
    }
    return crc;
}

class FakeIapAdapter
{
public:
    struct Call
    {
        quint32 op = 0;
        quint32 a = 0;
        quint32 b = 0;
        QByteArray data;
        qint32 timeoutMs = 0;
        quint64 handle = 0;
        QThread *thread = nullptr;
    };

    static constexpr qint64 AnyOffset = -1;

    McuUpdater::IapFn fn()
    {
        return [this](quint64 handle, quint32 op, quint32 a, quint32 b, const quint8 *data, quint32 dataLen,
                      quint32 *versionOut, qint32 timeoutMs) {
            return call(handle, op, a, b, data, dataLen, versionOut, timeoutMs);
        };
    }

    // Knobs, set before the run.
    quint32 version = 0x01020003;
    quint64 openHandle = 7;
    int versionResult = 0;
    int startResult = 0;
    int endResult = 0;
    qint64 failDataAt = -1; // this DATA offset returns dataFailResult
    int dataFailResult = -6;

    // Holds the call (op, and for DATA its offset) until release().
    void setGate(quint32 op, qint64 offset = AnyOffset)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateOp = int(op);
        m_gateOffset = offset;
        m_gated = false;
        m_released = false;
    }
    bool waitGated(int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_gated; });
    }
    bool gated() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_gated;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

    QList<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    int count(quint32 op) const
    {
        int n = 0;
        for (const Call &c : calls())
            n += c.op == op ? 1 : 0;
        return n;
    }
    QList<quint32> ops() const
    {
        QList<quint32> out;
        for (const Call &c : calls())
            out << c.op;
        return out;
    }
    int violations() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_violations;
    }
    QByteArray committed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_committed;
    }

private:
    int call(quint64 handle, quint32 op, quint32 a, quint32 b, const quint8 *data, quint32 dataLen,
             quint32 *versionOut, qint32 timeoutMs)
    {
        // The SDK's argument checks come before the handle check.
        if (op > 4 || (op <= 3 && timeoutMs <= 0) || (op == 0 && !versionOut)
            || (op == 2 && (!data || dataLen < 1 || dataLen > 32)))
            return -1;
        Call c;
        c.op = op;
        c.a = a;
        c.b = b;
        if (op == 2)
            c.data = QByteArray(reinterpret_cast<const char *>(data), int(dataLen));
        c.timeoutMs = timeoutMs;
        c.handle = handle;
        c.thread = QThread::currentThread();
        int result = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls << c;
            if (handle == 0 || handle != openHandle)
                return -2;
            result = step(op, a, b, c.data, versionOut);
        }
        gate(op, a);
        return result;
    }

    int step(quint32 op, quint32 a, quint32 b, const QByteArray &data, quint32 *versionOut)
    {
        switch (op) {
        case 0:
            if (versionResult != 0)
                return versionResult;
            *versionOut = version;
            return 0;
        case 1:
            m_started = true;
            m_size = b;
            m_staging.clear();
            return startResult;
        case 2:
            if (!m_started || a != quint32(m_staging.size()) || quint64(a) + quint64(data.size()) > m_size) {
                ++m_violations;
                return -6;
            }
            if (qint64(a) == failDataAt)
                return dataFailResult;
            m_staging += data;
            return 0;
        case 3:
            if (endResult != 0)
                return endResult;
            if (!m_started || a != m_size || quint32(m_staging.size()) != m_size
                || referenceCrc32Mpeg2(m_staging) != b)
                return -6;
            m_committed = m_staging;
            return 0;
        default:
            return 0;
        }
    }

    void gate(quint32 op, quint32 offset)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_gateOp != int(op) || (m_gateOffset != AnyOffset && m_gateOffset != qint64(offset)) || m_gated)
            return;
        m_gated = true;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_released; });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    QList<Call> m_calls;
    int m_gateOp = -1;
    qint64 m_gateOffset = AnyOffset;
    bool m_gated = false;
    bool m_released = false;
    bool m_started = false;
    quint32 m_size = 0;
    QByteArray m_staging;
    QByteArray m_committed;
    int m_violations = 0;
};
