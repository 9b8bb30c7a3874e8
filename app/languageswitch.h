#pragma once

#include <functional>

class AppConfig;
class QCoreApplication;
class QObject;
class QTranslator;

// Installs the English catalogue while the language setting is 1 and the catalogue loaded,
// removes it otherwise, and retranslates only when that state changes. Returns whether it did.
bool switchLanguage(QCoreApplication &app, QTranslator &translator, const AppConfig &config,
                    bool catalogueLoaded, bool &translatorInstalled, const std::function<void()> &retranslate);

// Runs the switch on every configChanged for as long as context lives, then once at once.
// The flags are the caller's and must outlive context.
void connectLanguageSwitch(QCoreApplication &app, QTranslator &translator, AppConfig &config, QObject &context,
                           const bool &catalogueLoaded, bool &translatorInstalled,
                           std::function<void()> retranslate);
