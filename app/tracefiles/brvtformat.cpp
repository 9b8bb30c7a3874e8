#include "brvtformat.h"

#include "brvtlayout.h"

#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <deque>

namespace {

bool writeAll(QIODevice &device, const void *data, qint64 size)
{
    return device.write(static_cast<const char *>(data), size) == size;
}

qint64 readFull(QIODevice &device, void *buffer, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 got = device.read(static_cast<char *>(buffer) + total, size - total);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

quint8 flagsOf(const CanFrame &frame)
{
    quint8 flags = 0;
    if (frame.isExtended) flags |= Brvt::Extended;
    if (frame.isRtr) flags |= Brvt::Remote;
    if (frame.isFd) flags |= Brvt::Fd;
    if (frame.isBrs) flags |= Brvt::Brs;
    if (frame.isError) flags |= Brvt::Error;
    if (frame.isEsi) flags |= Brvt::Esi;
    return flags;
}

// One frame's record (head and payload) at out, which holds a record of the longest
// payload; its size, or 0 for a frame that is not valid.
qsizetype encodeRecord(const CanFrame &frame, char *out)
{
    if (!validFrame(frame))
        return 0;
    // validFrame bounds the data to 64 bytes, so the record fits.
    char *payload = out + sizeof(Brvt::RecordHead);
    Brvt::PayloadHead head;
    head.timestampUs = qint64(frame.timestampUs);
    head.canId = frame.canId;
    head.usbSeq = frame.usbSeq;
    head.channel = quint16(frame.channel);
    head.flags = flagsOf(frame);
    head.direction = frame.direction;
    head.status = qint8(frame.status);
    head.dlc = frame.dlc;
    head.rawDlc = frame.rawDlc;
    head.tec = frame.tec;
    head.rec = frame.rec;
    head.nodeState = frame.nodeState;
    head.errorCode = frame.errorCode;
    head.dataSize = quint8(frame.data.size());
    std::memcpy(payload, &head, sizeof head);
    std::memcpy(payload + sizeof head, frame.data.constData(), size_t(frame.data.size()));
    const quint32 length = quint32(sizeof head + frame.data.size());

    Brvt::RecordHead record;
    record.length = length;
    record.checksum = crc32(payload, length);
    std::memcpy(out, &record, sizeof record);
    return qsizetype(sizeof record + length);
}

// Reads a device in large blocks and hands out contiguous pieces of it, so that a record
// costs no call into the device.
class BlockReader
{
public:
    explicit BlockReader(QIODevice &device) : m_device(device) { m_buffer.resize(kBlock); }

    // Up to size bytes (at most a record); got says how many there were before the end.
    const char *take(qsizetype size, qsizetype &got)
    {
        if (m_end - m_pos < size)
            refill();
        got = qMin(size, m_end - m_pos);
        const char *data = m_buffer.constData() + m_pos;
        m_pos += got;
        return data;
    }
    bool atEnd() const { return m_pos == m_end && m_device.atEnd(); }

private:
    static constexpr qsizetype kBlock = 1 << 20;

    void refill()
    {
        const qsizetype kept = m_end - m_pos;
        std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(kept));
        m_pos = 0;
        m_end = kept;
        while (m_end < kBlock) {
            const qint64 got = m_device.read(m_buffer.data() + m_end, kBlock - m_end);
            if (got <= 0)
                break;
            m_end += qsizetype(got);
        }
    }

    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
};

} // namespace

bool BrvtFormat::begin(QIODevice &device)
{
    Brvt::FileHeader header;
    std::memcpy(header.magic, Brvt::kMagic, 4);
    header.version = Brvt::kVersion;
    return writeAll(device, &header, sizeof header);
}

bool BrvtFormat::append(QIODevice &device, const CanFrame &frame)
{
    char record[sizeof(Brvt::RecordHead) + Brvt::kMaxPayload];
    const qsizetype size = encodeRecord(frame, record);
    return size > 0 && writeAll(device, record, size);
}

bool BrvtFormat::finish(QIODevice &device, quint64 count)
{
    Brvt::EndRecord end;
    end.zero = 0;
    end.marker = Brvt::kEndMarker;
    end.frameCount = count;
    return writeAll(device, &end, sizeof end);
}

CanTraceResult BrvtFormat::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CanTraceResult::failure(CanTraceIo::tr("无法打开录制文件：") + file.errorString());
    return read(file, kTraceFrameLimit);
}

CanTraceResult BrvtFormat::read(QIODevice &device, qint64 frameLimit)
{
    Brvt::FileHeader header;
    if (readFull(device, &header, sizeof header) != qint64(sizeof header)
        || std::memcmp(header.magic, Brvt::kMagic, 4) != 0 || header.version != Brvt::kVersion)
        return CanTraceResult::failure(CanTraceIo::tr("BRVT 文件头或版本无效"));

    QList<CanFrame> frames;
    // Room for as many frames as the file can hold (address space only until used), so the
    // list never moves while it grows.
    const qint64 room = device.isSequential() ? 0 : (device.size() - device.pos()) / qint64(sizeof(Brvt::RecordHead) + Brvt::kMinPayload);
    frames.reserve(qsizetype(qBound<qint64>(0, room, frameLimit)));
    BlockReader in(device);
    qsizetype got = 0;
    for (;;) {
        if (in.atEnd())
            return CanTraceResult::failure(CanTraceIo::tr("BRVT 文件未正常结束：缺少结束记录"));
        Brvt::RecordHead record;
        const char *bytes = in.take(sizeof record, got);
        if (got != qsizetype(sizeof record))
            return CanTraceResult::failure(CanTraceIo::tr("BRVT 文件不完整：缺少记录头"));
        std::memcpy(&record, bytes, sizeof record);
        const quint32 length = record.length;
        if (length == 0) {
            quint64_le count;
            bytes = in.take(sizeof count, got);
            const bool complete = got == qsizetype(sizeof count);
            if (complete)
                std::memcpy(&count, bytes, sizeof count);
            if (!complete || quint64(count) != quint64(frames.size())
                || record.checksum != Brvt::kEndMarker || !in.atEnd())
                return CanTraceResult::failure(CanTraceIo::tr("BRVT 结束记录或报文数量校验失败"));
            return CanTraceResult::read(std::move(frames));
        }
        if (length < Brvt::kMinPayload || length > Brvt::kMaxPayload)
            return CanTraceResult::failure(CanTraceIo::tr("BRVT 报文长度无效"));
        const char *payload = in.take(length, got);
        if (got != qsizetype(length) || crc32(payload, length) != record.checksum)
            return CanTraceResult::failure(CanTraceIo::tr("BRVT 报文截断或校验失败"));

        Brvt::PayloadHead head;
        std::memcpy(&head, payload, sizeof head);
        if (head.dataSize > 64 || length != Brvt::kMinPayload + head.dataSize)
            return CanTraceResult::failure(CanTraceIo::tr("BRVT 数据长度无效"));

        CanFrame frame;
        frame.timestampUs = quint64(qint64(head.timestampUs));
        frame.canId = head.canId;
        frame.usbSeq = head.usbSeq;
        frame.channel = qint32(quint16(head.channel));
        frame.isExtended = head.flags & Brvt::Extended;
        frame.isRtr = head.flags & Brvt::Remote;
        frame.isFd = head.flags & Brvt::Fd;
        frame.isBrs = head.flags & Brvt::Brs;
        frame.isError = head.flags & Brvt::Error;
        frame.isEsi = head.flags & Brvt::Esi;
        frame.direction = head.direction;
        frame.status = head.status;
        frame.dlc = head.dlc;
        frame.rawDlc = head.rawDlc;
        frame.tec = head.tec;
        frame.rec = head.rec;
        frame.nodeState = head.nodeState;
        frame.errorCode = head.errorCode;
        if (head.dataSize > 0)
            frame.data = QByteArray(payload + sizeof head, head.dataSize);
        if (frame.channel > 255 || !validFrame(frame) || frames.size() >= frameLimit)
            return CanTraceResult::failure(CanTraceIo::tr("BRVT 报文属性无效"));
        frames.append(std::move(frame));
    }
}

CanTraceResult BrvtFormat::write(const QString &path, const QList<CanFrame> &frames)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return CanTraceResult::failure(CanTraceIo::tr("保存 BRVT 失败：") + file.errorString());
    if (!begin(file))
        return CanTraceResult::failure(CanTraceIo::tr("写入 BRVT 文件头失败"));
    // Runs of frames are encoded on several threads and written in their order: the same
    // bytes as one record after the other.
    constexpr qsizetype kRun = 16384;
    constexpr qsizetype kRecordMax = qsizetype(sizeof(Brvt::RecordHead) + Brvt::kMaxPayload);
    const auto encodeRun = [&frames](qsizetype first) {
        const qsizetype last = qMin(first + kRun, frames.size());
        QByteArray block((last - first) * kRecordMax, Qt::Uninitialized);
        qsizetype used = 0;
        for (qsizetype i = first; i < last; ++i) {
            const qsizetype size = encodeRecord(frames.at(i), block.data() + used);
            if (size == 0)
                return QByteArray();  // an invalid frame: the write fails
            used += size;
        }
        block.truncate(used);
        return block;
    };
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
    const qsizetype window = 2 * qsizetype(pool.maxThreadCount());
    std::deque<QFuture<QByteArray>> queue;
    qsizetype next = 0;
    bool ok = true;
    while (ok && (next < frames.size() || !queue.empty())) {
        while (next < frames.size() && qsizetype(queue.size()) < window) {
            queue.push_back(QtConcurrent::run(&pool, encodeRun, next));
            next += kRun;
        }
        const QByteArray block = queue.front().result();
        queue.pop_front();
        ok = !block.isEmpty() && writeAll(file, block.constData(), block.size());
    }
    pool.waitForDone();
    if (!ok)
        return CanTraceResult::failure(CanTraceIo::tr("写入 BRVT 报文失败"));
    if (!finish(file, quint64(frames.size())) || !file.commit())
        return CanTraceResult::failure(CanTraceIo::tr("保存 BRVT 失败：") + file.errorString());
    return CanTraceResult::written(frames.size());
}
