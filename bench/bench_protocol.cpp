// Speed of the wire codec on a saturated CAN FD receive stream and of packing
// transmit batches. Figures are also printed as lines "result NAME VALUE UNIT".

#include "benchresultreporter.h"
#include "protocol.h"

#include <benchmark/benchmark.h>

namespace {

void append16(QByteArray &out, quint32 v)
{
    // Low byte first: 0x0102 goes out as 02 01. Bits above the lower 16 are dropped.
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void append32(QByteArray &out, quint32 v)
{
    // The low half goes first, so 0x18DA0001 becomes 01 00 DA 18.
    append16(out, v & 0xFFFF);
    append16(out, v >> 16);
}

void appendHeader(QByteArray &out, quint8 code, int length, quint32 deviceTime)
{
    // The header takes 9 bytes: two sync bytes, the code, a 16-bit length and a 32-bit time. The
    // length counts the payload alone, so 7 * 72 = 504 makes a packet of 513 bytes.
    out.append(char(0x5A));
    out.append(char(0xA5));
    out.append(char(code));
    append16(out, quint32(length));
    append32(out, deviceTime);
}

// Back-to-back 0x28 batches of seven 64-byte CAN FD frames (513 bytes each, about
// one USB read), with a transmit acknowledgement after every eighth batch.
QByteArray saturatedFdStream(int bytes)
{
    QByteArray stream;
    quint32 time = 1000;
    int batch = 0;
    // The size is tested before a batch is added, so the stream ends on a whole packet and may run
    // somewhat past the requested size.
    while (stream.size() < bytes) {
        appendHeader(stream, 0x28, 7 * 72, time);
        for (int r = 0; r < 7; ++r) {
            // One record is 72 bytes: 4 for the identifier, 2 for the time offset, 1 for flags, 1
            // for the length code and 64 of data.
            append32(stream, 0x18DA0000u + quint32(r));
            // Offsets rise by 110 per record, so seven records span the 770 by which the batch
            // time advances below.
            append16(stream, quint32(r * 110));
            stream.append(char(0x0D)); // extended, CAN FD, bit-rate switch
            stream.append(char(15));
            // The highest payload byte is 63 + 6 = 69, below 0x5A, so the data cannot look like a
            // sync byte.
            for (int i = 0; i < 64; ++i)
                stream.append(char(i + r));
        }
        if (++batch % 8 == 0) {
            appendHeader(stream, 0x31, 10, time);
            stream.append(QByteArray::fromHex("01000010000200052000"));
        }
        time += 770;
    }
    return stream;
}

const QByteArray &stream()
{
    // Built once on first use and shared by the benchmarks, so that generating it stays out of the
    // timed loops.
    static const QByteArray s = saturatedFdStream(1 << 20);
    return s;
}

void BM_ParseRawUsbStream(benchmark::State &state)
{
    const QByteArray &s = stream();
    const auto *data = reinterpret_cast<const quint8 *>(s.constData());
    QList<protocol::DiscardedSpan> spans;
    qint64 packets = 0;
    for (auto _ : state) {
        int consumed = 0;
        const QList<protocol::ParsedPacket> got =
            protocol::parseRawUsbStream(data, int(s.size()), consumed, &spans);
        packets += got.size();
        benchmark::DoNotOptimize(consumed);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * s.size());
    // A rate counter is divided by the elapsed time, so the raw packet total is passed.
    state.counters["packets/s"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseRawUsbStream);

// As the receive path runs: 512-byte reads appended to a fragment buffer, the
// splitter over the buffer, the consumed bytes removed, every batch decoded.
void BM_ReceivePathReadsAndDecode(benchmark::State &state)
{
    const QByteArray &s = stream();
    constexpr int kRead = 512;
    qint64 frames = 0;
    for (auto _ : state) {
        // A fresh buffer for each pass keeps leftovers of one pass from reaching the next.
        QByteArray pending;
        QList<protocol::DiscardedSpan> spans;
        QList<CanFrame> decoded;
        for (int at = 0; at < s.size(); at += kRead) {
            pending.append(s.constData() + at, qMin(kRead, int(s.size()) - at));
            int consumed = 0;
            const QList<protocol::ParsedPacket> packets = protocol::parseRawUsbStream(
                reinterpret_cast<const quint8 *>(pending.constData()), int(pending.size()),
                consumed, &spans);
            // The incomplete tail stays for the next read. The first 512-byte read is one byte
            // short of the 513-byte packet, so that packet completes only with the second read.
            pending.remove(0, consumed);
            for (const protocol::ParsedPacket &p : packets) {
                if (p.code == 0x28)
                    protocol::buildCanFramesFromBatch(p.bytes, decoded);
            }
            frames += decoded.size();
            // The decoder appends, so without this clear the frames of earlier reads would be
            // counted again.
            decoded.clear();
        }
        benchmark::DoNotOptimize(pending.size());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * s.size());
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceivePathReadsAndDecode);

void BM_BuildCanFramesFromBatch(benchmark::State &state)
{
    // Exactly the first batch: 9 header bytes plus seven records of 72.
    const QByteArray packet = stream().left(513);
    QList<CanFrame> frames;
    frames.reserve(8);
    for (auto _ : state) {
        frames.clear();
        benchmark::DoNotOptimize(protocol::buildCanFramesFromBatch(packet, frames));
    }
    state.SetItemsProcessed(qint64(state.iterations()) * 7);
}
BENCHMARK(BM_BuildCanFramesFromBatch);

void BM_PackTxBatch(benchmark::State &state)
{
    const bool fd = state.range(0) != 0;
    QList<CanFrame> frames;
    for (int i = 0; i < (fd ? 5 : 10); ++i) {
        CanFrame f;
        f.canId = 0x100u + quint32(i);
        f.isFd = fd;
        f.isBrs = fd;
        f.dlc = fd ? 64 : 8;
        f.data = QByteArray(f.dlc, char(i));
        frames.append(f);
    }
    quint16 seq = 0;
    for (auto _ : state) {
        const QByteArray batch = protocol::packTxBatch(frames, seq);
        // The number advances by one per frame and wraps at 16 bits: 65530 plus ten frames gives
        // 4.
        seq = quint16(seq + frames.size());
        benchmark::DoNotOptimize(batch.constData());
    }
    state.SetItemsProcessed(qint64(state.iterations()) * frames.size());
    state.SetLabel(fd ? "5 CAN FD 64-byte frames" : "10 classic 8-byte frames");
}
// Argument 0 packs the ten classic frames, argument 1 the five CAN FD frames.
BENCHMARK(BM_PackTxBatch)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char **argv)
{
    return benchresult::runGoogleBenchmarks(argc, argv, "protocol");
}
