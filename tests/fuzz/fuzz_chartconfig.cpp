// The chart configuration reader on any bytes: it never crashes, a document it accepts and
// that validates applies to the manager and serialises to a document that reads back to the
// same rows and settings.
#include "chartconfigfile.h"
#include "chartparameters.h"
#include "realtimechartmanager.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(ChartConfigFile::kMaxBytes))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QVariantList rows;
    QVariantMap settings;
    if (!ChartConfigFile::parse(bytes, rows, settings))
        return 0;
    if (!ChartParameters::validate(rows, settings).isEmpty())
        return 0;

    QVariantList again;
    QVariantMap againSettings;
    if (!ChartConfigFile::parse(ChartConfigFile::serialise(rows, settings), again, againSettings)
        || again != rows || againSettings != settings)
        std::abort();

    RealtimeChartManager manager;
    if (!manager.applyConfiguration(rows, settings) || manager.trackRecords().size() != rows.size())
        std::abort();
    for (const auto &track : manager.trackRecords())
        if (track.startByte * 8 + track.startBit + track.bits > track.dataLength * 8 || track.bits < 1 || track.bits > 64)
            std::abort();
    manager.snapshot(10);
    return 0;
}
