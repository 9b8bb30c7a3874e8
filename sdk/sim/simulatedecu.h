#pragma once

// A simulated ECU on the bus: the peer of an ISO-TP tester at one request/response
// identifier pair (normal addressing, physical, classical CAN). It reassembles segmented
// requests under a scripted flow control, checks the tester's sequence numbers, block
// sizes and separation times, and answers with scripted steps: payloads (segmented by
// itself), raw frames for malformed cases, response-pending sequences, or silence.
//
// Its encoder and decoder are written on their own from the ISO-TP rules and share no
// code with the workbench's client. It owns no thread or timer: answers leave through a
// scheduler, which the harness or the simulated adapter provides, so one model serves the
// unit tests on a manual clock and the simulator on its device clock.

#include "canframe.h"

#include <QByteArray>
#include <QList>
#include <QString>

class SimulatedEcu
{
public:
    class Scheduler
    {
    public:
        virtual ~Scheduler() = default;
        // Sends `frame` (identifier, width, channel, dlc and data filled in) after `delayMs`.
        // Frames scheduled for the same time leave in the order of scheduling.
        virtual void schedule(int delayMs, const CanFrame &frame) = 0;
        virtual qint64 nowMs() const = 0;
    };

    struct Config
    {
        quint32 requestId = 0x7E0;
        quint32 responseId = 0x7E8;
        bool extended = false;
        int channel = 0;
    };

    // A flow control the ECU sends while it receives a segmented request; `frame` holds
    // every byte it sends (its length is the DLC; not padded).
    struct FlowControlStep
    {
        int delayMs = 0;
        QByteArray frame;
    };

    // One step of an answer; delays count from the end of the previous step.
    struct Step
    {
        enum Kind { Payload, Raw, NoAnswer };
        Kind kind = Payload;
        int delayMs = 0;
        QByteArray bytes;    // the UDS payload, or the raw frame (its length is the DLC)
        int cfSpacingMs = 0; // gap between own consecutive frames; 0: back to back

        static Step payload(int delayMs, const QByteArray &bytes, int cfSpacingMs = 0)
        {
            return Step{Payload, delayMs, bytes, cfSpacingMs};
        }
        static Step raw(int delayMs, const QByteArray &frame) { return Step{Raw, delayMs, frame, 0}; }
        static Step silence() { return Step{NoAnswer, 0, {}, 0}; }
    };

    struct Record
    {
        qint64 timeMs = 0;
        quint32 id = 0;
        bool extended = false;
        int channel = 0;
        QByteArray data; // as received (8 bytes from a padding tester)
    };

    struct Violation
    {
        qint64 timeMs = 0;
        QString what;
        bool timingOnly = false; // a gap below the demanded STmin; informative through a real stack
    };

    SimulatedEcu(const Config &config, Scheduler &scheduler);

    const Config &config() const { return m_config; }

    // Default: one clear to send, BS 0, STmin 0 (30 00 00). When a block ends and the script
    // is used up, its last clear to send is repeated.
    void setFlowControlScript(const QList<FlowControlStep> &steps);
    // Answers keyed by the exact request payload, or by a prefix of it; exact keys win, then
    // the longest prefix.
    void setReply(const QByteArray &request, const QList<Step> &steps);
    void setPrefixReply(const QByteArray &prefix, const QList<Step> &steps);
    void clearReplies();
    // Unknown requests get 7F S 11 after `delayMs` when set; silence otherwise.
    void setAnswerUnknownServices(bool answer, int delayMs = 5);
    // The demo bus: the five shortcut requests of the UDS page with matching positive
    // answers ("14 FF FF FF" first answered with response pending), 7F S 11 for the rest.
    void installDemoAnswers();

    // Every frame the host transmits; the ECU keeps only classic data frames on its request
    // identifier, width and channel.
    void onFrame(const CanFrame &frame);

    QList<Record> records() const { return m_records; }
    QList<Record> flowControls() const { return m_flowControls; }   // the tester's FCs
    QList<QByteArray> requests() const { return m_requests; }      // complete requests
    QList<qint64> consecutiveFrameTimes() const { return m_cfTimes; } // of the last request
    QList<Violation> violations() const { return m_violations; }
    // Violations that are not merely gaps below STmin.
    int orderingViolations() const;

    static QByteArray demoIdentification(); // the 17 ASCII bytes after 62 F1 90

private:
    enum class RxState { Idle, Receiving };

    void receiveSingle(const QByteArray &data);
    void receiveFirst(const QByteArray &data);
    void receiveConsecutive(const QByteArray &data);
    void receiveFlowControl(const QByteArray &data, const Record &record);
    void sendFlowControls();
    void requestComplete(const QByteArray &request);
    QList<Step> stepsFor(const QByteArray &request) const;
    void runSteps(int startDelay);
    void sendConsecutives(quint8 blockSize, quint8 stMin);
    void violation(const QString &what, bool timingOnly = false);
    CanFrame frame(const QByteArray &data) const;
    static QByteArray padded(QByteArray data);

    Config m_config;
    Scheduler &m_scheduler;

    QList<FlowControlStep> m_fcScript;
    QList<std::pair<QByteArray, QList<Step>>> m_exact;
    QList<std::pair<QByteArray, QList<Step>>> m_prefix;
    bool m_answerUnknown = false;
    int m_unknownDelayMs = 5;

    // Reception of a segmented request.
    RxState m_rx = RxState::Idle;
    QByteArray m_rxBuffer;
    int m_rxExpected = 0;
    int m_rxSn = 1;
    int m_fcIndex = 0;           // next step of the flow-control script
    int m_blockSize = 0;         // of the last clear to send
    int m_blockCount = 0;
    int m_stMinUs = 0;           // demanded by the last clear to send
    qint64 m_ctsAtMs = -1;       // when the last clear to send leaves; -1: none granted
    qint64 m_lastCfMs = -1;

    // Transmission of a segmented answer.
    QList<Step> m_plan;
    int m_planIndex = 0;
    bool m_awaitingTesterFc = false;
    QByteArray m_txPayload;
    int m_txOffset = 0;
    int m_txSn = 1;
    int m_txSpacingMs = 0;

    QList<Record> m_records;
    QList<Record> m_flowControls;
    QList<QByteArray> m_requests;
    QList<qint64> m_cfTimes;
    QList<Violation> m_violations;
};
