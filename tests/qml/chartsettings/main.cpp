/*
 * Starts Qt Quick Test with ChartTestSetup preparing the QML engine.
 */
#include "charttestsetup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(tst_qml_chartsettings, ChartTestSetup)
