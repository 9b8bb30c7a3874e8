/*
 * Hands the QML update popup tests a setup object that prepares application and engine.
 */
#include "updatepopupssetup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(tst_qml_updatepopups, UpdatePopupsSetup)
