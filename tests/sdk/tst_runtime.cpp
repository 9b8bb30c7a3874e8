// The time base is a process-wide singleton, so it has a test executable of its own
// and the race on first use must run before anything else touches it.
#include "runtime.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QMutex logMutex;
QStringList logLines;

void captureMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        return;
    QMutexLocker lock(&logMutex);
    logLines.append(message);
}

int countLines(const QString &text)
{
    QMutexLocker lock(&logMutex);
    return int(logLines.count(text));
}

} // namespace

class TestRunTime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void concurrentFirstUseCreatesOneObject();
    void absoluteModeCountsFromCreation();
    void deltaModeCountsFromPreviousReading();
    void anyNonZeroModeMeansDelta();

private:
    // A clock started before the object exists bounds every reading from both sides.
    QElapsedTimer m_clock;
    qint64 m_createdBy = 0; // test-clock time by which the object certainly existed
};

void TestRunTime::initTestCase()
{
    qInstallMessageHandler(captureMessages);
    m_clock.start();
}

void TestRunTime::concurrentFirstUseCreatesOneObject()
{
    constexpr int threadCount = 8;
    std::atomic<bool> go{false};
    std::vector<RunTime *> seen(threadCount, nullptr);
    // std::thread, so that the join is visible to the thread sanitizer.
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[size_t(i)] = RunTime::instance();
        });
    }
    go = true;
    for (std::thread &t : threads)
        t.join();
    m_createdBy = m_clock.elapsed();

    QVERIFY(seen.front() != nullptr);
    for (RunTime *p : seen)
        QCOMPARE(p, seen.front());
    QCOMPARE(RunTime::instance(), seen.front());
    QCOMPARE(countLines(QStringLiteral("Singleton initialized")), 1);
    QCOMPARE(countLines(QString::fromUtf8("新建time")), 1);
    QMutexLocker lock(&logMutex);
    QVERIFY(logLines.indexOf(QString::fromUtf8("新建time"))
            < logLines.indexOf(QStringLiteral("Singleton initialized")));
}

void TestRunTime::absoluteModeCountsFromCreation()
{
    RunTime *rt = RunTime::instance();
    rt->setTimeMode(0);

    const qint64 before1 = m_clock.elapsed();
    const qint64 first = rt->getCnt();
    const qint64 after1 = m_clock.elapsed();
    QThread::msleep(10);
    const qint64 before2 = m_clock.elapsed();
    const qint64 second = rt->getCnt();
    const qint64 after2 = m_clock.elapsed();

    // Created between test-clock 0 and m_createdBy; one ms of rounding either way.
    QVERIFY2(first >= before1 - m_createdBy - 1 && first <= after1 + 1, qPrintable(QString::number(first)));
    QVERIFY2(second >= before2 - m_createdBy - 1 && second <= after2 + 1, qPrintable(QString::number(second)));
    const qint64 diff = second - first;
    QVERIFY2(diff >= before2 - after1 - 1 && diff <= after2 - before1 + 1, qPrintable(QString::number(diff)));
}

void TestRunTime::deltaModeCountsFromPreviousReading()
{
    RunTime *rt = RunTime::instance();
    rt->setTimeMode(0);
    const qint64 before0 = m_clock.elapsed();
    rt->getCnt();
    const qint64 after0 = m_clock.elapsed();
    QThread::msleep(5);

    // The switch does not reset the base: the first delta is since the last absolute reading.
    rt->setTimeMode(1);
    const qint64 before1 = m_clock.elapsed();
    const qint64 delta1 = rt->getCnt();
    const qint64 after1 = m_clock.elapsed();
    QVERIFY2(delta1 >= before1 - after0 - 1 && delta1 <= after1 - before0 + 1, qPrintable(QString::number(delta1)));

    QThread::msleep(5);
    const qint64 before2 = m_clock.elapsed();
    const qint64 delta2 = rt->getCnt();
    const qint64 after2 = m_clock.elapsed();
    QVERIFY2(delta2 >= before2 - after1 - 1 && delta2 <= after2 - before1 + 1, qPrintable(QString::number(delta2)));

    const qint64 delta3 = rt->getCnt();
    QVERIFY(delta3 >= 0 && delta3 <= m_clock.elapsed() - before2 + 1);
}

void TestRunTime::anyNonZeroModeMeansDelta()
{
    RunTime *rt = RunTime::instance();
    rt->setTimeMode(0);
    rt->getCnt();
    QThread::msleep(20);

    // In delta mode the reading right after another one covers only the gap between them;
    // an absolute reading would be at least the 20 ms slept since creation.
    rt->setTimeMode(5);
    QVERIFY(rt->getCnt() >= 19);
    const qint64 before = m_clock.elapsed();
    const qint64 delta = rt->getCnt();
    QVERIFY2(delta <= m_clock.elapsed() - before + 1, qPrintable(QString::number(delta)));

    rt->setTimeMode(0);
    const qint64 start = m_clock.elapsed();
    const qint64 absolute = rt->getCnt();
    QVERIFY2(absolute >= start - m_createdBy - 1 && absolute >= 19, qPrintable(QString::number(absolute)));
}

QTEST_GUILESS_MAIN(TestRunTime)
#include "tst_runtime.moc"
