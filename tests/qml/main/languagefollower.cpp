/*
 * Keeps one application-wide translator in step with the language of the harness's current
 * AppConfig. follow() binds to the settings object, again after each replacement, and ends in
 * apply(), which acts only when the wanted state differs from m_installed.
 */
#include "languagefollower.h"

#include "appconfig.h"
#include "qmltestharness.h"

#include <QCoreApplication>
#include <QQmlEngine>

LanguageFollower::LanguageFollower(QmlTestHarness *harness, QQmlEngine *engine)
    : QObject(engine), m_harness(harness), m_engine(engine)
{
    m_catalogueLoaded = m_translator.load(QStringLiteral(":/i18n/brivet_en.qm"));
    connect(harness, &QmlTestHarness::appConfigChanged, this, &LanguageFollower::follow);
    follow();
}

LanguageFollower::~LanguageFollower()
{
    if (m_installed)
        QCoreApplication::removeTranslator(&m_translator);
}

void LanguageFollower::follow()
{
    // The replaced settings object lives until its deferred deletion, so its signal must no longer
    // reach apply().
    disconnect(m_connection);
    m_config = m_harness->appConfig();
    if (m_config)
        m_connection = connect(m_config, &AppConfig::configChanged, this, &LanguageFollower::apply);
    apply();
}

void LanguageFollower::apply()
{
    const bool wanted = m_config && m_config->language() == 1 && m_catalogueLoaded;
    if (wanted == m_installed)
        return;
    if (wanted)
        QCoreApplication::installTranslator(&m_translator);
    else
        QCoreApplication::removeTranslator(&m_translator);
    m_installed = wanted;
    m_engine->retranslate();
}
