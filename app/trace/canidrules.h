#pragma once

#include <QList>
#include <QString>

// One identifier range of the software filter, bounds inclusive.
struct CanIdRange
{
    quint32 first = 0;
    quint32 last = 0;
    friend bool operator==(const CanIdRange &a, const CanIdRange &b)
    {
        return a.first == b.first && a.last == b.last;
    }
};

// The identifier rule language of the trace filter: hexadecimal identifiers and ranges
// separated by commas ("0x123, 0x180-0x18F"). A pure parser, no state.
namespace CanIdRules {

// Parses rules into sorted, merged ranges. Returns an empty string on success, else one of
// two untranslated texts of the context "CanFilterProxyModel"; ranges is untouched then.
QString parse(const QString &rules, QList<CanIdRange> *ranges);

// True when id lies in one of the sorted, merged ranges (one bisection).
bool contains(const QList<CanIdRange> &ranges, quint32 id);

} // namespace CanIdRules
