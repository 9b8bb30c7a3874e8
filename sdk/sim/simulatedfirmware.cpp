/*
 * Simulates a USB CAN adapter's firmware, answering a host driver over in-memory pipes so that
 * driver can run without hardware. Bytes the host writes are queued to one worker thread, cut into
 * commands there and dispatched; answers go back through the IN pipes, some after a scripted
 * delay. Test code calls the setters, getters and senders from its own threads, so shared state
 * sits behind one mutex, which is released before queueing work or calling a helper that locks
 * again. The simulated ECU is instead used from the worker thread alone. Repeating work such as
 * traffic, scans and the demo reposts itself or is queued ahead, and a generation number or flag
 * makes outdated entries do nothing.
 */
#include "simulatedfirmware.h"

#include "simulatedusbbackend.h"

#include <cmath>
#include <cstring>
#include <future>
#include <memory>

using namespace simwire;

namespace {

SimulatedUsbBackend &pipes() { return SimulatedUsbBackend::instance(); }

} // namespace

SimulatedFirmware::SimulatedFirmware(int device)
    : m_device(device)
{
    // Started in the body rather than the initialiser list, so the mutex, queue and condition
    // variable the loop uses are already constructed.
    m_thread = std::thread([this] { loop(); });
    pipes().setOutSink(m_device, [this](UCHAR pipe, const QByteArray &bytes) { onOut(pipe, bytes); });
}

SimulatedFirmware::~SimulatedFirmware()
{
    // The sink goes first, so the backend stops handing new bytes to an object that is being torn
    // down.
    pipes().setOutSink(m_device, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so the loop cannot test the flag, miss the notification and then
        // sleep for good.
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Queues work for the simulator thread, to run no earlier than delayMs from now; a negative delay
// counts as 0. It locks m_mutex, so calling it with that mutex held would deadlock.
void SimulatedFirmware::post(int delayMs, std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.emplace(Clock::now() + std::chrono::milliseconds(qMax(0, delayMs)), std::move(work));
    }
    // Wakes the loop even when it is sleeping towards a later entry, because the new one may be
    // due sooner.
    m_cv.notify_all();
}

void SimulatedFirmware::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag is tested between work items: the item in progress finishes, while those still
    // queued at shutdown are dropped.
    while (!m_stop) {
        if (m_queue.empty()) {
            m_cv.wait(lock);
            continue;
        }
        auto first = m_queue.begin();
        if (first->first > Clock::now()) {
            // The wait may end early because something was posted, so the loop goes round and
            // looks at the front of the queue again instead of running this entry.
            m_cv.wait_until(lock, first->first);
            continue;
        }
        // The work is moved out and erased while the lock is still held; after that, other threads
        // may change the queue freely.
        std::function<void()> work = std::move(first->second);
        m_queue.erase(first);
        // Work items lock m_mutex themselves, and it is not recursive, so it has to be free while
        // they run.
        lock.unlock();
        work();
        lock.lock();
    }
}

// Device time is the value the host sent with command 0x12, plus the time passed since, plus the
// test's offset. With a base of 1000000, 2500 us elapsed and an offset of -500 the result is
// 1002000. Code that already holds m_mutex repeats this sum inline, since calling here would lock
// twice.
quint64 SimulatedFirmware::clockUs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_baseAt).count();
    return quint64(qint64(m_baseUs) + elapsed + m_offsetUs);
}

void SimulatedFirmware::setClockOffsetUs(qint64 offsetUs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_offsetUs = offsetUs;
}

// Knobs stay in force for that command code until replaced. reply() looks them up when it is
// called, so a change also reaches answers that were scheduled but have not yet got that far.
void SimulatedFirmware::setReplyKnobs(quint8 command, const ReplyKnobs &knobs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_knobs[command] = knobs;
}

void SimulatedFirmware::setDeviceInfo(const QByteArray &id6, quint8 major, quint8 minor, quint8 patch)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceId = id6;
    m_version[0] = major;
    m_version[1] = minor;
    m_version[2] = patch;
}

// Result 1 is the one that counts as a successful open: it alone sets the channel mode and may
// start the demo bus.
void SimulatedFirmware::setOpenResult(quint8 result, bool longForm)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openResult = result;
    m_openLongForm = longForm;
}

// A negative override reports the state the host asked for; zero or more is reported in its place,
// while terminationState() keeps the host's value.
void SimulatedFirmware::setTerminationReport(bool report, int valueOverride)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportTermination = report;
    m_terminationOverride = valueOverride;
}

// Delays are counted from the arrival of the host's command, not from the previous step. An empty
// script leaves the command unanswered.
void SimulatedFirmware::setAutoBaudScript(const QList<AutoBaudStep> &steps)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_autoBaud = steps;
}

void SimulatedFirmware::setFilterKnobs(const FilterKnobs &knobs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filterKnobs = knobs;
}

// Writes the store directly, without a command from the host and whatever the filter knobs say.
// maxRules is the limit quoted in replies to 0x16.
void SimulatedFirmware::setFilterStore(bool enabled, const QList<FilterRule> &rules, int maxRules)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filterEnabled = enabled;
    m_filterRules = rules;
    m_filterMax = maxRules;
}

bool SimulatedFirmware::filterEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filterEnabled;
}

QList<SimulatedFirmware::FilterRule> SimulatedFirmware::filterRules() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Building from iterators gives a list with storage of its own, where returning the member
    // would share its buffer with the caller.
    return QList<FilterRule>(m_filterRules.cbegin(), m_filterRules.cend());
}

void SimulatedFirmware::setFdScanScript(const FdScanScript &script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scan = script;
}

void SimulatedFirmware::setIapVersion(quint32 version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iapVersionValue = version;
}

// A status of 0 or more replaces the one worked out for commands 0xF1 to 0xF3; a negative one lets
// the computed status stand.
void SimulatedFirmware::setIapStatus(quint8 command, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iapStatus[command] = status;
}

// Hits only a data chunk that starts exactly at this offset, and only if the status is not 0. The
// chunk is then refused and its bytes are not stored.
void SimulatedFirmware::setIapDataStatusAt(qint64 offset, quint8 status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iapDataFailOffset = offset;
    m_iapDataFailStatus = status;
}

// The last image that passed the final check, as opposed to iapImage(), which shows the one still
// being received.
QByteArray SimulatedFirmware::iapCommittedImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iapCommitted;
}

int SimulatedFirmware::iapCommits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iapCommits;
}

QByteArray SimulatedFirmware::iapImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iapImage;
}

// A negative delay leaves the device unplugged after a reset.
void SimulatedFirmware::setReplugAfterReset(int delayMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replugDelayMs = delayMs;
}

// While held, a reset command still stops traffic and closes the channel, but the unplug waits for
// releaseResetUnplug(). Several resets during one hold lead to a single unplug.
void SimulatedFirmware::holdResetUnplug(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdResetUnplug = hold;
}

void SimulatedFirmware::releaseResetUnplug()
{
    bool pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdResetUnplug = false;
        pending = m_resetUnplugPending;
        // Read and cleared under one lock, so two concurrent releases cannot both carry out the
        // same unplug. The restart follows outside the lock because it takes the mutex itself.
        m_resetUnplugPending = false;
    }
    if (pending)
        restartAfterReset();
}

void SimulatedFirmware::restartAfterReset()
{
    int delay;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        delay = m_replugDelayMs;
    }
    pipes().unplug(m_device, ERROR_DEVICE_NOT_CONNECTED);
    // The replug runs later on the simulator thread; a delay of 0 still goes through the queue.
    if (delay >= 0)
        post(delay, [this] { pipes().replug(m_device); });
}

void SimulatedFirmware::setAckPolicy(const AckPolicy &policy)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ackPolicy = policy;
}

// Takes precedence over the general policy for this sequence number until clearAckPolicies()
// removes it.
void SimulatedFirmware::setAckPolicyForSeq(quint16 seq, const AckPolicy &policy)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seqPolicies[seq] = policy;
}

void SimulatedFirmware::clearAckPolicies()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ackPolicy = AckPolicy();
    m_seqPolicies.clear();
    // Attempts are forgotten too, so a later refuseFirst counts from the first transmission again.
    m_attempts.clear();
}

// Switching this off affects later batches only; acknowledgements already held stay until
// releaseAcks() takes them.
void SimulatedFirmware::setManualAcks(bool manual)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_manualAcks = manual;
}

int SimulatedFirmware::heldAcks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.size();
}

// Sends up to count held acknowledgements, oldest first, each in a packet of its own and on the
// pipe its policy chose. A count above the number held releases what there is.
void SimulatedFirmware::releaseAcks(int count)
{
    QList<std::pair<AckEntry, bool>> out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (count-- > 0 && !m_held.isEmpty())
            out << m_held.takeFirst();
    }
    for (const auto &e : out)
        emitPacket(e.second ? 0x82 : 0x81, ackBatch(headerTime(), {e.first}));
}

// Sends an acknowledgement that no received frame has to match; attempt counts and logs are left
// alone.
void SimulatedFirmware::sendStrayAck(quint16 seq, quint8 status, bool onLegacyIn)
{
    AckEntry e;
    e.seq = seq;
    e.status = status;
    emitPacket(onLegacyIn ? 0x82 : 0x81, ackBatch(headerTime(), {e}));
}

// The logs grow on the simulator's thread while tests read them, so readers get
// copies that share no storage with them, not even the bytes inside.
namespace {

QByteArray unshared(const QByteArray &bytes)
{
    // The constructor taking a pointer and a size copies the bytes, where an ordinary QByteArray
    // copy would only share the buffer and its reference count.
    return QByteArray(bytes.constData(), bytes.size());
}

} // namespace

QList<SimulatedFirmware::ReceivedBatch> SimulatedFirmware::receivedBatches() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<ReceivedBatch> out;
    out.reserve(m_batches.size());
    for (const ReceivedBatch &b : m_batches) {
        // Copied field by field, so a field added to the batch has to be added here as well or
        // readers will get its default value.
        ReceivedBatch copy;
        copy.clockUs = b.clockUs;
        copy.batch.valid = b.batch.valid;
        copy.batch.error = unshared(b.batch.error);
        copy.batch.count = b.batch.count;
        copy.batch.firstSeq = b.batch.firstSeq;
        copy.batch.recordBytes = b.batch.recordBytes;
        copy.batch.records.reserve(b.batch.records.size());
        for (const simwire::TxRecord &r : b.batch.records) {
            simwire::TxRecord record = r;
            // The assignment above shares the payload with the log; this replaces it with a
            // separate copy.
            record.data = unshared(r.data);
            copy.batch.records.append(record);
        }
        out.append(copy);
    }
    return out;
}

QList<QByteArray> SimulatedFirmware::receivedCommands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QByteArray> out;
    out.reserve(m_commands.size());
    for (const QByteArray &c : m_commands)
        out.append(unshared(c));
    return out;
}

// Counts bytes that start no command, commands on the wrong pipe, malformed filter or scan bodies
// and batches that do not decode. Skipped bytes count one by one, so one garbled transfer can add
// several.
int SimulatedFirmware::protocolViolations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_violations;
}

int SimulatedFirmware::receivedBatchCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_batches.size());
}

int SimulatedFirmware::receivedCommandCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_commands.size());
}

QByteArray SimulatedFirmware::lastOpenConfig() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return unshared(m_openConfig);
}

int SimulatedFirmware::terminationChannel() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_termChannel;
}

int SimulatedFirmware::terminationState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_termState;
}

void SimulatedFirmware::sendRaw(quint8 pipe, const QByteArray &bytes, const QList<int> &cuts)
{
    // The cuts are byte offsets at which the packet is split, letting tests deliver it in pieces;
    // an empty list asks for no split.
    pipes().pushInStream(m_device, pipe, bytes, cuts);
}

// Sends the records as they are, past the channel mode and the filter; sendBusFrames() is the
// route that applies both.
void SimulatedFirmware::sendFrames(const QList<RxRecord> &records, const QList<int> &cuts)
{
    sendRaw(0x81, frameBatch(headerTime(), records), cuts);
}

void SimulatedFirmware::sendBusFrames(const QList<RxRecord> &records)
{
    QList<RxRecord> accepted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const RxRecord &r : records)
            if (acceptsLocked(r))
                accepted << r;
    }
    // If the filter took nothing, no packet goes out, rather than one without records.
    if (!accepted.isEmpty())
        sendFrames(accepted);
}

bool SimulatedFirmware::accepts(const RxRecord &record) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return acceptsLocked(record);
}

// The caller must hold m_mutex, as the mode and the rules are read without locking here.
bool SimulatedFirmware::acceptsLocked(const RxRecord &record) const
{
    // A classic controller takes no part in CAN FD traffic.
    if (m_channelMode == ChannelMode::Classic && (record.flags & Fd))
        return false;
    if (!m_filterEnabled)
        return true;
    // Rules match standard or extended frames, not both, so identifier 0x100 in one format does
    // not satisfy a rule for the other.
    const quint8 ext = (record.flags & Ext) ? 1 : 0;
    for (const FilterRule &rule : m_filterRules) {
        // Only bits set in the mask are compared. With id 0x7E8 and mask 0x7F0, frame 0x7E3 passes
        // because both sides give 0x7E0, while 0x7D0 does not. A mask of 0 takes every identifier
        // of that format.
        if (rule.ext == ext && (record.id & rule.mask) == (rule.id & rule.mask))
            return true;
    }
    // An enabled filter without rules therefore lets nothing through.
    return false;
}

void SimulatedFirmware::sendBusReport(quint8 state, quint8 lastError, quint8 tec, quint8 rec)
{
    emitPacket(0x81, busReport(headerTime(), state, lastError, tec, rec));
}

void SimulatedFirmware::sendTermination(quint8 state)
{
    emitPacket(0x81, termination(headerTime(), state));
}

void SimulatedFirmware::emitPacket(quint8 pipe, const QByteArray &packet)
{
    pipes().pushInStream(m_device, pipe, packet);
}

// ---------------------------------------------------------------------------
// Host commands

void SimulatedFirmware::onOut(quint8 pipe, const QByteArray &bytes)
{
    // The backend's call only queues a copy of the bytes; parsing and handling happen on the
    // simulator thread, away from the caller.
    post(0, [this, pipe, bytes] {
        QList<QByteArray> commands;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Each OUT pipe has its own buffer, so a command may span several transfers without
            // bytes from the other pipe getting in between.
            QByteArray &buffer = m_outBuffer[pipe == 0x01 ? 0 : 1];
            buffer += bytes;
            for (;;) {
                // A size of 0 means the length cannot be told yet, a negative one that no command
                // starts here. If the size is 23 and 20 bytes have arrived, they stay buffered
                // until the other 3 come.
                const int size = commandSize(buffer);
                if (size == 0 || buffer.isEmpty())
                    break;
                if (size < 0) {
                    // Not a command start: skip a byte.
                    ++m_violations;
                    buffer.remove(0, 1);
                    continue;
                }
                if (buffer.size() < size)
                    break;
                commands << buffer.left(size);
                buffer.remove(0, size);
            }
        }
        // The commands run after the lock is released, because the handlers take it themselves.
        for (const QByteArray &c : commands) {
            // Byte 2 holds the command code. Batches (0x32) belong on pipe 0x01 and the rest on
            // 0x02; one on the wrong pipe is counted as a violation and still handled.
            if (quint8(c[2]) == 0x32) {
                if (pipe != 0x01) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_violations;
                }
                handleBatch(c);
            } else {
                if (pipe != 0x02) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_violations;
                }
                handleCommand(c);
            }
        }
    });
}

// Last stop for direct answers to commands, where a test's knobs can suppress, alter, delay or
// redirect them. It takes m_mutex, so callers must have released it. Packets passed straight to
// emitPacket() are not touched by the knobs.
void SimulatedFirmware::reply(quint8 command, QByteArray packet)
{
    ReplyKnobs k;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        k = m_knobs.value(command);
    }
    if (k.suppress)
        return;
    if (k.codeOverride >= 0)
        packet[2] = char(k.codeOverride);
    // Rewrites only the length field, low byte first, and leaves the packet's real size alone: 300
    // becomes 0x2C, 0x01. The host then sees a header that disagrees with the bytes that follow.
    if (k.lengthOverride >= 0 && packet.size() >= 5) {
        packet[3] = char(k.lengthOverride & 0xFF);
        packet[4] = char((k.lengthOverride >> 8) & 0xFF);
    }
    const quint8 pipe = k.onLegacyIn ? 0x82 : 0x81;
    // The packet was built before this delay, so its header keeps the earlier time.
    if (k.delayMs > 0)
        post(k.delayMs, [this, pipe, packet] { emitPacket(pipe, packet); });
    else
        emitPacket(pipe, packet);
}

// Logs the command, then acts on its code. Cases copy what they need under the lock and answer
// after releasing it. A code without a case is logged and gets no answer.
void SimulatedFirmware::handleCommand(const QByteArray &cmd)
{
    const quint8 code = quint8(cmd[2]);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands << cmd;
    }
    switch (code) {
    case 0x12: {
        QByteArray id;
        quint8 v[3];
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The host's time and the moment it arrived have to change under the same lock, or a
            // reader could add elapsed time to the wrong base.
            m_baseUs = getU64(cmd, 3);
            m_baseAt = Clock::now();
            id = m_deviceId;
            std::copy(m_version, m_version + 3, v);
        }
        reply(0x12, deviceInfo(headerTime(), id, v[0], v[1], v[2]));
        break;
    }
    case 0x13: {
        QList<AutoBaudStep> steps;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            steps = m_autoBaud;
        }
        for (const AutoBaudStep &s : steps)
            post(s.delayMs, [this, s] { reply(0x13, autoBaud(headerTime(), s.kbps, s.status)); });
        break;
    }
    case 0x14: {
        quint8 result;
        bool longForm;
        bool demo;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_openConfig = cmd.mid(3, 20);
            result = m_openResult;
            // A refused open leaves the previous channel mode in place. On success a non-zero byte
            // 3 selects CAN FD and zero selects classic.
            if (result == 1) {
                m_channelMode = quint8(cmd[3]) != 0 ? ChannelMode::CanFd : ChannelMode::Classic;
            }
            longForm = m_openLongForm;
            // The running flag keeps a second open from starting another chain of demo ticks
            // beside the first.
            demo = m_demo && !m_demoRunning && result == 1;
            if (demo)
                m_demoRunning = true;
        }
        QByteArray packet = openResult(headerTime(), result, longForm);
        if (longForm) {
            // L = 3 in a packet that still ends after the result byte.
            packet[3] = 3;
        }
        reply(0x14, packet);
        if (demo)
            post(10, [this] { demoTick(0); });
        break;
    }
    case 0x15: {
        bool report;
        int value;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_termChannel = quint8(cmd[3]);
            m_termState = quint8(cmd[4]);
            report = m_reportTermination;
            // Only the reported value can be overridden; m_termState has already recorded what the
            // host sent.
            value = m_terminationOverride >= 0 ? m_terminationOverride : m_termState;
        }
        if (report)
            emitPacket(0x81, termination(headerTime(), quint8(value)));
        break;
    }
    case 0x16:
        handleFilter(cmd);
        break;
    case 0x18:
        handleFdScan(cmd);
        break;
    case 0xA0: {
        bool held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_trafficOn = false;
            m_demoRunning = false;
            // Makes a traffic tick that is already queued return without sending. The demo has no
            // generation number and stops when its next tick finds the flag cleared.
            ++m_trafficGeneration;
            // The mode is reset, while the filter rules, the logs and the ECU carry over the
            // restart.
            m_channelMode = ChannelMode::NotOpen;
            held = m_holdResetUnplug;
            m_resetUnplugPending = held;
        }
        if (!held)
            restartAfterReset();
        break;
    }
    case 0xF0: {
        quint32 v;
        int forced;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            v = m_iapVersionValue;
            forced = m_iapStatus.value(0xF0, -1);
        }
        Q_UNUSED(forced);
        reply(0xF0, iapVersion(v));
        break;
    }
    case 0xF1:
    case 0xF2:
    case 0xF3: {
        quint8 status = 0;
        int forced;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            forced = m_iapStatus.value(code, -1);
            if (code == 0xF1) {
                // The start step notes the announced version and size and drops earlier data;
                // later chunks and the final check are measured against this size.
                m_iapAnnouncedVersion = getU32(cmd, 3);
                m_iapSize = getU32(cmd, 7);
                m_iapImage.clear();
            } else if (code == 0xF2) {
                const quint32 offset = getU32(cmd, 3);
                const int n = quint8(cmd[7]);
                // Testing the offset on its own first stops a wrapped sum from passing. With a
                // size of 100, offset 0xFFFFFFF0 plus 32 wraps to 0x10 in 32 bits and would look
                // in range.
                if (n < 1 || n > 32 || offset > m_iapSize || offset + quint32(n) > m_iapSize) {
                    status = 1;
                } else if (qint64(offset) == m_iapDataFailOffset && m_iapDataFailStatus != 0) {
                    status = m_iapDataFailStatus;
                } else {
                    if (m_iapImage.size() < int(offset + n))
                        m_iapImage.resize(int(offset + n), '\0');
                    // A chunk sent again overwrites the same range instead of being appended.
                    m_iapImage.replace(int(offset), n, cmd.mid(8, n));
                }
            } else {
                const quint32 size = getU32(cmd, 3);
                const quint32 crc = getU32(cmd, 7);
                // The size must match both the announcement and the bytes received, so an image
                // that is too short fails before its CRC is considered.
                if (size != m_iapSize || quint32(m_iapImage.size()) != size || crc32Mpeg2(m_iapImage) != crc)
                    status = 1;
            }
            // The status found by the checks is kept apart from the one reported. Forcing 0 over a
            // failed check tells the host it succeeded but commits nothing, and forcing an error
            // on a good image also prevents the commit.
            const quint8 natural = status;
            if (forced >= 0)
                status = quint8(forced);
            // The adapter commits only an image whose size and CRC it confirmed.
            if (code == 0xF3 && natural == 0 && status == 0) {
                m_iapCommitted = m_iapImage;
                ++m_iapCommits;
                // From here on command 0xF0 reports the announced version, as an adapter running
                // its new image would.
                m_iapVersionValue = m_iapAnnouncedVersion;
            }
        }
        reply(code, iapStep(code, status));
        break;
    }
    default:
        break;
    }
}

// Answers a filter request: op 0 reads the rules, op 1 replaces them. A malformed body counts as a
// violation and gets no answer. The knobs then falsify chosen parts of the reply without changing
// the stored rules.
void SimulatedFirmware::handleFilter(const QByteArray &cmd)
{
    const QByteArray p = cmd.mid(5);
    if (p.size() < 4) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_violations;
        return;
    }
    quint16 req = getU16(p, 0);
    const quint8 op = quint8(p[2]);
    quint8 b3 = quint8(p[3]);
    QByteArray payload;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const FilterKnobs k = m_filterKnobs;
        if (op == 1) {
            if (p.size() < 6) {
                ++m_violations;
                return;
            }
            const int count = quint8(p[5]);
            // A rule takes 9 bytes: format, 4 for the identifier and 4 for the mask. Two rules
            // make a body of 24 bytes, with the second rule starting at byte 15.
            if (p.size() != 6 + 9 * count) {
                ++m_violations;
                return;
            }
            // The store is replaced as a whole or, when the knobs refuse the write, not at all.
            if (k.status == 0) {
                m_filterEnabled = p[4] != 0;
                m_filterRules.clear();
                for (int i = 0; i < count; ++i) {
                    FilterRule r;
                    r.ext = quint8(p[6 + 9 * i]);
                    r.id = getU32(p, 7 + 9 * i);
                    r.mask = getU32(p, 11 + 9 * i);
                    m_filterRules << r;
                }
            }
        }
        // Works on a copy, so the corruption below reaches the reply and not the store. Only a
        // read returns rules.
        QList<FilterRule> rules = op == 0 ? m_filterRules : QList<FilterRule>();
        if (k.corruptRule && !rules.isEmpty()) {
            rules[0].ext = 0;
            // Bit 0x800 lies outside the 11 bits of a standard identifier, so the host receives a
            // rule that cannot be valid.
            rules[0].mask = 0x800;
        }
        if (k.wrongRequestId)
            req = quint16(req + 1);
        if (k.wrongByte3)
            b3 = quint8(b3 ^ 0x01);
        putU16(payload, req);
        payload.append(char(op));
        payload.append(char(b3));
        payload.append(char(k.status));
        int enabled = m_filterEnabled ? 1 : 0;
        int count = op == 0 ? rules.size() : m_filterRules.size();
        // A refused write echoes the values the host asked for; an accepted one reports what is
        // now stored.
        if (op == 1 && k.status != 0) {
            enabled = p[4] != 0;
            count = quint8(p[5]);
        }
        if (k.echoMismatch) {
            enabled ^= 1;
            count = count + 1;
        }
        payload.append(char(enabled));
        payload.append(char(count));
        payload.append(char(k.maxRulesOverride >= 0 ? k.maxRulesOverride : m_filterMax));
        for (const FilterRule &r : rules) {
            payload.append(char(r.ext));
            putU32(payload, r.id);
            putU32(payload, r.mask);
        }
        if (k.extraByte)
            payload.append('\0');
    }
    reply(0x16, extendedReply(0x16, headerTime(), payload));
}

// Builds the 28-byte body shared by scan messages. The kind is 0 for a direct answer, 1 for
// progress and 2 for the final result. zeroData clears the data rate alone and keeps the data
// timing fields.
QByteArray SimulatedFirmware::scanPayload(quint16 req, quint8 op, quint8 kind, quint8 status, quint16 target,
                                          quint8 tested, quint8 total, const Timing &t, bool zeroData) const
{
    QByteArray p;
    putU16(p, req);
    p.append(char(op));
    p.append('\0'); // byte 3
    p.append(char(kind));
    p.append(char(status));
    putU16(p, target);
    p.append(char(tested));
    p.append(char(total));
    putU32(p, t.nomRate);
    putU32(p, zeroData ? 0 : t.dataRate);
    putU16(p, t.nomBrp);
    p.append(char(t.nomBs1));
    p.append(char(t.nomBs2));
    p.append(char(t.nomSjw));
    putU16(p, t.dataBrp);
    p.append(char(t.dataBs1));
    p.append(char(t.dataBs2));
    p.append(char(t.dataSjw));
    return p;
}

// Starts a scan for op 0 and treats any other op as a cancel. A start is answered at once, then
// its progress reports and final result are queued ahead of time, each carrying the generation
// that decides whether it may still be sent.
void SimulatedFirmware::handleFdScan(const QByteArray &cmd)
{
    const QByteArray p = cmd.mid(5);
    if (p.size() != 6) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_violations;
        return;
    }
    const quint16 req = getU16(p, 0);
    const quint8 op = quint8(p[2]);
    const quint16 target = getU16(p, 4);
    FdScanScript s;
    quint64 generation;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The script is copied, so changing it during a scan affects later scans only.
        s = m_scan;
        if (op == 0 && s.startStatus == 0) {
            m_activeScan = req;
            // An accepted start replaces a scan in progress, whose queued reports now carry an old
            // generation. A refused start leaves that scan running.
            generation = ++m_scanGeneration;
        } else {
            generation = m_scanGeneration;
        }
    }
    Timing valid = s.timing;
    Timing reported = valid;
    // Only progress and final messages get the broken timings; the direct answers keep the valid
    // ones.
    if (s.invalidTimings) {
        reported.nomBrp = 0;
        reported.dataBs1 = 40;
    }
    auto finishPayload = [&](QByteArray payload) {
        if (s.nonZeroByte3)
            payload[3] = 1;
        return payload;
    };
    if (op == 0) {
        const quint16 replyReq = s.zeroRequestId ? 0 : req;
        // A refused start names no scan: its target is 0.
        const quint16 acceptedTarget = s.startStatus == 0 ? req : quint16(0);
        const quint16 replyTarget = s.wrongTargetId ? quint16(req + 7) : acceptedTarget;
        reply(0x18, extendedReply(0x18, headerTime(),
                                  finishPayload(scanPayload(replyReq, 0, 0, s.startStatus, replyTarget, 0, 0, valid, false))));
        if (s.startStatus != 0)
            return;
        // At least 1, so a scan without progress reports ends as 1 of 1 rather than 0 of 0.
        const quint8 total = quint8(qMax(1, s.progressReports));
        for (int i = 0; i < s.progressReports; ++i) {
            const quint8 tested = s.testedAboveTotal ? quint8(total + 1) : quint8(i + 1);
            const QByteArray report = scanPayload(req, 0, 1, 0, req, tested, total, reported, false);
            // Each delay is measured from the start: at an interval of 100 ms, three reports go
            // out after 100, 200 and 300 ms and the final result after 400.
            post(s.intervalMs * (i + 1), [this, generation, report] {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (generation != m_scanGeneration)
                        return;
                }
                emitPacket(0x81, extendedReply(0x18, headerTime(), report));
            });
        }
        if (!s.noFinal) {
            const bool zeroData = s.finalStatus == 0x11 && !s.nonZeroDataRateOn11;
            const QByteArray fin = scanPayload(req, 0, 2, s.finalStatus, req, total, total, reported, zeroData);
            post(s.intervalMs * (s.progressReports + 1), [this, generation, fin] {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (generation != m_scanGeneration)
                        return;
                    // The scan is over before its result is sent, so a cancel handled after this
                    // point finds nothing to stop. With noFinal the scan stays active until
                    // cancelled or replaced.
                    m_activeScan = -1;
                }
                emitPacket(0x81, extendedReply(0x18, headerTime(), fin));
            });
        }
        return;
    }
    // Cancel.
    bool known;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The sign test is needed because -1, meaning no scan, becomes 65535 as a quint16 and
        // would match a cancel for that number.
        known = m_activeScan >= 0 && target == quint16(m_activeScan);
        if (known) {
            m_activeScan = -1;
            ++m_scanGeneration;
        }
    }
    const quint8 status = known ? 0 : 4;
    reply(0x18, extendedReply(0x18, headerTime(), finishPayload(scanPayload(req, 1, 0, status, target, 0, 0, valid, false))));
    // A cancelled scan still gets a final message, under its own request number and after the
    // answer to the cancel.
    if (known)
        emitPacket(0x81, extendedReply(0x18, headerTime(), scanPayload(target, 0, 2, 0x13, target, 0, 0, valid, false)));
}

// Logs a batch of frames, works out an acknowledgement for each frame from its policy, sends them
// in groups and then passes matching frames to the ECU. Runs on the simulator thread.
void SimulatedFirmware::handleBatch(const QByteArray &packet)
{
    const TxBatch batch = decodeTxBatch(packet);
    struct Out
    {
        AckEntry entry;
        int delayMs;
        bool on82;
        bool duplicate;
    };
    QList<Out> outs;
    QList<int> refused; // indexes of frames this firmware did not put on the bus
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ReceivedBatch rb;
        rb.clockUs = quint64(qint64(m_baseUs)
                             + std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_baseAt).count()
                             + m_offsetUs);
        rb.batch = batch;
        // Logged before the validity test, so tests can also see batches that failed to decode.
        m_batches << rb;
        if (!batch.valid) {
            ++m_violations;
            return;
        }
        for (int i = 0; i < batch.count; ++i) {
            // Sequence numbers wrap at 16 bits: four frames from 65534 are 65534, 65535, 0 and 1.
            const quint16 seq = quint16(batch.firstSeq + i);
            const AckPolicy pol = m_seqPolicies.value(seq, m_ackPolicy);
            // Counted before the drop test, so an attempt whose acknowledgement is dropped still
            // uses up a refusal. With refuseFirst at 2, the first two attempts are refused and the
            // third gets status 0.
            const int attempt = ++m_attempts[seq];
            if (pol.drop)
                continue;
            AckEntry e;
            e.seq = seq;
            e.status = attempt <= pol.refuseFirst ? pol.refuseStatus : 0;
            e.offsetUs = quint16(i * 10);
            if (e.status != 0)
                refused << i;
            if (m_manualAcks) {
                // Held entries keep their pipe but not the policy's delay or duplicate setting.
                m_held << std::make_pair(e, pol.onLegacyIn);
                continue;
            }
            outs << Out{e, pol.delayMs, pol.onLegacyIn, pol.duplicate};
        }
    }
    // Entries that go out together share one 0x31 packet.
    while (!outs.isEmpty()) {
        // Each pass takes the first entry and every other one with the same delay and pipe. Delays
        // of 0, 20 and 0 on one pipe give a packet with entries one and three, then another with
        // entry two. The first entry always matches itself, so the list shrinks each time.
        const Out first = outs.first();
        QList<AckEntry> group;
        for (int i = 0; i < outs.size();) {
            if (outs[i].delayMs == first.delayMs && outs[i].on82 == first.on82) {
                group << outs[i].entry;
                if (outs[i].duplicate)
                    group << outs[i].entry;
                outs.removeAt(i);
            } else {
                ++i;
            }
        }
        const quint8 pipe = first.on82 ? 0x82 : 0x81;
        if (first.delayMs > 0)
            post(first.delayMs, [this, pipe, group] { emitPacket(pipe, ackBatch(headerTime(), group)); });
        else
            emitPacket(pipe, ackBatch(headerTime(), group));
    }
    // The ECU sees the batch after its acknowledgement. Only frames on its request
    // identifier are handed over, so a long burst elsewhere costs one comparison a frame.
    if (!m_ecuPresent)
        return;
    // Read without the mutex, because the ECU is created, configured and used on the simulator
    // thread only.
    const SimulatedEcu::Config &ecu = m_ecu->config();
    for (int i = 0; i < batch.records.size(); ++i) {
        const TxRecord &record = batch.records.at(i);
        if (record.id != ecu.requestId || ((record.flags & Ext) != 0) != ecu.extended || refused.contains(i))
            continue;
        CanFrame frame;
        frame.canId = record.id;
        frame.isExtended = (record.flags & Ext) != 0;
        frame.isRtr = (record.flags & Rtr) != 0;
        frame.isFd = (record.flags & Fd) != 0;
        frame.channel = 0; // the adapter has one channel
        frame.direction = 1;
        frame.data = record.data;
        // Here dlc is the number of bytes, not the CAN length code.
        frame.dlc = quint8(record.data.size());
        m_ecu->onFrame(frame);
    }
}

// Puts an ECU answer on the bus after the delay as a classic frame of at most 8 bytes. It passes
// through sendBusFrames(), so the host's filter can still hide it.
void SimulatedFirmware::EcuScheduler::schedule(int delayMs, const CanFrame &frame)
{
    RxRecord record;
    record.id = frame.canId;
    record.flags = frame.isExtended ? Ext : 0;
    record.code = quint8(qMin<int>(frame.dlc, 8));
    record.data = frame.data.left(record.code);
    SimulatedFirmware &firmware = m_firmware;
    firmware.post(delayMs, [&firmware, record] { firmware.sendBusFrames({record}); });
}

// Returns before the work has run, so the callback must not refer to the caller's local variables.
void SimulatedFirmware::configureEcu(std::function<void(SimulatedEcu &ecu)> work)
{
    post(0, [this, work = std::move(work)] {
        m_ecuPresent = true;
        work(*m_ecu);
    });
}

void SimulatedFirmware::resetEcu(const SimulatedEcu::Config &config)
{
    post(0, [this, config] {
        // Swapped on the thread that feeds the ECU, so it cannot be destroyed in the middle of a
        // frame. Answers the old one has already scheduled hold their own record and still go out.
        m_ecu = std::make_unique<SimulatedEcu>(config, m_ecuScheduler);
        m_ecuPresent = true;
    });
}

// Lets the caller look at the ECU on its own thread and blocks until that is done, which is why a
// callback capturing locals by reference is fine here. Calling it from the simulator thread would
// deadlock, as the loop could not reach the posted work.
void SimulatedFirmware::inspectEcu(const std::function<void(const SimulatedEcu &ecu)> &look)
{
    // Shared ownership keeps the promise alive until set_value() has returned, even if the waiting
    // caller has already moved on.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post(0, [this, &look, done] {
        look(*m_ecu);
        done->set_value();
    });
    finished.wait();
}

QList<SimulatedEcu::Record> SimulatedFirmware::ecuRecords()
{
    QList<SimulatedEcu::Record> records;
    inspectEcu([&records](const SimulatedEcu &ecu) { records = ecu.records(); });
    return records;
}

// ---------------------------------------------------------------------------
// Traffic

RxRecord SimulatedFirmware::randomRecord()
{
    // The caller must hold m_mutex, which guards the generator and the traffic settings. Every
    // choice comes from the seeded generator, so a seed makes a run repeatable.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    RxRecord r;
    const bool ext = u(m_rng) < m_traffic.extendedShare;
    // A bus opened as classic carries classic frames only.
    const bool fd = u(m_rng) < m_traffic.fdShare && m_channelMode != ChannelMode::Classic;
    r.id = ext ? (m_rng() & 0x1FFFFFFF) : (m_rng() & 0x7FF);
    r.flags = (ext ? Ext : 0);
    if (fd) {
        r.flags |= Fd;
        if (u(m_rng) < m_traffic.brsShare)
            r.flags |= Brs;
        if (u(m_rng) < 0.05)
            r.flags |= Esi;
    } else if (u(m_rng) < m_traffic.remoteShare) {
        // Only classic frames reach this branch, as CAN FD has no remote frames.
        r.flags |= Rtr;
    }
    if (!m_traffic.codes.isEmpty())
        r.code = quint8(m_traffic.codes.at(int(m_rng() % m_traffic.codes.size())));
    else
        r.code = quint8(m_rng() % 16);
    // The length follows from the flags and the code together, so both must be settled before the
    // data is filled in.
    const int n = dataBytes(r.flags, r.code);
    for (int i = 0; i < n; ++i)
        r.data.append(char(m_rng() & 0xFF));
    return r;
}

void SimulatedFirmware::startTraffic(const Traffic &traffic)
{
    quint64 generation;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_traffic = traffic;
        m_rng.seed(traffic.seed);
        m_trafficOn = true;
        // A tick left over from an earlier run sees a different number and returns, which keeps
        // two chains from sending side by side.
        generation = ++m_trafficGeneration;
    }
    post(0, [this, generation] {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (generation != m_trafficGeneration)
                return;
        }
        trafficTick();
    });
}

void SimulatedFirmware::stopTraffic()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trafficOn = false;
    ++m_trafficGeneration;
}

// Includes frames that the filter or the channel mode kept from the host.
qint64 SimulatedFirmware::framesGenerated() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_generated;
}

// Builds the frames due for one 5 ms interval under the lock, sends them after releasing it and
// queues the next tick.
void SimulatedFirmware::trafficTick()
{
    constexpr int kTickMs = 5;
    QList<QByteArray> packets;
    QList<QList<int>> cuts;
    quint64 generation;
    bool more;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_trafficOn)
            return;
        generation = m_trafficGeneration;
        // At 2000 frames a second this gives 10 per tick. Rates below 200 round down to 0 and are
        // raised to 1, so a tick does not stand idle.
        qint64 due = qMax<qint64>(1, qint64(m_traffic.framesPerSecond) * kTickMs / 1000);
        if (m_traffic.totalFrames >= 0)
            due = qMin(due, m_traffic.totalFrames - m_generated);
        const quint32 t = quint32(quint64(qint64(m_baseUs)
                                          + std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_baseAt).count()
                                          + m_offsetUs));
        while (due > 0) {
            QList<RxRecord> records;
            int bytes = 0;
            while (due > 0 && records.size() < qMax(1, m_traffic.framesPerPacket)) {
                RxRecord r = randomRecord();
                bytes += 8 + r.data.size();
                // Keeps the length within 16 bits by allowing records 65463 bytes per packet. The
                // record that would exceed this is discarded uncounted, and a new one is drawn for
                // the next packet.
                if (bytes > 65535 - 72)
                    break;
                --due;
                ++m_generated;
                // A refused frame has already been counted and taken off the amount due, so a
                // filter that rejects everything cannot keep this loop going.
                if (!acceptsLocked(r))
                    continue;
                r.offsetUs = quint16(records.size() * 3);
                records << r;
            }
            if (records.isEmpty())
                continue;
            const QByteArray packet = frameBatch(t, records);
            QList<int> c;
            if (m_traffic.randomSplits) {
                int at = 0;
                while (true) {
                    // Cuts move forward by 1 to 97 bytes and stay inside the packet, so no piece
                    // is empty.
                    at += 1 + int(m_rng() % 97);
                    if (at >= packet.size())
                        break;
                    c << at;
                }
            }
            packets << packet;
            cuts << c;
        }
        // A negative total means traffic runs until it is stopped.
        more = m_trafficOn && (m_traffic.totalFrames < 0 || m_generated < m_traffic.totalFrames);
        if (!more)
            m_trafficOn = false;
    }
    for (int i = 0; i < packets.size(); ++i)
        sendRaw(0x81, packets[i], cuts[i]);
    if (more)
        post(kTickMs, [this, generation] {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // A stop, restart or reset during the pause changes the generation and ends this
                // chain.
                if (generation != m_trafficGeneration)
                    return;
            }
            trafficTick();
        });
}

// ---------------------------------------------------------------------------
// Demo bus

void SimulatedFirmware::startDemoProfile()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_demo = true;
        m_reportTermination = true;
        m_autoBaud = {{200, 250, 0}, {400, 500, 1}};
        m_scan = FdScanScript();
        m_ackPolicy = AckPolicy();
    }
    configureEcu([](SimulatedEcu &ecu) { ecu.installDemoAnswers(); });
}

// Sends the frames due at this 10 ms step and queues the next step, until a reset clears the
// running flag.
void SimulatedFirmware::demoTick(int step)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_demoRunning)
            return;
    }
    // One step every 10 ms: frames at 10, 50, 100, 20, 200, 50 and 20 ms periods.
    QList<RxRecord> records;
    auto classic = [&](quint32 id, bool ext, int len) {
        RxRecord r;
        r.id = id;
        r.flags = ext ? Ext : 0;
        r.code = quint8(len);
        // The payload is a ramp that moves by one each step: at step 5, eight bytes read 5 to 12.
        for (int i = 0; i < len; ++i)
            r.data.append(char((step + i) & 0xFF));
        records << r;
    };
    auto fd = [&](quint32 id, int code, bool brs) {
        RxRecord r;
        r.id = id;
        r.flags = quint8(Fd | (brs ? Brs : 0));
        r.code = quint8(code);
        // The code is not the byte count in CAN FD: 9 stands for 12 bytes and 15 for 64.
        for (int i = 0; i < fdBytes(code); ++i)
            r.data.append(char((step * 3 + i) & 0xFF));
        records << r;
    };
    classic(0x100, false, 8);
    if (step % 5 == 0)
        classic(0x200, false, 4);
    if (step % 10 == 0)
        classic(0x18FF1234, true, 8);
    if (step % 2 == 0)
        fd(0x300, 15, true);
    // 0x7E0 and 0x7E8 stay free for the ECU's requests and answers.
    if (step % 20 == 0)
        fd(0x7D0, 9, false);
    // What a chart wants beyond the ramp: a signed level stepping every 200 ms between
    // -500 and +500 (bytes 0-1, little-endian) with its level index in byte 2, and a slow
    // sine as a little-endian float in a CAN FD frame (bytes 0-3; bytes 4-7 a counter).
    if (step % 5 == 1) {
        RxRecord r;
        r.id = 0x120;
        r.code = 8;
        // A level lasts 20 steps. At step 41 the level is 2 and the value -300, or 0xFED4, sent as
        // 0xD4, 0xFE.
        const int level = (step / 20) % 11;
        const qint16 value = qint16((level - 5) * 100);
        r.data = QByteArray(8, '\0');
        r.data[0] = char(quint16(value) & 0xFF);
        r.data[1] = char(quint16(value) >> 8);
        r.data[2] = char(level);
        records << r;
    }
    if (step % 2 == 1) {
        RxRecord r;
        r.id = 0x310;
        r.flags = quint8(Fd | Brs);
        r.code = 9;
        r.data = QByteArray(fdBytes(9), '\0');
        // 20 +- 5, one turn every 4 s.
        const float value = float(20.0 + 5.0 * std::sin(step * 0.01 * 1.5707963267948966));
        quint32 bits;
        // Copies the float's bits into an integer so the shifts below can write them low byte
        // first, whatever the host's byte order.
        std::memcpy(&bits, &value, sizeof bits);
        const quint32 counter = quint32(step);
        for (int i = 0; i < 4; ++i) {
            r.data[i] = char((bits >> (8 * i)) & 0xFF);
            r.data[4 + i] = char((counter >> (8 * i)) & 0xFF);
        }
        records << r;
    }
    for (int i = 0; i < records.size(); ++i)
        records[i].offsetUs = quint16(i * 150);
    // Channel mode and filter apply here, so a channel opened as classic receives only the classic
    // frames.
    sendBusFrames(records);
    // Once a second, first at step 50.
    if (step % 100 == 50)
        sendBusReport(0, 0, 0, 0);
    post(10, [this, step] { demoTick(step + 1); });
}

void SimulatedFirmware::ensureDemoAdapter()
{
    // Built after the pipes, so it is destroyed before them at exit.
    static const std::unique_ptr<SimulatedFirmware> demo = [] {
        SimulatedUsbBackend &b = pipes();
        const int device = b.addDevice(SimulatedUsbBackend::standardDevice(false, 64));
        auto fw = std::make_unique<SimulatedFirmware>(device);
        fw->startDemoProfile();
        // After a reset the demo adapter returns 1.5 seconds later without any test code to replug
        // it.
        fw->setReplugAfterReset(1500);
        return fw;
    }();
    Q_UNUSED(demo);
}

// The adapter is added before the table is handed out, so the first device search can find it.
// Once added it remains, even if a later call passes false.
UsbOsTable usbos::simulatedTable(bool demoBus)
{
    if (demoBus)
        SimulatedFirmware::ensureDemoAdapter();
    return SimulatedUsbBackend::osTable();
}
