#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class BrivetManager;
class QQuickWindow;

// The application's self-check on the simulated adapter: connects at 500 kbit/s, waits until
// frames have reached the live trace and the rates show, saves a picture of the window, then
// disconnects and closes the window so the normal shutdown runs. Every wait is bounded; a step
// that does not finish in time ends the run with exit code 1 and a message.
class SmokeScreenshot : public QObject
{
    Q_OBJECT

public:
    SmokeScreenshot(BrivetManager &manager, QQuickWindow &window, QString file, QObject *parent = nullptr);

    void start();

private:
    enum class Step { FirstFrame, Connected, Rows, Rates, Frames, Disconnected, Done };

    void check();
    void advance(Step next, const char *what);
    void fail(const char *what);
    void grab();

    BrivetManager &m_manager;
    QQuickWindow &m_window;
    QString m_file;
    Step m_step = Step::FirstFrame;
    int m_framesSwapped = 0;
    int m_framesAtStep = 0;
    QTimer m_poll;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sinceStep;
};
