/*
 * Feeds the chart tests known input and gives them a plain CSV to compare with. Time runs on two
 * separate scales: SteppedClock gives the manager nanoseconds, while FrameFeeder stamps frames in
 * microseconds from its own running total, so neither moves the other. Rows and settings start
 * from the ChartParameters defaults and take a test's changes on top unchecked, so refused values
 * can be built the same way as good ones.
 */
#pragma once

// Small fixtures for the chart tests and benchmarks: a stepped clock, frames and batches,
// parameter rows and settings, and the straightforward CSV exporter the fast one must equal.

#include "canframe.h"
#include "chartbitfield.h"
#include "chartcsvwriter.h"
#include "chartparameters.h"
#include "realtimechartmanager.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>
#include <QVariantMap>

namespace ChartTest {

// The manager's clock, moved on by the test.
struct SteppedClock
{
    qint64 ns = 0;
    void advanceMs(qint64 ms) { ns += ms * 1000000; }
    void advanceNs(qint64 n) { ns += n; }
    void attach(RealtimeChartManager &manager)
    {
        // The manager gets a function that reads this object, so later advances show without
        // attaching again, and the clock must stay in place for as long as the manager may ask for
        // the time.
        manager.setClockForTest([this] { return ns; });
    }
};

inline CanFrame frame(quint32 id, const QByteArray &data, bool extended = false, bool fd = false,
                      quint64 timestampUs = 1000)
{
    CanFrame f;
    f.canId = id;
    f.data = data;
    // The byte count itself, for FD frames too: 64 bytes give 64, not a length code.
    f.dlc = quint8(data.size());
    f.isExtended = extended;
    f.isFd = fd;
    f.timestampUs = timestampUs;
    return f;
}

// Builds the batches of a poll every `tickMs` at `framesPerSecond`, cycling over templates
// whose first two bytes carry a running little-endian counter.
class FrameFeeder
{
public:
    // The template list must hold at least one frame, since nextBatch takes the count modulo its
    // size.
    FrameFeeder(QList<CanFrame> templates, int framesPerSecond, int tickMs = 5)
        : tickMs(tickMs), templates(std::move(templates)), perTick(double(framesPerSecond) * tickMs / 1000.0)
    {
    }
    QList<CanFrame> nextBatch()
    {
        // The fraction is carried over so the long-run rate holds: 500 frames a second at 5 ms is
        // 2.5 a tick, giving batches of 2, 3, 2, 3.
        carry += perTick;
        const int n = int(carry);
        carry -= n;
        QList<CanFrame> batch;
        batch.reserve(n);
        for (int i = 0; i < n; ++i) {
            CanFrame f = templates.at(int(count % quint64(templates.size())));
            // Shorter frames keep their data. The counter runs across the templates and wraps
            // after 65,536 frames; count 0x1234 is stored as 34 12.
            if (f.data.size() >= 2) {
                f.data[0] = char(count & 0xFF);
                f.data[1] = char((count >> 8) & 0xFF);
            }
            f.timestampUs = timeUs + quint64(i);
            ++count;
            batch.append(f);
        }
        // Time moves on by a full tick even when the batch came out empty.
        timeUs += quint64(tickMs) * 1000;
        return batch;
    }
    // Changing this later alters the timestamps but not perTick, which the constructor worked out.
    int tickMs;

private:
    QList<CanFrame> templates;
    double perTick;
    double carry = 0;
    quint64 count = 0;
    quint64 timeUs = 0;
};

inline QVariantMap row(const QVariantMap &changes = {}, int index = 0)
{
    QVariantMap r = ChartParameters::defaultParameter(index);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

inline QVariantMap settings(const QVariantMap &changes = {})
{
    QVariantMap s = ChartParameters::defaultSettings();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        s.insert(it.key(), it.value());
    return s;
}

// The straightforward exporter: a text stream with QString::number, as the file was first
// written.
inline bool referenceCsv(QIODevice &out, const QList<ChartTrack> &tracks)
{
    QTextStream stream(&out);
    stream.setEncoding(QStringConverter::Utf8);
    stream.setGenerateByteOrderMark(true);
    stream << ChartCsvWriter::header() << '\n';
    for (const ChartTrack &t : tracks) {
        for (const ChartSample &s : t.samples) {
            stream << QString::number(s.captureTime, 'f', 6) << ',' << QString::number(s.hardwareTimestamp) << ','
                   << QString::number(s.segment) << ',' << QString::number(s.channel) << ','
                   << ChartCsvWriter::csvField(t.config.value(QStringLiteral("idHex")).toString()) << ','
                   << ChartCsvWriter::csvField(t.config.value(QStringLiteral("name")).toString()) << ','
                   << ChartCsvWriter::csvField(t.config.value(QStringLiteral("unit")).toString()) << ','
                   << ChartCsvWriter::csvField(ChartBitField::rawText(t, s.rawBits)) << ','
                   << QString::number(s.value, 'g', 17) << ',' << QString::number(t.startByte) << ','
                   << QString::number(t.startBit) << ',' << QString::number(t.bits) << ','
                   << (t.endian == 0 ? "LE" : "BE") << ',' << QString::number(t.type) << ','
                   << QString::number(t.factor, 'g', 17) << ',' << QString::number(t.offset, 'g', 17) << ','
                   << QString::number(t.logicValue) << '\n';
        }
    }
    // Pushes the buffered text to the device first; otherwise a failed write could be missed by
    // the status check.
    stream.flush();
    return stream.status() == QTextStream::Ok;
}

} // namespace ChartTest
