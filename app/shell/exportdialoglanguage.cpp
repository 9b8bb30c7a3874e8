#include "shell/exportdialoglanguage.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

std::optional<ExportDialogLanguage::Platform> ExportDialogLanguage::systemPlatform()
{
#ifdef Q_OS_WIN
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    Platform platform;
    platform.getPreferredLanguages = [](quint32 flags, quint32 *count, char16_t *buffer, quint32 *size) {
        ULONG n = 0;
        ULONG chars = *size;
        const BOOL ok = ::GetProcessPreferredUILanguages(flags, &n, reinterpret_cast<PZZWSTR>(buffer), &chars);
        *count = n;
        *size = chars;
        return ok != FALSE;
    };
    platform.setPreferredLanguages = [](quint32 flags, const char16_t *list, quint32 *count) {
        ULONG n = 0;
        const BOOL ok = ::SetProcessPreferredUILanguages(flags, reinterpret_cast<PCZZWSTR>(list), &n);
        *count = n;
        return ok != FALSE;
    };
    return platform;
#else
    return std::nullopt;
#endif
}

ExportDialogLanguage::ExportDialogLanguage(QObject *parent)
    : ExportDialogLanguage(systemPlatform(), parent)
{
}

ExportDialogLanguage::ExportDialogLanguage(std::optional<Platform> platform, QObject *parent)
    : QObject(parent), m_platform(std::move(platform))
{
}

ExportDialogLanguage::~ExportDialogLanguage()
{
    restore();
}

void ExportDialogLanguage::useEnglish()
{
    // A second call while English is on must not save English as the list to go back to.
    if (!m_platform || !m_saved.empty())
        return;

    quint32 count = 0;
    quint32 size = 0;
    if (!m_platform->getPreferredLanguages(LanguageNameFlag, &count, nullptr, &size) || size == 0)
        return;

    m_saved.assign(size, u'\0');
    bool ok = m_platform->getPreferredLanguages(LanguageNameFlag, &count, m_saved.data(), &size);
    quint32 set = 0;
    if (ok) {
        static const char16_t english[] = u"en-US\0";
        ok = m_platform->setPreferredLanguages(LanguageNameFlag, english, &set);
    }
    if (!ok) {
        m_saved.clear();
        return;
    }
    if (set == 0)
        restore();
}

void ExportDialogLanguage::restore()
{
    if (!m_platform || m_saved.empty())
        return;
    // An empty saved list means the process had none of its own: clear it again.
    const char16_t *list = m_saved.front() == u'\0' ? nullptr : m_saved.data();
    quint32 count = 0;
    // On failure the list stays saved, so a later restore (or the destructor) tries again.
    if (m_platform->setPreferredLanguages(LanguageNameFlag, list, &count))
        m_saved.clear();
}
