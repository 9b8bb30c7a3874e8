#pragma once

#include "dbc/dbcreceivemodel.h"

#include <QtQml/qqml.h>

// The DBC page's own C++ types, under "import brivet.dbc". Inline, so the DBC library itself
// needs no QML; every engine that loads the page calls it first (once per process is enough).
inline void registerDbcQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<DbcReceiveModel>("brivet.dbc", 1, 0, "DbcReceiveModel");
        return true;
    }();
    Q_UNUSED(registered);
}
