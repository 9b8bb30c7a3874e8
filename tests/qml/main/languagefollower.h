#pragma once

#include <QObject>
#include <QPointer>
#include <QTranslator>

class AppConfig;
class QmlTestHarness;
class QQmlEngine;

// The program's language switch for the tests' engine: on every configChanged of the
// harness's AppConfig the English catalogue is installed exactly while the language is 1,
// and the engine retranslates when that changes. Follows a settings object replaced by
// the harness.
class LanguageFollower : public QObject
{
    Q_OBJECT

public:
    LanguageFollower(QmlTestHarness *harness, QQmlEngine *engine);
    ~LanguageFollower() override;

private:
    void follow();
    void apply();

    QmlTestHarness *m_harness = nullptr;
    QQmlEngine *m_engine = nullptr;
    QPointer<AppConfig> m_config;
    QMetaObject::Connection m_connection;
    QTranslator m_translator;
    bool m_catalogueLoaded = false;
    bool m_installed = false;
};
