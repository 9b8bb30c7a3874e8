#include "tracefiles/brvtformat.h"

#include "shell/regularfile.h"
#include "tracefiles/brvtlayout.h"
#include "tracefiles/earlywriteback.h"

#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mman.h>
#endif

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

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

// Maps in, on a thread of its own, the list's room for the frames of the next block while
// this one is decoded: on a busy system a fresh page costs microseconds, which the reader
// constructing frames there would otherwise wait for every few dozen frames.
class Prefault
{
public:
    ~Prefault() { wait(); }
    void ahead(const void *start, qsizetype size)
    {
        wait();
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
        constexpr quintptr kPage = 4096;
        const quintptr first = (quintptr(start) + kPage - 1) & ~(kPage - 1);
        const quintptr last = (quintptr(start) + quintptr(qMax<qsizetype>(0, size))) & ~(kPage - 1);
        if (last > first)
            run = QtConcurrent::run([first, last] {
                ::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
            });
#else
        Q_UNUSED(start);
        Q_UNUSED(size);
#endif
    }
    // Before the list moves or goes.
    void wait() { run.waitForFinished(); }

private:
    QFuture<void> run;
};

constexpr qsizetype kReadBlock = 8 << 20;
// Below this many records in a block they are decoded by the reading thread alone.
constexpr qsizetype kParallelRecords = 16384;

enum class Failure { None, NoEndRecord, NoRecordHead, EndRecord, PartialEndRecord, Length, Truncated, DataSize, Attributes, FrameLimit };

QString failureText(Failure failure)
{
    switch (failure) {
    case Failure::NoEndRecord: return CanTraceIo::tr("BRVT 文件未正常结束：缺少结束记录");
    case Failure::NoRecordHead: return CanTraceIo::tr("BRVT 文件不完整：缺少记录头");
    case Failure::EndRecord: return CanTraceIo::tr("BRVT 结束记录或报文数量校验失败");
    case Failure::Length: return CanTraceIo::tr("BRVT 报文长度无效");
    case Failure::Truncated: return CanTraceIo::tr("BRVT 报文截断或校验失败");
    case Failure::DataSize: return CanTraceIo::tr("BRVT 数据长度无效");
    case Failure::Attributes: return CanTraceIo::tr("BRVT 报文属性无效");
    case Failure::FrameLimit: return CanTraceIo::tr("BRVT 超过 1000 万帧上限");
    case Failure::PartialEndRecord:
    case Failure::None: break;
    }
    return QString();
}

// The data bytes of a run of frames in one allocation: each frame's QByteArray views its own
// bytes (followed by the zero every QByteArray keeps) and holds a reference to the whole, so a
// run costs one allocation instead of one per frame, and the threads decoding runs do not
// contend in the allocator. A frame whose data is changed detaches like any shared QByteArray.
class SharedBytes
{
public:
    explicit SharedBytes(qsizetype capacity)
    {
        if (capacity <= 0)
            return;
        const auto [header, data] = QTypedArrayData<char>::allocate(capacity);
        if (!header)
            return;
        owner = QByteArray::DataPointer(header, data, 0);
        next = data;
        end = data + capacity;
    }
    QByteArray take(const char *bytes, qsizetype size)
    {
        if (end - next < size + 1)
            return QByteArray(bytes, size);
        std::memcpy(next, bytes, size_t(size));
        next[size] = '\0';
        owner.d_ptr()->ref();
        QByteArray view(QByteArray::DataPointer(owner.d_ptr(), next, size));
        next += size + 1;
        return view;
    }

private:
    QByteArray::DataPointer owner;  // the allocation's own reference, released with the run
    char *next = nullptr;
    char *end = nullptr;
};

// One whole record (head and payload, its length already checked) as the frame at index of
// the file; safe on several threads at once.
Failure decodeRecord(const char *bytes, qint64 index, qint64 frameLimit, SharedBytes &store, CanFrame &frame)
{
    Brvt::RecordHead record;
    std::memcpy(&record, bytes, sizeof record);
    const quint32 length = record.length;
    const char *payload = bytes + sizeof record;
    if (crc32(payload, length) != record.checksum)
        return Failure::Truncated;
    Brvt::PayloadHead head;
    std::memcpy(&head, payload, sizeof head);
    if (head.dataSize > 64 || length != Brvt::kMinPayload + head.dataSize)
        return Failure::DataSize;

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
        frame.data = store.take(payload + sizeof head, head.dataSize);
    if (frame.channel > 255 || !validFrame(frame))
        return Failure::Attributes;
    if (index >= frameLimit)
        return Failure::FrameLimit;
    return Failure::None;
}

// A file cut short by a crash ends inside or after its last record: what it holds up to
// there is kept. Damage a complete record could not show (bad lengths, attributes, a wrong
// end record) still refuses the file.
bool recoverable(Failure failure)
{
    return failure == Failure::NoEndRecord || failure == Failure::NoRecordHead || failure == Failure::Truncated
        || failure == Failure::PartialEndRecord;
}

// Whether the file's last 16 bytes are an end record counting more frames than `valid`: then
// it was closed properly and damaged later, and is refused as before.
bool closedProperly(QIODevice &device, qint64 valid)
{
    if (device.isSequential() || device.size() < qint64(sizeof(Brvt::FileHeader) + sizeof(Brvt::EndRecord)))
        return false;
    Brvt::EndRecord end;
    if (!device.seek(device.size() - qint64(sizeof end)) || readFull(device, &end, sizeof end) != qint64(sizeof end))
        return false;
    return end.zero == 0 && end.marker == Brvt::kEndMarker && end.frameCount > quint64(valid);
}

CanTraceResult failOrRecover(QIODevice &device, Failure failure, QList<CanFrame> &&frames)
{
    if (frames.isEmpty() || !recoverable(failure) || closedProperly(device, frames.size()))
        return CanTraceResult::failure(failureText(failure == Failure::PartialEndRecord ? Failure::EndRecord : failure));
    CanTraceResult result = CanTraceResult::read(std::move(frames));
    result.notice = CanTraceIo::tr("文件未正常结束，已恢复 %1 帧").arg(result.count);
    return result;
}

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
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CanTraceResult::failure(CanTraceIo::tr("无法打开录制文件：") + file.reason());
    return read(file.file(), kTraceFrameLimit);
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

    // The file is taken in large blocks. The records of a block are found in order (their
    // lengths chain them), then checked and decoded on several threads; the failure of the
    // earliest record is the one reported, as if they had been read one after the other.
    QByteArray buffer(kReadBlock, Qt::Uninitialized);
    qsizetype pos = 0;
    qsizetype end = 0;
    bool eof = false;
    std::vector<qsizetype> offsets;
    std::unique_ptr<QThreadPool> pool;
    Prefault prefault;
    for (;;) {
        // Fill the block behind the bytes left from the last one.
        const qsizetype kept = end - pos;
        std::memmove(buffer.data(), buffer.constData() + pos, size_t(kept));
        pos = 0;
        end = kept;
        while (!eof && end < kReadBlock) {
            const qint64 got = device.read(buffer.data() + end, kReadBlock - end);
            if (got <= 0)
                eof = true;
            else
                end += qsizetype(got);
        }

        // Find the whole records of the block; stop at a structural failure, the end record
        // or a record that continues in the next block.
        offsets.clear();
        Failure structural = Failure::None;
        bool endRecord = false;
        quint64 endCount = 0;
        quint32 endMarker = 0;
        const qint64 base = frames.size();
        for (;;) {
            const qsizetype left = end - pos;
            if (left == 0) {
                if (eof)
                    structural = Failure::NoEndRecord;
                break;
            }
            if (left < qsizetype(sizeof(Brvt::RecordHead))) {
                if (eof)
                    structural = Failure::NoRecordHead;
                break;
            }
            Brvt::RecordHead record;
            std::memcpy(&record, buffer.constData() + pos, sizeof record);
            const quint32 length = record.length;
            if (length == 0) {
                quint64_le count;
                if (left < qsizetype(sizeof record + sizeof count)) {
                    if (eof)
                        structural = Failure::PartialEndRecord;
                    break;
                }
                std::memcpy(&count, buffer.constData() + pos + sizeof record, sizeof count);
                pos += qsizetype(sizeof record + sizeof count);
                endRecord = true;
                endCount = count;
                endMarker = record.checksum;
                break;
            }
            if (length < Brvt::kMinPayload || length > Brvt::kMaxPayload) {
                structural = Failure::Length;
                break;
            }
            if (left < qsizetype(sizeof record + length)) {
                if (eof)
                    structural = Failure::Truncated;
                break;
            }
            offsets.push_back(pos);
            pos += qsizetype(sizeof record + length);
            // One record beyond the limit is enough to refuse the file.
            if (base + qint64(offsets.size()) > frameLimit)
                break;
        }

        // Check and decode the records found.
        const qsizetype n = qsizetype(offsets.size());
        prefault.wait();
        frames.resize(qsizetype(base) + n);
        CanFrame *out = frames.data() + base;
        const char *bytes = buffer.constData();
        const auto decodeRange = [&](qsizetype first, qsizetype last) {
            // Room for every record's data as its length gives it, each with its zero.
            qsizetype room = 0;
            for (qsizetype i = first; i < last; ++i) {
                Brvt::RecordHead record;
                std::memcpy(&record, bytes + offsets[size_t(i)], sizeof record);
                room += qsizetype(record.length - Brvt::kMinPayload) + 1;
            }
            SharedBytes store(room);
            for (qsizetype i = first; i < last; ++i) {
                const Failure f = decodeRecord(bytes + offsets[size_t(i)], base + i, frameLimit, store, out[i]);
                if (f != Failure::None)
                    return qMakePair(i, f);
            }
            return qMakePair(last, Failure::None);
        };
        QPair<qsizetype, Failure> first{n, Failure::None};
        if (n < kParallelRecords) {
            first = decodeRange(0, n);
        } else {
            if (!pool) {
                pool = std::make_unique<QThreadPool>();
                pool->setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
            }
            const qsizetype parts = qMin<qsizetype>(pool->maxThreadCount() * 2, n / (kParallelRecords / 4));
            std::vector<QFuture<QPair<qsizetype, Failure>>> runs;
            for (qsizetype k = 0; k < parts; ++k)
                runs.push_back(QtConcurrent::run(pool.get(), decodeRange, n * k / parts, n * (k + 1) / parts));
            // The next block likely holds about as many frames as this one.
            const qsizetype next = qMin(n, frames.capacity() - frames.size());
            prefault.ahead(frames.constData() + frames.size(), next * qsizetype(sizeof(CanFrame)));
            for (auto &run : runs) {
                const QPair<qsizetype, Failure> r = run.result();
                if (r.second != Failure::None && r.first < first.first)
                    first = r;
            }
        }
        if (first.second != Failure::None) {
            frames.resize(qsizetype(base) + first.first);
            return failOrRecover(device, first.second, std::move(frames));
        }
        if (structural != Failure::None)
            return failOrRecover(device, structural, std::move(frames));
        if (endRecord) {
            const bool atEnd = pos == end && (eof || device.atEnd());
            if (endCount != quint64(frames.size()) || endMarker != Brvt::kEndMarker || !atEnd)
                return CanTraceResult::failure(failureText(Failure::EndRecord));
            return CanTraceResult::read(std::move(frames));
        }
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
    // bytes as one record after the other. Each run in flight has a buffer of its own, reused
    // by the run that many places later, so the memory is mapped in once per write.
    constexpr qsizetype kRun = 4096;
    constexpr qsizetype kRecordMax = qsizetype(sizeof(Brvt::RecordHead) + Brvt::kMaxPayload);
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
    const qsizetype window = 2 * qsizetype(pool.maxThreadCount());
    std::vector<QByteArray> buffers(static_cast<size_t>(window));
    // The bytes used in the run's buffer, or -1 for an invalid frame (the write fails).
    const auto encodeRun = [&frames](qsizetype first, QByteArray *buffer) {
        const qsizetype last = qMin(first + kRun, frames.size());
        if (buffer->isEmpty())
            *buffer = QByteArray(kRun * kRecordMax, Qt::Uninitialized);
        char *out = buffer->data();
        qsizetype used = 0;
        for (qsizetype i = first; i < last; ++i) {
            const qsizetype size = encodeRecord(frames.at(i), out + used);
            if (size == 0)
                return qsizetype(-1);
            used += size;
        }
        return used;
    };
    std::deque<QPair<QFuture<qsizetype>, QByteArray *>> queue;
    qsizetype next = 0;
    qsizetype runs = 0;
    bool ok = true;
    EarlyWriteback writeback(file);
    while (ok && (next < frames.size() || !queue.empty())) {
        // The oldest run in flight is `window` runs back, so the buffer taken is written out.
        while (next < frames.size() && qsizetype(queue.size()) < window) {
            QByteArray *buffer = &buffers[size_t(runs++ % window)];
            queue.push_back({QtConcurrent::run(&pool, encodeRun, next, buffer), buffer});
            next += kRun;
        }
        const qsizetype used = queue.front().first.result();
        const QByteArray *buffer = queue.front().second;
        queue.pop_front();
        ok = used >= 0 && writeAll(file, buffer->constData(), used);
        writeback.written(used);
    }
    pool.waitForDone();
    if (!ok)
        return CanTraceResult::failure(CanTraceIo::tr("写入 BRVT 报文失败"));
    if (!finish(file, quint64(frames.size())) || !file.commit())
        return CanTraceResult::failure(CanTraceIo::tr("保存 BRVT 失败：") + file.errorString());
    return CanTraceResult::written(frames.size());
}
