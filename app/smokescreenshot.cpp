/*
 * A small state machine moves through the steps on the event loop, without blocking it. After
 * start(), a 10 ms poll calls check(), which tests the condition of the current step and then
 * advances, fails or waits for the next tick. advance() restarts the step clock, so the time limit
 * applies to a single step and not to the run. The steps build on one another: the rows need the
 * connection, and the picture needs the rates.
 */
#include "smokescreenshot.h"

#include "device/brivetmanager.h"
#include "trace/canmessagemodel.h"
#include "trace/canstatistics.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>

#include <cstdio>

namespace {
// Generous bounds for a loaded machine; the whole run must stay below the test's limit.
constexpr qint64 kStepLimitMs = 8000;
constexpr int kPollMs = 10;
} // namespace

SmokeScreenshot::SmokeScreenshot(BrivetManager &manager, QQuickWindow &window, QString file, QObject *parent)
    : QObject(parent), m_manager(manager), m_window(window), m_file(std::move(file))
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &SmokeScreenshot::check);
    // With this object as context the lambda runs on its thread, even when the scene graph swaps
    // frames on a render thread, so the counter needs no lock.
    connect(&m_window, &QQuickWindow::frameSwapped, this, [this] {
        ++m_framesSwapped;
        if (m_step == Step::FirstFrame)
            check();
    });
}

void SmokeScreenshot::start()
{
    m_sinceStart.start();
    m_sinceStep.start();
    m_poll.start();
}

void SmokeScreenshot::advance(Step next, const char *what)
{
    std::printf("smoke: %s after %lld ms\n", what, static_cast<long long>(m_sinceStart.elapsed()));
    std::fflush(stdout);
    m_step = next;
    // The frame count at the step's start is the base for the Frames step: entered at 40 swaps, it
    // grabs at 43.
    m_framesAtStep = m_framesSwapped;
    m_sinceStep.start();
}

void SmokeScreenshot::fail(const char *what)
{
    std::fprintf(stderr, "smoke: failed: %s\n", what);
    std::fflush(stderr);
    // Stopping the poll and entering Done keeps a later tick or frame from reporting a second
    // failure.
    m_poll.stop();
    m_step = Step::Done;
    QCoreApplication::exit(1);
}

void SmokeScreenshot::check()
{
    // Lateness is looked at after the step's condition, so a condition met late still passes.
    const bool late = m_sinceStep.elapsed() > kStepLimitMs;
    switch (m_step) {
    case Step::FirstFrame:
        if (m_framesSwapped > 0) {
            advance(Step::Connected, "first frame shown");
            // The connection dialog's 500 kbit/s classic timing: 60 MHz / 6 / 20 quanta, 80 %.
            m_manager.toggleConnection(false, 0, 500000, 6, 15, 4, 4);
        } else if (late) {
            fail("the window showed no frame");
        }
        break;
    case Step::Connected:
        if (m_manager.isConnected())
            advance(Step::Rows, "connected");
        else if (late)
            fail("no connection to the simulated adapter");
        break;
    case Step::Rows:
        if (m_manager.model()->rowCount() > 0)
            advance(Step::Rates, "frames in the live trace");
        else if (late)
            fail("no frames reached the live trace");
        break;
    case Step::Rates:
        if (m_manager.statistics()->rxRate() > 0)
            advance(Step::Frames, "receive rate shown");
        else if (late)
            fail("the receive rate stayed 0");
        break;
    case Step::Frames:
        // Three swaps after the rate is known let it reach the screen. An idle window swaps
        // nothing, so a repaint is requested on every waiting poll.
        if (m_framesSwapped - m_framesAtStep >= 3)
            grab();
        else if (late)
            fail("the window stopped drawing");
        else
            m_window.update();
        break;
    case Step::Disconnected:
        if (!m_manager.isConnected()) {
            advance(Step::Done, "disconnected");
            m_poll.stop();
            m_window.close();
        } else if (late) {
            fail("the adapter did not disconnect");
        }
        break;
    case Step::Done:
        break;
    }
}

void SmokeScreenshot::grab()
{
    const QImage image = m_window.grabWindow();
    if (image.isNull() || !image.save(m_file)) {
        fail("the screenshot could not be saved");
        return;
    }
    // The step changes before the disconnect request, so check() already waits for its result.
    advance(Step::Disconnected, "screenshot saved");
    m_manager.disconnectDevice();
}
