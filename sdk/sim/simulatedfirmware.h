#pragma once

// The simulated adapter's firmware peer. It sits on the far end of one
// simulated device's pipes, answers every command of the wire protocol with
// the adapter's replies, acknowledges transmitted frames, generates bus
// traffic and reports, and lets a test script faults. It runs on a thread of
// its own with a timed event queue.

#include "simulatedecu.h"
#include "simwire.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

class SimulatedFirmware
{
public:
    // Attaches to simulated device `device` of SimulatedUsbBackend.
    explicit SimulatedFirmware(int device = 0);
    ~SimulatedFirmware();
    SimulatedFirmware(const SimulatedFirmware &) = delete;
    SimulatedFirmware &operator=(const SimulatedFirmware &) = delete;

    int device() const { return m_device; }

    // Device clock: set from command 0x12, then running in real time. The
    // offset moves it, for example close to a wrap of its low 32 bits.
    quint64 clockUs() const;
    quint32 headerTime() const { return quint32(clockUs()); }
    void setClockOffsetUs(qint64 offsetUs);

    // Reply knobs per command code (0x12, 0x13, 0x14, 0x16, 0x18, 0xF0..0xF3).
    struct ReplyKnobs
    {
        bool suppress = false;
        int delayMs = 0;
        int codeOverride = -1;   // the reply carries this code instead
        int lengthOverride = -1; // the header's L field (the packet size stays)
        bool onLegacyIn = false; // the reply goes on IN 0x82
    };
    void setReplyKnobs(quint8 command, const ReplyKnobs &knobs);

    void setDeviceInfo(const QByteArray &id6, quint8 major, quint8 minor, quint8 patch);
    void setOpenResult(quint8 result, bool longForm = false);
    // After 0x15, report the new state with 0x20 (or the given value, e.g. 2).
    void setTerminationReport(bool report, int valueOverride = -1);

    // Classic bit-rate scan started by 0x13: reports at their delays after the start.
    struct AutoBaudStep
    {
        int delayMs = 0;
        quint16 kbps = 0;
        quint8 status = 0;
    };
    void setAutoBaudScript(const QList<AutoBaudStep> &steps);

    // Hardware filter store answering 0x16.
    struct FilterRule
    {
        quint8 ext = 0;
        quint32 id = 0;
        quint32 mask = 0;
    };
    struct FilterKnobs
    {
        int status = 0;
        bool wrongByte3 = false;
        bool wrongRequestId = false;
        bool extraByte = false;
        int maxRulesOverride = -1;
        bool corruptRule = false; // a standard rule with mask 0x800
        bool echoMismatch = false;
    };
    void setFilterKnobs(const FilterKnobs &knobs);
    void setFilterStore(bool enabled, const QList<FilterRule> &rules, int maxRules = 8);
    bool filterEnabled() const;
    QList<FilterRule> filterRules() const;

    // CAN FD bit-rate scan answering 0x18.
    struct Timing
    {
        quint32 nomRate = 500000;
        quint16 nomBrp = 6;
        quint8 nomBs1 = 15, nomBs2 = 4, nomSjw = 4;
        quint32 dataRate = 2000000;
        quint16 dataBrp = 2;
        quint8 dataBs1 = 11, dataBs2 = 3, dataSjw = 3;
    };
    struct FdScanScript
    {
        int progressReports = 2;
        int intervalMs = 20;
        quint8 finalStatus = 0x10;
        Timing timing;
        quint8 startStatus = 0;
        bool wrongTargetId = false;
        bool nonZeroByte3 = false;
        bool zeroRequestId = false;
        bool testedAboveTotal = false;
        bool invalidTimings = false;
        bool nonZeroDataRateOn11 = false; // a final 0x11 that still carries a data rate
        bool noFinal = false;
    };
    void setFdScanScript(const FdScanScript &script);

    // Firmware programming.
    void setIapVersion(quint32 version);
    void setIapStatus(quint8 command, int status); // -1: the natural result
    // A non-zero status for the DATA packet at this offset (-1: none).
    void setIapDataStatusAt(qint64 offset, quint8 status);
    QByteArray iapImage() const; // the staging image of the current programming
    // What the last accepted END committed; after a commit 0xF0 reports START's version.
    QByteArray iapCommittedImage() const;
    int iapCommits() const;

    // 0xA0 unplugs the device; re-plug after the delay when >= 0.
    void setReplugAfterReset(int delayMs);
    // While held, the restart of a 0xA0 waits for releaseResetUnplug, so a test decides
    // whether the link drops before or after what the host does next.
    void holdResetUnplug(bool hold);
    void releaseResetUnplug();

    // Acknowledgements of 0x32 batches.
    struct AckPolicy
    {
        int delayMs = 0;
        bool drop = false;
        int refuseFirst = 0;     // refuse the first k attempts of a sequence number
        quint8 refuseStatus = 1;
        bool duplicate = false;
        bool onLegacyIn = false;
    };
    void setAckPolicy(const AckPolicy &policy);
    void setAckPolicyForSeq(quint16 seq, const AckPolicy &policy);
    void clearAckPolicies();
    // Manual mode: acknowledgements are held until released one by one.
    void setManualAcks(bool manual);
    int heldAcks() const;
    void releaseAcks(int count = 1);
    void sendStrayAck(quint16 seq, quint8 status = 0, bool onLegacyIn = false);

    struct ReceivedBatch
    {
        quint64 clockUs = 0;
        simwire::TxBatch batch;
    };
    QList<ReceivedBatch> receivedBatches() const;
    QList<QByteArray> receivedCommands() const;
    // How many there are so far, without copying the logs.
    int receivedBatchCount() const;
    int receivedCommandCount() const;
    int protocolViolations() const;
    QByteArray lastOpenConfig() const; // the 20 bytes of the last 0x14
    int terminationChannel() const;
    int terminationState() const;      // -1 before any 0x15

    // Direct output, in the caller's thread: what a test sends here reaches the host as given.
    void sendRaw(quint8 pipe, const QByteArray &bytes, const QList<int> &cuts = {});
    void sendFrames(const QList<simwire::RxRecord> &records, const QList<int> &cuts = {});
    // Frames on the bus, as the demo, the traffic generator and the ECU put them there: only
    // those the controller accepts reach the host (nothing when none does).
    void sendBusFrames(const QList<simwire::RxRecord> &records);
    // The controller's acceptance of one frame on the bus. A channel opened as classic CAN
    // (command 0x14 with isCanFdMode 0) takes no CAN FD frame; the demo and the traffic
    // generator then put none on the bus. With the filter on (command 0x16), a frame passes
    // when some rule of its kind (standard or extended) matches the identifier in every bit set
    // in the rule's mask; with the filter off every frame passes. Before any open, and after a
    // reset, the mode does not filter.
    bool accepts(const simwire::RxRecord &record) const;
    void sendBusReport(quint8 state, quint8 lastError, quint8 tec, quint8 rec);
    void sendTermination(quint8 state);

    // Bus traffic generator.
    struct Traffic
    {
        int framesPerSecond = 1000;
        double fdShare = 0.5;
        double remoteShare = 0.05;
        double extendedShare = 0.3;
        double brsShare = 0.5;
        QList<int> codes;         // DLC codes to choose from; empty: any
        int framesPerPacket = 20; // at most this many records per 0x28
        bool randomSplits = false;
        quint32 seed = 1;
        qint64 totalFrames = -1;  // stop after this many; -1 endless
    };
    void startTraffic(const Traffic &traffic);
    void stopTraffic();
    qint64 framesGenerated() const;

    // The demo bus: replies to everything, and once the channel is open a few
    // periodic classic frames, CAN FD frames as well when the channel is open in CAN FD
    // mode, occasional bus reports and an acknowledgement for every frame. Among them, for
    // charts: 0x100 a ramp, 0x120 a signed stepping level, 0x310 (CAN FD) a slow sine as a
    // float, 0x18FF1234 extended.
    void startDemoProfile();

    // The ECU on the bus, by default at 0x7E0 -> 0x7E8 (11-bit, channel 0). It joins the
    // bus with the demo profile or the first configureEcu or resetEcu; until then the bus
    // has no ECU, so other traffic on its identifier (a burst counting through every
    // identifier) draws no flow control. It sees every frame of a transmit batch that the
    // firmware did not refuse, after its acknowledgement, and answers through
    // received-frame batches on the device clock. It lives on the firmware's thread: `work`
    // runs there after what is already queued, so tests script it through configureEcu;
    // resetEcu builds it anew at another pair with no script and no records; inspectEcu
    // and ecuRecords wait for that thread.
    void configureEcu(std::function<void(SimulatedEcu &ecu)> work);
    void resetEcu(const SimulatedEcu::Config &config = SimulatedEcu::Config());
    void inspectEcu(const std::function<void(const SimulatedEcu &ecu)> &look);
    QList<SimulatedEcu::Record> ecuRecords();

    // One simulated adapter with the demo profile, created on first call; used
    // when the application selects the simulated backend.
    static void ensureDemoAdapter();

private:
    using Clock = std::chrono::steady_clock;

    // The ECU's answers leave as 0x28 records on the firmware's timed queue.
    class EcuScheduler : public SimulatedEcu::Scheduler
    {
    public:
        explicit EcuScheduler(SimulatedFirmware &firmware) : m_firmware(firmware) {}
        void schedule(int delayMs, const CanFrame &frame) override;
        qint64 nowMs() const override { return qint64(m_firmware.clockUs() / 1000); }

    private:
        SimulatedFirmware &m_firmware;
    };
    void post(int delayMs, std::function<void()> work);
    void loop();
    void onOut(quint8 pipe, const QByteArray &bytes);
    void handleCommand(const QByteArray &cmd);
    void handleBatch(const QByteArray &packet);
    void reply(quint8 command, QByteArray packet);
    void emitPacket(quint8 pipe, const QByteArray &packet);
    void handleFilter(const QByteArray &cmd);
    void restartAfterReset();
    bool acceptsLocked(const simwire::RxRecord &record) const;
    void handleFdScan(const QByteArray &cmd);
    QByteArray scanPayload(quint16 req, quint8 op, quint8 kind, quint8 status, quint16 target, quint8 tested,
                           quint8 total, const Timing &t, bool zeroData) const;
    void trafficTick();
    void demoTick(int step);
    simwire::RxRecord randomRecord();

    const int m_device;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::multimap<Clock::time_point, std::function<void()>> m_queue;
    bool m_stop = false;

    // Everything below is under m_mutex.
    QByteArray m_outBuffer[2];
    quint64 m_baseUs = 0;
    Clock::time_point m_baseAt = Clock::now();
    qint64 m_offsetUs = 0;
    QMap<quint8, ReplyKnobs> m_knobs;
    QByteArray m_deviceId = QByteArray::fromHex("0a1b2c3d4e5f");
    quint8 m_version[3] = {1, 2, 3};
    quint8 m_openResult = 1;
    bool m_openLongForm = false;
    bool m_reportTermination = false;
    int m_terminationOverride = -1;
    QList<AutoBaudStep> m_autoBaud;
    FilterKnobs m_filterKnobs;
    bool m_filterEnabled = false;
    QList<FilterRule> m_filterRules;
    int m_filterMax = 8;
    FdScanScript m_scan;
    int m_activeScan = -1;
    quint64 m_scanGeneration = 0;
    quint32 m_iapVersionValue = (1u << 24) | (0u << 16) | 7u;
    QMap<quint8, int> m_iapStatus;
    quint32 m_iapSize = 0;
    QByteArray m_iapImage;
    quint32 m_iapAnnouncedVersion = 0;
    QByteArray m_iapCommitted;
    int m_iapCommits = 0;
    qint64 m_iapDataFailOffset = -1;
    quint8 m_iapDataFailStatus = 0;
    int m_replugDelayMs = -1;
    enum class ChannelMode { NotOpen, Classic, CanFd };
    ChannelMode m_channelMode = ChannelMode::NotOpen;
    bool m_holdResetUnplug = false;
    bool m_resetUnplugPending = false;
    AckPolicy m_ackPolicy;
    QMap<quint16, AckPolicy> m_seqPolicies;
    QMap<quint16, int> m_attempts;
    bool m_manualAcks = false;
    QList<std::pair<simwire::AckEntry, bool>> m_held;
    QList<ReceivedBatch> m_batches;
    QList<QByteArray> m_commands;
    int m_violations = 0;
    QByteArray m_openConfig;
    int m_termChannel = -1;
    int m_termState = -1;
    Traffic m_traffic;
    bool m_trafficOn = false;
    quint64 m_trafficGeneration = 0;
    qint64 m_generated = 0;
    std::mt19937 m_rng{1};
    bool m_demo = false;
    bool m_demoRunning = false;

    // Touched only on the firmware's thread.
    EcuScheduler m_ecuScheduler{*this};
    std::unique_ptr<SimulatedEcu> m_ecu = std::make_unique<SimulatedEcu>(SimulatedEcu::Config(), m_ecuScheduler);
    bool m_ecuPresent = false;
};
