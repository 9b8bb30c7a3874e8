#pragma once

#include "charts/chartplotitem.h"

#include <QtQml/qqml.h>

// The live chart page's own C++ types, under "import brivet.charts". Every engine that loads
// the page calls it first (once per process is enough).
inline void registerChartQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<ChartPlotItem>("brivet.charts", 1, 0, "ChartPlotItem");
        return true;
    }();
    Q_UNUSED(registered);
}
