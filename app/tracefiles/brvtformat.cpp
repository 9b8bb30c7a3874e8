#include "brvtformat.h"

#include "brvtlayout.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>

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
    if (!validFrame(frame))
        return false;
    // validFrame bounds the data to 64 bytes, so the record fits this buffer.
    char payload[Brvt::kMaxPayload];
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
    if (!writeAll(device, &record, sizeof record))
        return false;
    return writeAll(device, payload, length);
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
    char payload[Brvt::kMaxPayload];
    for (;;) {
        if (device.atEnd())
            return CanTraceResult::failure(CanTraceIo::tr("BRVT 文件未正常结束：缺少结束记录"));
        Brvt::RecordHead record;
        if (readFull(device, &record, sizeof record) != qint64(sizeof record))
            return CanTraceResult::failure(CanTraceIo::tr("BRVT 文件不完整：缺少记录头"));
        const quint32 length = record.length;
        if (length == 0) {
            quint64_le count;
            const bool complete = readFull(device, &count, sizeof count) == qint64(sizeof count);
            if (!complete || quint64(count) != quint64(frames.size())
                || record.checksum != Brvt::kEndMarker || !device.atEnd())
                return CanTraceResult::failure(CanTraceIo::tr("BRVT 结束记录或报文数量校验失败"));
            return CanTraceResult::read(std::move(frames));
        }
        if (length < Brvt::kMinPayload || length > Brvt::kMaxPayload)
            return CanTraceResult::failure(CanTraceIo::tr("BRVT 报文长度无效"));
        if (readFull(device, payload, length) != qint64(length)
            || crc32(payload, length) != record.checksum)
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
    for (const CanFrame &frame : frames) {
        if (!append(file, frame))
            return CanTraceResult::failure(CanTraceIo::tr("写入 BRVT 报文失败"));
    }
    if (!finish(file, quint64(frames.size())) || !file.commit())
        return CanTraceResult::failure(CanTraceIo::tr("保存 BRVT 失败：") + file.errorString());
    return CanTraceResult::written(frames.size());
}
