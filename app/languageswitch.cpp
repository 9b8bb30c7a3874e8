/*
 * Keeps the installed translator in step with the language setting. connectLanguageSwitch applies
 * the setting once and again on each configChanged; switchLanguage compares the wanted state with
 * the caller's flag, so a change to another setting ends at that check. The flag must therefore
 * mirror what is really installed.
 */
#include "languageswitch.h"

#include "shell/appconfig.h"

#include <QCoreApplication>
#include <QTranslator>

bool switchLanguage(QCoreApplication &app, QTranslator &translator, const AppConfig &config,
                    bool catalogueLoaded, bool &translatorInstalled, const std::function<void()> &retranslate)
{
    const bool english = config.language() == 1 && catalogueLoaded;
    if (english == translatorInstalled)
        return false;
    if (english)
        app.installTranslator(&translator);
    else
        app.removeTranslator(&translator);
    translatorInstalled = english;
    // Runs after the translator has changed, so texts are looked up in the new language.
    if (retranslate)
        retranslate();
    return true;
}

void connectLanguageSwitch(QCoreApplication &app, QTranslator &translator, AppConfig &config, QObject &context,
                           const bool &catalogueLoaded, bool &translatorInstalled,
                           std::function<void()> retranslate)
{
    const auto apply = [&app, &translator, &config, &catalogueLoaded, &translatorInstalled,
                        retranslate = std::move(retranslate)] {
        switchLanguage(app, translator, config, catalogueLoaded, translatorInstalled, retranslate);
    };
    QObject::connect(&config, &AppConfig::configChanged, &context, apply);
    apply();
}
