/*
 * Logs each call by name through the shared FakeBackend record and switches no language, so a test
 * can check that useEnglish and restore are paired.
 */
#include "fakeexportdialoglanguage.h"

FakeExportDialogLanguage::FakeExportDialogLanguage(QObject *parent)
    : FakeBackend(QStringLiteral("ExportDialogLanguage"), parent)
{
}

void FakeExportDialogLanguage::useEnglish()
{
    record(QStringLiteral("useEnglish"));
}

void FakeExportDialogLanguage::restore()
{
    record(QStringLiteral("restore"));
}
