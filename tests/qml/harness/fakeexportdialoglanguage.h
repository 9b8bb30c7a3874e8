#pragma once

#include "fakebackend.h"

// Stands for ExportDialogLanguage: only counts its calls (callCount("useEnglish")).
class FakeExportDialogLanguage : public FakeBackend
{
    Q_OBJECT

public:
    explicit FakeExportDialogLanguage(QObject *parent = nullptr);

    Q_INVOKABLE void useEnglish();
    Q_INVOKABLE void restore();
};
