#pragma once

#include "tracefiles/cantraceio.h"

#include <QCoreApplication>

class QIODevice;

// The CSV trace (one row per frame) and the grouped-result CSV (one row per identifier group).
class CanTraceCsv
{
    Q_DECLARE_TR_FUNCTIONS(CanTraceCsv)

public:
    CanTraceCsv() = delete;

    enum AggregateSummaries {
        AllowAggregateSummaries = 0,   // a grouped-result file reads as frames, its Count ignored
        RejectAggregateSummaries = 1,  // a grouped-result file is refused
    };

    static CanTraceResult write(const QString &path, const QList<CanFrame> &frames);
    static CanTraceResult writeAggregate(const QString &path, const QList<CanTraceAggregateRow> &rows);
    static CanTraceResult read(const QString &path, AggregateSummaries policy);
    static CanTraceResult read(QIODevice &device, AggregateSummaries policy,
                               qint64 frameLimit = kTraceFrameLimit);
    static QString frameType(const CanFrame &frame);
};
