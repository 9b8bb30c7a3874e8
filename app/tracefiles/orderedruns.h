#pragma once

#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

// Runs of lines that a text reader copies out and parses on a pool while it reads on, taken
// back in the order they were read: the reader sees their frames and their first failure as
// reading the lines one after the other would give them. A file of one run is parsed on the
// reader's own thread.
template <typename Run>
class OrderedRuns
{
public:
    using Step = std::function<void(Run &)>;

    // parse runs on a worker; take on the reader's thread, oldest run first.
    OrderedRuns(Step parse, Step take) : m_parse(std::move(parse)), m_take(std::move(take)) {}
    ~OrderedRuns()
    {
        for (auto &entry : m_inFlight)
            entry.first.waitForFinished();
    }
    OrderedRuns(const OrderedRuns &) = delete;
    OrderedRuns &operator=(const OrderedRuns &) = delete;

    // The run being filled, or nullptr when none is.
    Run *filling() const { return m_filling.get(); }
    Run &startRun()
    {
        m_filling = std::make_shared<Run>();
        return *m_filling;
    }

    // The run being filled goes to be parsed; with twice the pool's threads in flight the
    // oldest is taken back first, so memory stays bounded however long the file.
    void submit() { submitFilling(false); }
    // Every run parsed and taken back, the one being filled too.
    void drain()
    {
        submitFilling(true);
        while (!m_inFlight.empty())
            takeOldest();
    }

private:
    void submitFilling(bool last)
    {
        if (!m_filling)
            return;
        std::shared_ptr<Run> run = std::move(m_filling);
        m_filling.reset();
        if (last && m_inFlight.empty()) {
            m_parse(*run);
            m_take(*run);
            return;
        }
        if (!m_pool) {
            m_pool = std::make_unique<QThreadPool>();
            m_pool->setMaxThreadCount(qBound(1, QThread::idealThreadCount() - 1, 8));
        }
        if (qsizetype(m_inFlight.size()) >= 2 * m_pool->maxThreadCount())
            takeOldest();
        const Step &parse = m_parse;
        m_inFlight.emplace_back(QtConcurrent::run(m_pool.get(), [run, &parse] { parse(*run); }), run);
    }

    void takeOldest()
    {
        m_inFlight.front().first.waitForFinished();
        const std::shared_ptr<Run> run = std::move(m_inFlight.front().second);
        m_inFlight.pop_front();
        m_take(*run);
    }

    Step m_parse;
    Step m_take;
    std::shared_ptr<Run> m_filling;
    std::deque<std::pair<QFuture<void>, std::shared_ptr<Run>>> m_inFlight;
    std::unique_ptr<QThreadPool> m_pool;
};
