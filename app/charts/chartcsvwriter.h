#pragma once

#include "charts/charttrack.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

// Writes every cached sample of every track as the chart CSV: UTF-8 with a byte-order mark,
// LF line ends, one row per sample grouped by track. Rows are formatted into a large buffer
// that goes to the device in chunks, each write's count checked; the fields that are the
// same for every row of a track are formatted once.
class ChartCsvWriter
{
public:
    static const char *header(); // the header line without BOM and line feed
    // Every double quote doubled, the whole text enclosed in quotes.
    static QString csvField(const QString &text);
    // False when a write fails or is short.
    static bool write(QIODevice &out, const QList<ChartTrack> &tracks);
};
