#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

// Switches the process's preferred UI languages to "en-US" while a native file dialog is open,
// so that the dialog speaks English, and gives the saved list back afterwards. Where the
// platform has no such list (Linux) both calls do nothing.
class ExportDialogLanguage : public QObject
{
    Q_OBJECT

public:
    // MUI_LANGUAGE_NAME: languages as names ("en-US"), not as numeric identifiers.
    static constexpr quint32 LanguageNameFlag = 0x8;

    // The two calls of the platform. A list is UTF-16 names, each ended by a NUL, the whole
    // ended by one more NUL; sizes count UTF-16 units including every NUL.
    struct Platform
    {
        // (flags, language count out, buffer or null, size in/out) -> success
        std::function<bool(quint32, quint32 *, char16_t *, quint32 *)> getPreferredLanguages;
        // (flags, list or null to clear, languages set out) -> success
        std::function<bool(quint32, const char16_t *, quint32 *)> setPreferredLanguages;
    };

    // The platform's own calls, or none where there are none.
    static std::optional<Platform> systemPlatform();

    explicit ExportDialogLanguage(QObject *parent = nullptr);
    ExportDialogLanguage(std::optional<Platform> platform, QObject *parent = nullptr);
    ~ExportDialogLanguage() override;

    Q_INVOKABLE void useEnglish();
    Q_INVOKABLE void restore();

    bool hasSavedList() const { return !m_saved.empty(); }

private:
    std::optional<Platform> m_platform;
    // The list in force before useEnglish(); empty when nothing is saved. Keeps its storage
    // after a restore.
    std::vector<char16_t> m_saved;
};
