/*
 * Keeps the call log, the preset results and the property defaults that the fakes share. A fake's
 * method hands its name and arguments to record and, where it has an answer to give, gets it from
 * fakeResult. takeDefaults has to run before resetFake can restore properties, since a reset
 * writes back just what was captured.
 */
#include "fakebackend.h"

#include <QMetaProperty>
#include <QVariantMap>

FakeBackend::FakeBackend(const QString &contextName, QObject *parent)
    : QObject(parent), m_contextName(contextName)
{
}

int FakeBackend::callCount(const QString &name) const
{
    int count = 0;
    for (const QVariant &entry : m_log)
        count += entry.toMap().value(QStringLiteral("name")).toString() == name ? 1 : 0;
    return count;
}

QVariantList FakeBackend::lastArgs(const QString &name) const
{
    for (auto it = m_log.crbegin(); it != m_log.crend(); ++it) {
        const QVariantMap entry = it->toMap();
        if (entry.value(QStringLiteral("name")).toString() == name)
            return entry.value(QStringLiteral("args")).toList();
    }
    return {};
}

QStringList FakeBackend::callNames() const
{
    QStringList names;
    for (const QVariant &entry : m_log)
        names << entry.toMap().value(QStringLiteral("name")).toString();
    return names;
}

void FakeBackend::setFakeResult(const QString &name, const QVariant &value)
{
    m_results.insert(name, value);
}

void FakeBackend::resetFake()
{
    const QMetaObject *meta = metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const auto it = m_defaults.constFind(property.name());
        // Properties missing from the defaults are passed over, and one that already holds its
        // initial value is not written, so its setter does not run.
        if (it != m_defaults.constEnd() && property.read(this) != *it)
            property.write(this, *it);
    }
    m_results.clear();
    resetChildren();
    // Emptied after the property writes and resetChildren, because calls recorded during those
    // steps would otherwise stay in the fresh log.
    m_log.clear();
    emit callLogChanged();
}

void FakeBackend::takeDefaults()
{
    m_defaults.clear();
    const QMetaObject *meta = metaObject();
    // Starting past QObject's own properties keeps objectName out of the defaults.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.isWritable())
            m_defaults.insert(property.name(), property.read(this));
    }
}

void FakeBackend::record(const QString &name, const QVariantList &args)
{
    // Appended before the journal and the signals run, so a handler of called already finds this
    // call through callCount and lastArgs.
    m_log.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("args"), args}});
    if (m_journal)
        m_journal(m_contextName + QLatin1Char('.') + name);
    emit callLogChanged();
    emit called(name, args);
}

QVariant FakeBackend::fakeResult(const QString &name, const QVariant &fallback) const
{
    // A stored value wins even if it is an invalid QVariant; the fallback serves only names
    // without an entry.
    return m_results.value(name, fallback);
}
