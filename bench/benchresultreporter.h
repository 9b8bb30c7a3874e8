#pragma once

// Google Benchmark programs: the usual console table, and after it every run's time and
// counters as lines "result PREFIX.BENCHMARK.FIGURE VALUE UNIT" (benchresult.h).

#include "benchresult.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

namespace benchresult {

// Letters, digits and underscores only, so that a name stays one word: "BM_PackTxBatch/1"
// becomes "BM_PackTxBatch_1", "packets/s" becomes "packets_per_s".
inline QString nameWord(const std::string &text)
{
    QString out = QString::fromStdString(text).replace(QStringLiteral("/s"), QStringLiteral("_per_s"));
    for (QChar &c : out) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return out;
}

class Reporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so that piped result lines start at the line's start.
    explicit Reporter(const char *prefix)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular), m_prefix(QString::fromLatin1(prefix))
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const QString name = m_prefix + QLatin1Char('.') + nameWord(run.benchmark_name());
            print(name + QStringLiteral(".real_time"), run.GetAdjustedRealTime(),
                  benchmark::GetTimeUnitString(run.time_unit));
            for (const auto &[key, counter] : run.counters) {
                const std::string unit = key == "items_per_second" ? "items/s"
                                       : key == "bytes_per_second" ? "bytes/s"
                                                                   : key;
                print(name + QLatin1Char('.') + nameWord(key), counter.value, unit.c_str());
            }
        }
    }

private:
    QString m_prefix;
};

// In place of benchmark_main.
inline int runGoogleBenchmarks(int argc, char **argv, const char *prefix)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter(prefix);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchresult
