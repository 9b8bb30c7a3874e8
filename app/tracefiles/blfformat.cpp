/*
 * Reads and writes BLF, a binary file made of a header and a chain of LOBJ objects, with the CAN
 * frames packed inside container objects. Reading walks the outer objects, unpacks each container
 * and feeds the bytes to InnerReader, which rejoins inner objects cut between containers and turns
 * them into frames. Writing collects inner objects in a buffer, and ContainerWriter compresses
 * full buffers on several threads and stores them in order. Object times are offsets from the
 * measurement start in the header, so both directions settle that base before handling any frame.
 * The header is written twice, because its sizes are known only at the end.
 */
#include "tracefiles/blfformat.h"

#include "tracefiles/blflayout.h"
#include "shell/regularfile.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <cstring>
#include <deque>
#include <limits>

namespace {

constexpr quint64 kMaxU64 = std::numeric_limits<quint64>::max();
// Object times are nanoseconds in 64 bits.
constexpr quint64 kMaxTimeUs = kMaxU64 / 1000;

// Copies instead of casting, because objects can start at any byte offset and a cast pointer might
// be misaligned. The caller must have checked that sizeof(T) bytes are present.
template<typename T>
T load(const char *data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Writes the value as it lies in memory, so T must have exactly the layout of the file.
template<typename T>
void appendRaw(QByteArray &out, const T &value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// One read may deliver less than asked, so this loops until the size is reached, the data end or
// an error occurs. Callers detect a cut file by comparing the result with the size; a size of 0
// returns 0 without reading.
qint64 readFull(QIODevice &device, char *buffer, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 got = device.read(buffer + total, size - total);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

// Cuts the time to whole milliseconds. Zero gives an all-zero structure, which baseOf turns back
// into 0.
Blf::SystemTime systemTimeOf(quint64 us)
{
    Blf::SystemTime t;
    std::memset(&t, 0, sizeof t);
    if (us == 0)
        return t;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(us / 1000), QTimeZone::utc());
    const QDate date = when.date();
    const QTime time = when.time();
    t.year = quint16(date.year());
    t.month = quint16(date.month());
    // Qt numbers Sunday 7, while this structure wants 0.
    t.dayOfWeek = quint16(date.dayOfWeek() % 7);
    t.day = quint16(date.day());
    t.hour = quint16(time.hour());
    t.minute = quint16(time.minute());
    t.second = quint16(time.second());
    t.milliseconds = quint16(time.msec());
    return t;
}

// The reverse of systemTimeOf. An unset, impossible or pre-1970 date gives base 0, and the object
// offsets then serve as the timestamps themselves.
quint64 baseOf(const Blf::SystemTime &t)
{
    if (t.year == 0)
        return 0;
    const QDate date(t.year, t.month, t.day);
    const QTime time(t.hour, t.minute, t.second, t.milliseconds);
    if (!date.isValid() || !time.isValid())
        return 0;
    const qint64 ms = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    return ms < 0 ? 0 : quint64(ms) * 1000;
}

// Inflates into a buffer of exactly the declared size, so a hostile stream can never take
// more memory than that: anything but a stream ending at exactly that size fails.
bool inflateExact(const char *input, qsizetype inputSize, QByteArray &output, quint32 declared)
{
    output.resize(qsizetype(declared));
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input));
    stream.avail_in = uInt(inputSize);
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(declared);
    // Z_FINISH asks for the whole stream in one call. If the output is too small, zlib does not
    // report Z_STREAM_END; if the stream is shorter than declared, total_out differs.
    const int status = inflate(&stream, Z_FINISH);
    const bool ok = status == Z_STREAM_END && stream.total_out == declared;
    // Runs on failure too, since it frees the state that inflateInit allocated.
    inflateEnd(&stream);
    return ok;
}

// The fields every CAN body has under the same names.
struct BodyHead
{
    // Counts from 1, as stored in the file.
    quint32 channel = 0;
    // The DLC code, not a byte count.
    quint32 code = 0;
    // Still carries the extended flag in bit 31; InnerReader::object separates the two.
    quint32 id = 0;
};

// Loads a body of the given layout; false when the object is too short for it.
template<typename Body>
bool loadBody(const char *body, qsizetype bodySize, Body &m, BodyHead &head)
{
    // Must come before the load, which copies sizeof(Body) bytes without looking at the size.
    if (bodySize < qsizetype(sizeof(Body)))
        return false;
    m = load<Body>(body);
    head.channel = m.channel;
    head.code = m.dlc;
    head.id = m.id;
    return true;
}

// Treats the contents of successive containers as one byte stream, so an object may begin in one
// container and end in the next. Frames go straight into the caller's list, which must outlive the
// reader. After a false result the reader is not meant to be fed again.
class InnerReader
{
public:
    InnerReader(quint64 base, qint64 frameLimit, QList<CanFrame> &frames)
        : m_base(base), m_limit(frameLimit), m_frames(frames)
    {
    }

    // Takes every complete inner object; false on the first bad one.
    bool feed(const QByteArray &data)
    {
        // Compact once per container rather than once per object.
        if (m_pos > 0) {
            m_pending.remove(0, m_pos);
            m_pos = 0;
        }
        m_pending.append(data);
        // An object base takes 16 bytes; a shorter rest waits for the next container.
        while (m_pending.size() - m_pos > 15) {
            const char *p = m_pending.constData() + m_pos;
            if (std::memcmp(p, "LOBJ", 4) != 0) {
                // Steps over padding between objects, at most 7 bytes. With at least 16 bytes
                // pending, a signature starting that close is complete, so it cannot be missed
                // because a container ended in its middle.
                const qsizetype found = m_pending.indexOf("LOBJ", m_pos + 1);
                if (found < 0 || found - m_pos > 7)
                    return false;
                m_pos = found;
                continue;
            }
            const auto base = load<Blf::ObjectBase>(p);
            const quint32 size = base.objectSize;
            const quint16 headerSize = base.headerSize;
            // A size of at least 16 guarantees that the loop moves forward, and a header no larger
            // than the object keeps the body size from going negative. The upper limit bounds how
            // much can pile up while waiting for the rest of an object.
            if (size < 16 || size > Blf::kMaxInnerObjectSize || headerSize < 16 || headerSize > size)
                return false;
            if (m_pending.size() - m_pos < qsizetype(size))
                break;  // continues in the next container
            if (!object(p, size))
                return false;
            m_pos += size;
        }
        return true;
    }

    // The last feed failed because one more frame would pass the frame limit.
    bool limitReached() const { return m_limitReached; }

    // Meant for after the last container: leftover zeros are padding, while anything else is an
    // object that never got its end.
    bool restIsZero() const
    {
        for (qsizetype i = m_pos; i < m_pending.size(); ++i) {
            if (m_pending[i] != 0)
                return false;
        }
        return true;
    }

private:
    // Returns true both for a stored frame and for an object type that is passed over. False ends
    // the whole read.
    bool object(const char *p, quint32 size)
    {
        const auto base = load<Blf::ObjectBase>(p);
        const quint32 type = base.objectType;
        // Other types are let through before their header version is examined, so an unfamiliar
        // header on a non-CAN object does not fail the file.
        if (type != Blf::CanMessageType && type != Blf::CanErrorExtType && type != Blf::CanMessage2Type
            && type != Blf::CanFdMessageType && type != Blf::CanFdMessage64Type)
            return true;
        const quint16 headerSize = base.headerSize;
        const quint16 version = base.headerVersion;
        if (!((version == 1 && headerSize >= 32) || (version == 2 && headerSize >= 40)))
            return false;
        const auto header = load<Blf::ObjectHeader>(p);
        quint64 time = header.objectTime;
        // Brings both units to microseconds: 123 ticks of ten microseconds become 1230, and
        // 1234567 ns become 1234. The limit is tested before multiplying, as the product could
        // wrap. An object with neither flag is refused.
        if (header.flags & Blf::kTimeTenMicros) {
            if (time > kMaxU64 / 10)
                return false;
            time *= 10;
        } else if (header.flags & Blf::kTimeNanos) {
            time /= 1000;
        } else {
            return false;
        }
        // Keeps the sum of base and offset from wrapping around 64 bits.
        if (time > kMaxU64 - m_base)
            return false;

        CanFrame frame;
        frame.timestampUs = m_base + time;
        const char *body = p + headerSize;
        qsizetype bodySize = qsizetype(size) - headerSize;
        BodyHead head;
        // The number of data bytes the object says it holds; compared below with the length its
        // DLC code calls for.
        quint32 available = 0;
        qsizetype dataOffset = 0;
        // Declared outside the switch because body may point into it until the data are copied
        // into the frame.
        QByteArray padded;
        switch (type) {
        case Blf::CanMessageType:
        case Blf::CanMessage2Type: {
            Blf::CanMessage m;
            if (!loadBody(body, bodySize, m, head))
                return false;
            frame.direction = m.flags & 0x01;
            frame.isRtr = m.flags & 0x80;
            // This layout has a fixed 8-byte data field, whatever the DLC code says.
            available = 8;
            dataOffset = offsetof(Blf::CanMessage, data);
            break;
        }
        case Blf::CanErrorExtType: {
            Blf::CanErrorExt m;
            if (!loadBody(body, bodySize, m, head))
                return false;
            frame.isError = true;
            available = 8;
            dataOffset = offsetof(Blf::CanErrorExt, data);
            break;
        }
        case Blf::CanFdMessageType: {
            Blf::CanFdMessage m;
            if (!loadBody(body, bodySize, m, head))
                return false;
            frame.direction = m.flags & 0x01;
            frame.isRtr = m.flags & 0x80;
            frame.isFd = m.fdFlags & 0x01;
            frame.isBrs = m.fdFlags & 0x02;
            frame.isEsi = m.fdFlags & 0x04;
            available = m.validDataBytes;
            if (available > 64)
                return false;
            dataOffset = offsetof(Blf::CanFdMessage, data);
            break;
        }
        default: {  // CAN_FD_MESSAGE_64
            Blf::CanFdMessage64 m;
            if (!loadBody(body, bodySize, m, head))
                return false;
            available = m.validDataBytes;
            if (available > 64)
                return false;
            frame.direction = m.dir;
            frame.isRtr = m.flags & (1u << 4);
            frame.isFd = m.flags & (1u << 12);
            frame.isBrs = m.flags & (1u << 13);
            frame.isEsi = m.flags & (1u << 14);
            // In this layout the data follow the fixed part instead of being a field of it.
            dataOffset = sizeof(Blf::CanFdMessage64);
            // The data end at the extended data when there are some, else at the object's end.
            const bool extended = m.extDataOffset != 0;
            if (extended) {
                // The stored offset counts from the start of the object, the cut from the start of
                // the body: offset 100 with a 32-byte header gives 68. It may fall neither inside
                // the fixed part nor past the body.
                const qsizetype cut = qsizetype(m.extDataOffset) - headerSize;
                if (cut < qsizetype(sizeof(Blf::CanFdMessage64)) || cut > bodySize)
                    return false;
                bodySize = cut;
            }
            // Loggers write objects that hold fewer data bytes than they declare valid; the
            // format's own tools read the missing ones as zeros, and so does this reader.
            const qsizetype wanted = dataOffset + available;
            // With 12 bytes declared and 8 present, four zeros are added. A short object without
            // extended data whose declared count is no CAN FD length is not filled up, and can
            // then fail the length check below.
            if (bodySize < wanted && (extended || Dlc::isFdLength(int(available)))) {
                padded = QByteArray(body, bodySize);
                padded.append(QByteArray(wanted - bodySize, '\0'));
                body = padded.constData();
                bodySize = wanted;
            }
            break;
        }
        }

        // The low 29 bits are the identifier, and bit 31 marks it as extended.
        frame.canId = head.id & 0x1FFFFFFF;
        frame.isExtended = head.id & 0x80000000u;
        if (head.code > 15)
            return false;
        frame.rawDlc = quint8(head.code);
        // Needs isFd from the switch above, since codes above 8 mean different lengths: 9 is 12
        // bytes in CAN FD, while classic CAN never exceeds 8.
        const int length = CanTraceIo::dlcLength(int(head.code), frame.isFd);
        frame.dlc = quint8(length);
        // A remote frame keeps its dlc but gets no data. For others the object may hold more bytes
        // than the code calls for, and the surplus is ignored, but fewer is an error.
        if (!frame.isRtr) {
            if (available < quint32(length) || bodySize - dataOffset < length)
                return false;
            // This constructor copies, so the frame does not depend on the pending buffer, which
            // is compacted later.
            frame.data = QByteArray(body + dataOffset, length);
        }
        frame.status = frame.direction ? TxStatus::Sent : TxStatus::Received;
        // File channels 1 to 256 become 0 to 255.
        if (head.channel < 1 || head.channel > 256)
            return false;
        frame.channel = qint32(head.channel - 1);
        if (!validFrame(frame))
            return false;
        // Checked before appending, so a file with exactly the limit still loads. The flag lets
        // read() tell this case from damaged data.
        if (m_frames.size() >= m_limit) {
            m_limitReached = true;
            return false;
        }
        m_frames.append(std::move(frame));
        return true;
    }

    quint64 m_base;
    qint64 m_limit;
    QList<CanFrame> &m_frames;
    // Bytes received but not yet consumed; those before m_pos are finished and are removed at the
    // next feed.
    QByteArray m_pending;
    qsizetype m_pos = 0;
    bool m_limitReached = false;
};

// objectSize covers header and body together, so the caller must append exactly bodySize bytes
// right afterwards.
void appendObjectHeader(QByteArray &out, quint32 type, quint32 bodySize, quint64 timeNs)
{
    Blf::ObjectHeader h;
    std::memcpy(h.base.signature, "LOBJ", 4);
    h.base.headerSize = sizeof(Blf::ObjectHeader);
    h.base.headerVersion = 1;
    h.base.objectSize = quint32(sizeof(Blf::ObjectHeader) + bodySize);
    h.base.objectType = type;
    h.flags = Blf::kTimeNanos;
    h.clientIndex = 0;
    h.objectVersion = 0;
    h.objectTime = timeNs;
    appendRaw(out, h);
}

// Fills the fields every written body shares (channel, DLC code, identifier, data) and
// appends the object.
template<typename Body>
void appendBody(QByteArray &pending, quint32 type, Body &m, const CanFrame &frame, int code, quint64 timeNs)
{
    // Callers zero m beforehand, so data bytes beyond the frame's own length are written as zeros.
    // Channel and extended bit are stored the way InnerReader::object takes them apart.
    m.channel = quint16(frame.channel + 1);
    m.dlc = quint8(code);
    m.id = frame.canId | (frame.isExtended ? 0x80000000u : 0);
    std::memcpy(m.data, frame.data.constData(), size_t(frame.data.size()));
    appendObjectHeader(pending, type, sizeof m, timeNs);
    appendRaw(pending, m);
}

void appendObject(QByteArray &pending, const CanFrame &frame, int code, quint64 timeNs)
{
    // Bit 0 marks a sent frame and bit 7 a remote one, so a sent remote frame gets 0x81. The
    // reader tests the same bits.
    const quint8 flags = quint8((frame.direction ? 0x01 : 0) | (frame.isRtr ? 0x80 : 0));
    if (frame.isFd) {
        Blf::CanFdMessage m;
        std::memset(&m, 0, sizeof m);
        m.flags = flags;
        m.fdFlags = quint8(0x01 | (frame.isBrs ? 0x02 : 0) | (frame.isEsi ? 0x04 : 0));
        m.validDataBytes = frame.dlc;
        appendBody(pending, Blf::CanFdMessageType, m, frame, code, timeNs);
    } else if (frame.isError) {
        Blf::CanErrorExt m;
        std::memset(&m, 0, sizeof m);
        appendBody(pending, Blf::CanErrorExtType, m, frame, code, timeNs);
    } else {
        Blf::CanMessage m;
        std::memset(&m, 0, sizeof m);
        m.flags = flags;
        appendBody(pending, Blf::CanMessageType, m, frame, code, timeNs);
    }
}

// The pending inner objects as one zlib container object with its padding.
QByteArray encodeContainer(const QByteArray &pending)
{
    const QByteArray compressed = qCompress(pending, 6).mid(4);  // drop qCompress's length prefix
    Blf::ObjectBase base;
    std::memcpy(base.signature, "LOBJ", 4);
    base.headerSize = 16;
    base.headerVersion = 1;
    // 32 is the 16-byte object base plus the 16-byte container head. The padding added below is
    // not counted.
    base.objectSize = quint32(32 + compressed.size());
    base.objectType = Blf::LogContainerType;
    Blf::ContainerHead head;
    std::memset(&head, 0, sizeof head);
    head.compressionMethod = 2;
    head.uncompressedSize = quint32(pending.size());

    QByteArray out;
    out.reserve(32 + compressed.size() + 3);
    appendRaw(out, base);
    appendRaw(out, head);
    out.append(compressed);
    // The padding is the size modulo 4, not the distance to the next multiple: 47 bytes are
    // followed by three zeros, 45 by one. read() skips by the same rule, so the two must change
    // together.
    out.append(QByteArray(int(quint32(base.objectSize) % 4), '\0'));
    return out;
}

// Containers are independent zlib streams: compressed on several threads and written in the
// order they were filled, they give exactly the bytes of one thread doing both in turn.
class ContainerWriter
{
public:
    explicit ContainerWriter(QIODevice &device) : m_device(device)
    {
        // A private pool, so that waiting in the destructor concerns these jobs alone.
        m_pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
        // Enough in flight to keep every thread busy, few enough to bound the memory.
        m_window = 2 * qsizetype(m_pool.maxThreadCount());
    }
    ~ContainerWriter() { m_pool.waitForDone(); }

    // Takes the pending objects and empties the buffer; false once a write failed.
    bool add(QByteArray &pending, quint64 &uncompressedTotal)
    {
        // An empty buffer writes no container, so add() can be called unconditionally after the
        // last frame.
        if (pending.isEmpty())
            return true;
        // Counts the container as if stored uncompressed, with its 32 bytes of headers.
        uncompressedTotal += quint64(pending.size()) + 32;
        // The job holds its own reference to the shared bytes. The buffer is then replaced by a
        // new one, so filling it again leaves the job's data alone.
        m_queue.push_back(QtConcurrent::run(&m_pool, encodeContainer, pending));
        pending = QByteArray();
        pending.reserve(Blf::kContainerFlushSize + 256);
        // Blocks on the oldest container when too many are queued, which slows the producer to the
        // pace of compression and disk. With 8 threads, at most 16 remain queued.
        while (qsizetype(m_queue.size()) > m_window) {
            if (!writeOldest())
                return false;
        }
        return true;
    }
    // Must follow the last add(): the destructor waits for the jobs but does not write their
    // results.
    bool finish()
    {
        while (!m_queue.empty()) {
            if (!writeOldest())
                return false;
        }
        return true;
    }

private:
    bool writeOldest()
    {
        // Waits for this container even if later ones are ready, which keeps the file in order.
        const QByteArray out = m_queue.front().result();
        m_queue.pop_front();
        return m_device.write(out) == out.size();
    }

    QIODevice &m_device;
    QThreadPool m_pool;
    qsizetype m_window = 2;
    // Results in file order, oldest at the front.
    std::deque<QFuture<QByteArray>> m_queue;
};

} // namespace

QByteArray BlfFormat::systemTime(quint64 us)
{
    const Blf::SystemTime t = systemTimeOf(us);
    return QByteArray(reinterpret_cast<const char *>(&t), sizeof t);
}

CanTraceResult BlfFormat::read(const QString &path)
{
    RegularFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CanTraceResult::failure(CanTraceIo::tr("无法打开 BLF：") + file.reason());
    return read(file.file(), kTraceFrameLimit);
}

// Needs a device with a known size that can seek. Any damage fails the whole read, and frames
// decoded up to then are not returned.
CanTraceResult BlfFormat::read(QIODevice &device, qint64 frameLimit)
{
    char headerBytes[72];
    if (readFull(device, headerBytes, 72) != 72 || std::memcmp(headerBytes, "LOGG", 4) != 0)
        return CanTraceResult::failure(CanTraceIo::tr("BLF 文件头无效"));
    const quint32 headerSize = load<quint32_le>(headerBytes + 4);
    if (headerSize < 72 || headerSize > 4096)
        return CanTraceResult::failure(CanTraceIo::tr("BLF 文件头无效"));
    const qint64 fileSize = device.size();
    const quint64 declaredSize = load<quint64_le>(headerBytes + offsetof(Blf::FileHeader, fileSize));
    // Zero counts as not filled in and is accepted; any other value must match the real size,
    // which reveals a cut file.
    if (declaredSize != 0 && declaredSize != quint64(fileSize))
        return CanTraceResult::failure(CanTraceIo::tr("BLF 文件长度不完整"));
    const quint64 base =
        baseOf(load<Blf::SystemTime>(headerBytes + offsetof(Blf::FileHeader, measurementStart)));
    // A header longer than the 72 bytes read above is allowed, and the seek passes over the rest.
    if (qint64(headerSize) > fileSize || !device.seek(headerSize))
        return CanTraceResult::failure(CanTraceIo::tr("BLF 文件头截断"));

    QList<CanFrame> frames;
    InnerReader inner(base, frameLimit, frames);
    QByteArray object;
    QByteArray inflated;
    // Bytes unpacked while no frame has been found. It bounds the work spent on a file whose
    // containers hold no CAN frames.
    quint64 inflatedBeforeFrame = 0;
    while (!device.atEnd()) {
        char head[16];
        if (readFull(device, head, 16) != 16 || std::memcmp(head, "LOBJ", 4) != 0)
            return CanTraceResult::failure(CanTraceIo::tr("BLF 对象头截断或无效"));
        const auto objectBase = load<Blf::ObjectBase>(head);
        const quint32 size = objectBase.objectSize;
        if (size < 16 || size > Blf::kMaxObjectSize)
            return CanTraceResult::failure(CanTraceIo::tr("BLF 对象长度无效"));
        // The size includes the 16 bytes already read, so the check above keeps this from going
        // negative.
        const qint64 rest = qint64(size) - 16;
        // Refuse a cut object before taking memory for it.
        if (device.pos() + rest > fileSize)
            return CanTraceResult::failure(CanTraceIo::tr("BLF 对象数据截断"));
        object.resize(rest);
        if (readFull(device, object.data(), rest) != rest)
            return CanTraceResult::failure(CanTraceIo::tr("BLF 对象数据截断"));
        char padding[4];
        // Zero to three bytes, by the same rule that encodeContainer uses for writing.
        const qint64 padSize = size % 4;
        if (readFull(device, padding, padSize) != padSize)
            return CanTraceResult::failure(CanTraceIo::tr("BLF 对象填充截断"));
        // Objects outside a container are passed over whatever their type, CAN messages included.
        if (objectBase.objectType != Blf::LogContainerType)
            continue;

        if (object.size() < qsizetype(sizeof(Blf::ContainerHead)))
            return CanTraceResult::failure(CanTraceIo::tr("BLF 容器头无效"));
        const auto container = load<Blf::ContainerHead>(object.constData());
        const quint32 declared = container.uncompressedSize;
        if (declared > Blf::kMaxObjectSize)
            return CanTraceResult::failure(CanTraceIo::tr("BLF 解压长度超出上限"));
        const char *data = object.constData() + sizeof(Blf::ContainerHead);
        const qsizetype dataSize = object.size() - qsizetype(sizeof(Blf::ContainerHead));
        bool fed = false;
        // Method 0 stores the bytes as they are, so their number must equal the declared size.
        // Method 2 is zlib.
        if (container.compressionMethod == 0) {
            if (dataSize != qsizetype(declared))
                return CanTraceResult::failure(CanTraceIo::tr("BLF 容器解压或长度校验失败"));
            fed = inner.feed(QByteArray::fromRawData(data, dataSize));
        } else if (container.compressionMethod == 2) {
            if (!inflateExact(data, dataSize, inflated, declared))
                return CanTraceResult::failure(CanTraceIo::tr("BLF 容器解压或长度校验失败"));
            fed = inner.feed(inflated);
        } else {
            return CanTraceResult::failure(CanTraceIo::tr("BLF 压缩方法不支持"));
        }
        // Tested first, because reaching the limit also makes feed() return false and would
        // otherwise be reported as invalid data.
        if (!fed && inner.limitReached())
            return CanTraceResult::failure(CanTraceIo::tr("BLF 超过 1000 万帧上限"));
        if (!fed)
            return CanTraceResult::failure(CanTraceIo::tr("BLF CAN 报文属性、DLC 或数据长度无效"));
        if (frames.isEmpty()) {
            inflatedBeforeFrame += declared;
            if (inflatedBeforeFrame > Blf::kMaxInflatedBeforeFrame)
                return CanTraceResult::failure(CanTraceIo::tr("BLF 解压 %1 MiB 后仍没有 CAN 报文")
                                                   .arg(Blf::kMaxInflatedBeforeFrame >> 20));
        }
    }
    // Possible only now, since until the last container an incomplete object could still be
    // continued.
    if (!inner.restIsZero())
        return CanTraceResult::failure(CanTraceIo::tr("BLF 最后一帧不完整"));
    if (frames.isEmpty())
        return CanTraceResult::failure(CanTraceIo::tr("BLF 中没有 CAN 报文"));
    return CanTraceResult::read(std::move(frames));
}

CanTraceResult BlfFormat::write(const QString &path, const QList<CanFrame> &frames)
{
    // Writes to a temporary file that replaces the target at commit(), so an early return leaves
    // an existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return CanTraceResult::failure(CanTraceIo::tr("保存 BLF 失败：") + file.errorString());

    quint64 base = 0;
    quint64 last = 0;
    if (!frames.isEmpty()) {
        // Frames need not be sorted by time, so the whole list is searched for the earliest and
        // latest.
        quint64 minimum = frames.first().timestampUs;
        for (const CanFrame &frame : frames) {
            minimum = qMin(minimum, frame.timestampUs);
            last = qMax(last, frame.timestampUs);
        }
        // The header stores whole milliseconds, so the base is rounded down to match: a first
        // frame at 1234567 µs gives base 1234000 and an offset of 567 µs. Without this, the
        // remainder would be lost on reading back.
        base = minimum / 1000 * 1000;
    }
    Blf::FileHeader header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.signature, "LOGG", 4);
    header.headerSize = sizeof header;
    header.applicationId = 5;
    header.formatMajor = 2;
    header.formatMinor = 6;
    header.objectCount = quint32(quint64(frames.size()));
    header.measurementStart = systemTimeOf(base);
    header.lastObjectTime = systemTimeOf(qMax(last, base));
    // Reserves the header's place at the start; the file size and uncompressed size are still zero
    // here.
    if (file.write(reinterpret_cast<const char *>(&header), sizeof header) != qint64(sizeof header))
        return CanTraceResult::failure(CanTraceIo::tr("写入 BLF 文件头失败"));

    quint64 uncompressed = sizeof header;
    QByteArray pending;
    pending.reserve(Blf::kContainerFlushSize + 256);
    ContainerWriter containers(file);
    for (const CanFrame &frame : frames) {
        const int code = CanTraceIo::dlcCode(frame);
        // The cast turns a negative channel into a huge number, so one comparison covers both
        // ends. Channels 0 to 254 pass and are stored as 1 to 255.
        if (code < 0 || quint32(frame.channel) > 255 || !validFrame(frame) || frame.channel == 255)
            return CanTraceResult::failure(CanTraceIo::tr("BLF 报文属性或 CAN FD 长度无效"));
        const quint64 offset = frame.timestampUs - base;
        // The offset is multiplied by 1000 for nanoseconds just below, and a larger one would
        // overflow.
        if (offset > kMaxTimeUs)
            return CanTraceResult::failure(CanTraceIo::tr("BLF 时间范围过大"));
        appendObject(pending, frame, code, offset * 1000);
        // Flushes after a complete object, so this writer never splits one between containers.
        if (pending.size() >= Blf::kContainerFlushSize && !containers.add(pending, uncompressed))
            return CanTraceResult::failure(CanTraceIo::tr("写入 BLF 容器失败"));
    }
    // Stores the last, partly filled buffer, then waits for the containers still in the queue.
    if (!containers.add(pending, uncompressed) || !containers.finish())
        return CanTraceResult::failure(CanTraceIo::tr("写入 BLF 容器失败"));

    // The position is the end of the file at this point, so it must be taken before seeking back
    // to rewrite the header.
    header.fileSize = quint64(file.pos());
    header.uncompressedSize = uncompressed;
    if (!file.seek(0)
        || file.write(reinterpret_cast<const char *>(&header), sizeof header) != qint64(sizeof header)
        || !file.commit())
        return CanTraceResult::failure(CanTraceIo::tr("保存 BLF 失败：") + file.errorString());
    return CanTraceResult::written(frames.size());
}
