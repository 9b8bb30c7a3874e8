#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>

// Base of the QML test doubles: every call a fake receives goes into its call log, in
// order and with its arguments, and into the harness's journal across all fakes. Tests
// set the state QML reads through the fakes' writable properties and make them emit
// their signals by calling the signals from QML.
class FakeBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList callLog READ callLog NOTIFY callLogChanged)

public:
    using Journal = std::function<void(const QString &entry)>;

    explicit FakeBackend(const QString &contextName, QObject *parent = nullptr);

    QString contextName() const { return m_contextName; }
    void setJournal(Journal journal) { m_journal = std::move(journal); }

    // Each entry is {name, args}.
    QVariantList callLog() const { return m_log; }
    Q_INVOKABLE int callCount(const QString &name) const;
    // The arguments of the newest call of `name`; empty when there was none.
    Q_INVOKABLE QVariantList lastArgs(const QString &name) const;
    Q_INVOKABLE QStringList callNames() const;
    // What an invokable of that name returns from now on (until resetFake).
    Q_INVOKABLE void setFakeResult(const QString &name, const QVariant &value);
    // Clears the log and the results and gives every writable property its initial value.
    Q_INVOKABLE void resetFake();

    // Remembers the current writable properties as the initial state; called once after
    // construction.
    void takeDefaults();

signals:
    void callLogChanged();
    void called(const QString &name, const QVariantList &args);

protected:
    void record(const QString &name, const QVariantList &args = {});
    QVariant fakeResult(const QString &name, const QVariant &fallback) const;
    // Child fakes and models that a reset clears too.
    virtual void resetChildren() {}

private:
    QString m_contextName;
    Journal m_journal;
    QVariantList m_log;
    QHash<QString, QVariant> m_results;
    QHash<QByteArray, QVariant> m_defaults;
};
