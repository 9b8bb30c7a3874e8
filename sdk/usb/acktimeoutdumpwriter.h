#pragma once

// Writes the acknowledgement-timeout dump ("usb-ack-timeout.log") on a thread
// of its own, so that formatting megabytes of trace never stalls the transmit
// worker. The caller takes the snapshot; the file content is the same as if it
// had been written in the caller's thread. Dumps are written in order; a newer
// snapshot replaces one still waiting, since it would overwrite it anyway.

#include "usbtracering.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct AckTimeoutSnapshot
{
    QString dateTime;
    qint64 pid = 0;
    QString exe;
    QString exeModified;
    QString text;
    bool rx81Running = false;
    quint64 rx81Bytes = 0;
    qint32 fragmentBytes = 0;
    quint64 ack81 = 0;
    quint64 ack82 = 0;
    quint32 lastAckWord = 0;
    std::vector<UsbTraceEvent> events;
    quint64 dropped = 0;
    quint64 recoveryAttempts = 0;
    quint64 recoveryFailures = 0;
    bool resetPending = false;
    bool endpointNeedsRecovery = false;
    QString primaryPath;  // the executable's folder + "/usb-ack-timeout.log"
    QString fallbackPath; // inside the local data folder; empty when unknown
};

class AckTimeoutDumpWriter
{
public:
    AckTimeoutDumpWriter();
    ~AckTimeoutDumpWriter(); // writes what is still queued, then joins

    void post(AckTimeoutSnapshot snapshot);
    void waitIdle();

    static QString header(const AckTimeoutSnapshot &s);
    static QString eventLine(const UsbTraceEvent &e);
    static QString decisionName(int decision);
    // Writes the dump to the first candidate that commits; warnings as specified.
    static bool write(const AckTimeoutSnapshot &s);

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<AckTimeoutSnapshot> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
