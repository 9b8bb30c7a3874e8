/*
 * Plays the part of the WinUSB driver inside the process. The function table from osTable() leads
 * to static entries that act on Device and Interface objects, whose addresses serve as the
 * handles. A host write becomes a Transfer and its bytes go to the device's sink; packets pushed
 * by the device side wait in a queue per pipe until a read takes them, and finishing an overlapped
 * transfer fills its OVERLAPPED and sets its event. One mutex guards this state, and the sink is
 * called with it released. A timer thread ends overlapped writes that pass their deadline. The
 * host opens a path, initializes an interface on that handle and then starts transfers.
 */
#include "simulatedusbbackend.h"

#include "usbdevicepath.h"

#include <chrono>
#include <cstring>

namespace {

// The two magic values must differ, because they are how a handle of one kind is told from the
// other.
constexpr std::uint32_t kDeviceMagic = 0x53494d44;    // "SIMD"
constexpr std::uint32_t kInterfaceMagic = 0x53494d49; // "SIMI"

using Clock = std::chrono::steady_clock;

WINUSB_PIPE_INFORMATION bulkPipe(UCHAR id, USHORT maxPacket)
{
    WINUSB_PIPE_INFORMATION p;
    p.PipeType = UsbdPipeTypeBulk;
    p.PipeId = id;
    p.MaximumPacketSize = maxPacket;
    return p;
}

} // namespace

// One submitted read or write. The device's list owns it from submission on; overlapped ones are
// destroyed inside complete(), synchronous ones by the writer that waited for them.
struct SimulatedUsbBackend::Transfer
{
    OVERLAPPED *ov = nullptr; // null: a synchronous write
    UCHAR pipe = 0;
    bool isWrite = false;
    // The reader's own memory, used by reads only. It is filled later, possibly from the thread
    // that pushes a packet, so it must stay valid until the transfer ends.
    UCHAR *buffer = nullptr;
    ULONG length = 0;
    // When false, the deadline is meaningless and the transfer ends only by completion, abort,
    // cancel or unplug.
    bool hasDeadline = false;
    Clock::time_point deadline;
    // Byte count to report if the deadline passes, so a timeout can still claim some progress.
    ULONG partial = 0;
    bool done = false;
    DWORD error = 0;
    ULONG count = 0;
};

// State of one adapter. Its address is the HANDLE given to the host, so the object must not move;
// the owning vector holds pointers for that reason.
struct SimulatedUsbBackend::Device
{
    // Stays the first member, as in Interface: a handle of the wrong kind is cast before its magic
    // is read, and the check relies on both structs keeping it at the same place.
    std::uint32_t magic = kDeviceMagic;
    DeviceSetup setup;
    QString path;
    bool present = true;
    // Raised by every unplug: handles of an earlier plug-in stay dead after a re-plug.
    int generation = 0;
    // The error that calls on dead handles report; unplug() replaces it with the code it is given.
    DWORD unplugCode = ERROR_DEVICE_NOT_CONNECTED;
    bool opened = false;
    // Packets per IN pipe in arrival order. Each element is one packet, and a read never joins two
    // of them.
    std::map<UCHAR, std::deque<QByteArray>> inQueues;
    // A list, so that erasing one transfer leaves pointers to the others valid.
    std::list<std::unique_ptr<Transfer>> transfers;
    // One-shot faults: each write takes one from the front, and they come before a lasting stall
    // on the same pipe.
    std::map<UCHAR, std::deque<WriteFault>> writeFaults;
    // Stall flag per pipe with the partial count a timed-out write reports. Unlike writeFaults it
    // is not used up.
    std::map<UCHAR, std::pair<bool, ULONG>> stalled;
    std::map<UCHAR, std::map<ULONG, ULONG>> policies;
    OutSink sink;
    std::map<UCHAR, std::deque<ScriptedRead>> script;
};

// What WinUsb_Initialize hands out. It remembers the plug-in it was made in, so it can tell when
// the device has gone even if the same device is back.
struct SimulatedUsbBackend::Interface
{
    std::uint32_t magic = kInterfaceMagic;
    Device *device = nullptr;
    int generation = 0;
    bool freed = false;
    // Example: an interface made at generation 0 is gone after an unplug raises the device to 1,
    // and it stays gone after replug() sets present again, since 0 still differs from 1.
    bool gone() const { return !device->present || generation != device->generation; }
};

SimulatedUsbBackend &SimulatedUsbBackend::instance()
{
    static SimulatedUsbBackend backend;
    return backend;
}

SimulatedUsbBackend::SimulatedUsbBackend()
{
    m_timer = std::thread([this] { timerLoop(); });
}

// The flag is set under the mutex so the timer thread sees it either in its loop test or after the
// wake-up. The join comes before the members are destroyed, because that thread uses them.
SimulatedUsbBackend::~SimulatedUsbBackend()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_timerStop = true;
    }
    m_cv.notify_all();
    if (m_timer.joinable())
        m_timer.join();
}

// Reads and writes get separate wait and result entries. The wait entries pass on which side is
// waiting, which lets a test inject results, or script reads, for one side alone.
UsbOsTable SimulatedUsbBackend::osTable()
{
    UsbOsTable t;
    t.deviceOpenHook = nullptr;
    t.WinUsb_Initialize = &sInitialize;
    t.WinUsb_QueryDeviceInformation = &sQueryDeviceInformation;
    t.CloseHandle = &sCloseHandle;
    t.WinUsb_WritePipe = &sWritePipe;
    t.WinUsb_GetOverlappedResultWrite = &sGetOverlappedResultWrite;
    t.WinUsb_AbortPipe = &sAbortPipe;
    t.WinUsb_ResetPipe = &sResetPipe;
    t.WaitForSingleObjectWrite = &sWaitWrite;
    t.WinUsb_Free = &sFree;
    t.WinUsb_ReadPipe = &sReadPipe;
    t.WinUsb_SetPipePolicy = &sSetPipePolicy;
    t.WinUsb_GetOverlappedResult = &sGetOverlappedResultRead;
    t.WaitForSingleObject = &sWaitRead;
    t.CancelIoEx = &sCancelIoEx;
    t.WinUsb_QueryInterfaceSettings = &sQueryInterfaceSettings;
    t.WinUsb_QueryPipe = &sQueryPipe;
    t.searchDevices = &sSearchDevices;
    t.openDevicePath = &sOpenDevicePath;
    t.createEvent = &sCreateEvent;
    t.resetEvent = &sResetEvent;
    t.closeEvent = &sCloseEvent;
    return t;
}

// Builds the usual pipe set: IN 0x81, OUT 0x01 and 0x02, and IN 0x82 on request. The speed follows
// from the packet size: 512 bytes gives HighSpeed, 64 gives FullSpeed.
SimulatedUsbBackend::DeviceSetup SimulatedUsbBackend::standardDevice(bool withLegacyIn, USHORT maxPacketSize)
{
    DeviceSetup s;
    s.pipes << bulkPipe(0x81, maxPacketSize) << bulkPipe(0x01, maxPacketSize) << bulkPipe(0x02, maxPacketSize);
    if (withLegacyIn)
        s.pipes << bulkPipe(0x82, maxPacketSize);
    s.speed = maxPacketSize >= 512 ? HighSpeed : FullSpeed;
    return s;
}

// ---------------------------------------------------------------------------
// Test side

void SimulatedUsbBackend::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &d : m_devices) {
        for (auto &t : d->transfers)
            if (!t->done)
                complete(t.get(), ERROR_OPERATION_ABORTED, 0);
        d->present = false;
        d->sink = nullptr;
        d->script.clear();
        // Retired, not deleted: interface handles and a synchronous write still blocked in
        // sWritePipe keep raw pointers to the device.
        m_retiredDevices.push_back(std::move(d));
    }
    m_devices.clear();
    m_calls.clear();
    m_initializeFails = false;
    m_policyFaults.clear();
    m_abortFails = m_resetFails = false;
    m_eventFailures = 0;
    m_waitResults[0].clear();
    m_waitResults[1].clear();
    m_readFaults.clear();
    m_immediate.clear();
    m_scriptWaiting = false;
    m_cv.notify_all();
}

// Returns the index that the other test-side calls take as the device number. Indexes stay stable
// until reset(), since unplug() keeps the entry.
int SimulatedUsbBackend::addDevice(const DeviceSetup &setup)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto d = std::make_unique<Device>();
    d->setup = setup;
    // The adapter's IDs are filled in only when both are zero; a setup that gives just one of them
    // is kept as it is.
    if (!d->setup.vid && !d->setup.pid) {
        d->setup.vid = usbos::adapterVendorId();
        d->setup.pid = usbos::adapterProductId();
    }
    if (d->setup.pipes.isEmpty())
        d->setup.pipes = standardDevice().pipes;
    d->path = setup.path.isEmpty()
        ? usbpath::make(d->setup.vid, d->setup.pid, QStringLiteral("sim%1").arg(m_nextToken++))
        : setup.path;
    m_devices.push_back(std::move(d));
    return int(m_devices.size()) - 1;
}

int SimulatedUsbBackend::deviceCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_devices.size());
}

// An index past the end gives an empty path; the other queries answer false, zero or a default in
// that case.
QString SimulatedUsbBackend::devicePath(int device) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return device < int(m_devices.size()) ? m_devices[device]->path : QString();
}

bool SimulatedUsbBackend::isOpen(int device) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return device < int(m_devices.size()) && m_devices[device]->opened;
}

bool SimulatedUsbBackend::isPresent(int device) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return device < int(m_devices.size()) && m_devices[device]->present;
}

// sWritePipe copies the sink before it releases the mutex, so a write already under way may still
// call the earlier sink after this returns.
void SimulatedUsbBackend::setOutSink(int device, OutSink sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device < int(m_devices.size()))
        m_devices[device]->sink = std::move(sink);
}

// Queues one packet and at once offers it to pending reads. An empty packet, or one for an absent
// device, is dropped.
void SimulatedUsbBackend::pushInPacket(int device, UCHAR pipe, const QByteArray &packet)
{
    if (packet.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device >= int(m_devices.size()) || !m_devices[device]->present)
        return;
    Device *d = m_devices[device].get();
    // The pipe owns its bytes: no buffer is shared with the sending thread.
    d->inQueues[pipe].push_back(QByteArray(packet.constData(), packet.size()));
    serviceReadsLocked(d, pipe);
}

// Splits a byte stream into packets, either at the given offsets or at the pipe's packet size. The
// packets are queued under one lock, so no packet from another thread lands between them.
void SimulatedUsbBackend::pushInStream(int device, UCHAR pipe, const QByteArray &bytes, const QList<int> &cuts)
{
    QList<QByteArray> packets;
    if (!cuts.isEmpty()) {
        int from = 0;
        for (int cut : cuts) {
            // Cuts must rise and lie inside the data; others are skipped. With 100 bytes and cuts
            // 30, 20, 64, 100 the packets are 30, 34 and 36 bytes.
            if (cut <= from || cut >= bytes.size())
                continue;
            packets << bytes.mid(from, cut - from);
            from = cut;
        }
        packets << bytes.mid(from);
    } else {
        // Asked before the lock is taken, because maxPacketSize() locks the same non-recursive
        // mutex. The lower bound of 1 keeps the loop advancing for a pipe with packet size 0. With
        // size 64, 130 bytes become 64, 64 and 2.
        const int size = qMax<int>(1, maxPacketSize(device, pipe));
        for (int from = 0; from < bytes.size(); from += size)
            packets << bytes.mid(from, size);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device >= int(m_devices.size()) || !m_devices[device]->present)
        return;
    Device *d = m_devices[device].get();
    for (const QByteArray &p : packets)
        if (!p.isEmpty())
            d->inQueues[pipe].push_back(QByteArray(p.constData(), p.size()));
    serviceReadsLocked(d, pipe);
}

int SimulatedUsbBackend::queuedInPackets(int device, UCHAR pipe) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device >= int(m_devices.size()))
        return 0;
    auto it = m_devices[device]->inQueues.find(pipe);
    return it == m_devices[device]->inQueues.end() ? 0 : int(it->second.size());
}

USHORT SimulatedUsbBackend::maxPacketSize(int device, UCHAR pipe) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device >= int(m_devices.size()))
        return 64;
    for (const auto &p : m_devices[device]->setup.pipes)
        if (p.PipeId == pipe)
            return p.MaximumPacketSize;
    return 64;
}

void SimulatedUsbBackend::queueWriteFault(int device, UCHAR pipe, const WriteFault &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device < int(m_devices.size()))
        m_devices[device]->writeFaults[pipe].push_back(fault);
}

// Applies to writes submitted from now on. Clearing the flag does not release a write that is
// already pending; that one needs its timeout, an abort, a cancel or an unplug.
void SimulatedUsbBackend::setPipeStalled(int device, UCHAR pipe, bool stalled, ULONG partialCount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device < int(m_devices.size()))
        m_devices[device]->stalled[pipe] = {stalled, partialCount};
}

void SimulatedUsbBackend::setInitializeFailure(DWORD code, bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initializeFails = fail;
    m_initializeCode = code;
}

// The failure stays in force for this pipe and policy pair until reset(); a second call replaces
// the code.
void SimulatedUsbBackend::failPolicy(UCHAR pipe, ULONG policyType, DWORD code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_policyFaults[{pipe, policyType}] = code;
}

void SimulatedUsbBackend::setAbortFailure(bool fail, DWORD code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abortFails = fail;
    m_abortCode = code;
}

void SimulatedUsbBackend::setResetFailure(bool fail, DWORD code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_resetFails = fail;
    m_resetCode = code;
}

void SimulatedUsbBackend::failEventCreation(int count, DWORD code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eventFailures = count;
    m_eventFailureCode = code;
}

// Queues results that wait() returns, in order, before it looks at the read script or the real
// event.
void SimulatedUsbBackend::injectWaitResult(WaitSlot slot, DWORD result, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < count; ++i)
        m_waitResults[int(slot)].push_back(result);
}

// With atSubmit the read call itself fails; otherwise it goes pending and then completes with the
// code. The fault hits the next `count` reads on the pipe, and at least one even when count is 0.
void SimulatedUsbBackend::failRead(UCHAR pipe, bool atSubmit, DWORD code, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readFaults.push_back({pipe, atSubmit, code, count});
}

void SimulatedUsbBackend::setImmediateCompletion(UCHAR pipe, bool immediate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_immediate[pipe] = immediate;
}

// Pending transfers end with the same code that later calls on the old handles get. Raising the
// generation is what keeps those handles dead after replug().
void SimulatedUsbBackend::unplug(int device, DWORD code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device >= int(m_devices.size()))
        return;
    Device *d = m_devices[device].get();
    d->present = false;
    ++d->generation;
    d->unplugCode = code;
    d->inQueues.clear();
    cancelTransfersLocked(d, 0, true, code);
    m_cv.notify_all();
}

// Comes back like a freshly attached device: not open, no queued packets, no pipe policies, so the
// host must open and configure it again. Queued write faults, stalls and read scripts survive. The
// generation is left alone, as unplug() already raised it.
void SimulatedUsbBackend::replug(int device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device >= int(m_devices.size()))
        return;
    Device *d = m_devices[device].get();
    d->present = true;
    d->opened = false;
    d->inQueues.clear();
    d->policies.clear();
}

// Appends steps that wait() plays when the host waits on a pending read of this pipe.
void SimulatedUsbBackend::scriptReads(int device, UCHAR pipe, const QList<ScriptedRead> &steps)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device >= int(m_devices.size()))
        return;
    auto &q = m_devices[device]->script[pipe];
    for (const ScriptedRead &s : steps)
        q.push_back(s);
    // Cleared so that waitScriptConsumed() cannot succeed on the mark left by an earlier script.
    m_scriptWaiting = false;
}

// True once the reader has come back to wait and found its script empty or held, which means it
// has returned from the step before. Empty queues alone would not show that. False when the
// timeout passes first.
bool SimulatedUsbBackend::waitScriptConsumed(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        if (!m_scriptWaiting)
            return false;
        for (const auto &d : m_devices)
            for (const auto &s : d->script)
                if (!s.second.empty() && !s.second.front().hold)
                    return false;
        return true;
    });
}

qint64 SimulatedUsbBackend::virtualNowNs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_virtualNs;
}

// Adds to the clock that otherwise moves only with scripted reads; no real time passes.
void SimulatedUsbBackend::advanceVirtualTime(qint64 ns)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_virtualNs += ns;
}

QStringList SimulatedUsbBackend::calls() const
{
    // A copy that shares no storage with the log, which grows on the
    // simulator's threads while tests read it.
    std::lock_guard<std::mutex> lock(m_mutex);
    return QStringList(m_calls.cbegin(), m_calls.cend());
}

void SimulatedUsbBackend::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

// A policy that was never set reads as 0, the same as one set to 0.
ULONG SimulatedUsbBackend::pipePolicy(int device, UCHAR pipe, ULONG type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (device >= int(m_devices.size()))
        return 0;
    const auto &pol = m_devices[device]->policies;
    auto p = pol.find(pipe);
    if (p == pol.end())
        return 0;
    auto v = p->second.find(type);
    return v == p->second.end() ? 0 : v->second;
}

// ---------------------------------------------------------------------------
// Internals (m_mutex held)

SimulatedUsbBackend::Device *SimulatedUsbBackend::deviceFromHandle(HANDLE h) const
{
    if (!isValidHandle(h))
        return nullptr;
    auto *d = static_cast<Device *>(h);
    return d->magic == kDeviceMagic ? d : nullptr;
}

SimulatedUsbBackend::Interface *SimulatedUsbBackend::interfaceFromHandle(WINUSB_INTERFACE_HANDLE h) const
{
    if (!isValidHandle(h))
        return nullptr;
    auto *i = static_cast<Interface *>(h);
    // A freed interface keeps its memory and magic, so a late call with its handle is recognised
    // and refused.
    return i->magic == kInterfaceMagic && !i->freed ? i : nullptr;
}

SimulatedUsbBackend::Device *SimulatedUsbBackend::liveDevice(HANDLE h) const
{
    Device *d = deviceFromHandle(h);
    if (!d)
        SetLastError(ERROR_INVALID_HANDLE);
    return d;
}

// Checks the handle only, not whether the device is still plugged in. Entries that need the device
// call gone() as well, so that they can report its unplug code.
SimulatedUsbBackend::Interface *SimulatedUsbBackend::liveInterface(WINUSB_INTERFACE_HANDLE h) const
{
    Interface *i = interfaceFromHandle(h);
    if (!i)
        SetLastError(ERROR_INVALID_HANDLE);
    return i;
}

void SimulatedUsbBackend::record(const QString &call) { m_calls << call; }

// Ends a transfer with its result. An overlapped one is destroyed here, so the caller must not
// touch `t` afterwards and must not be iterating the list past it. A synchronous one is only
// marked, and the blocked writer is woken to collect and remove it.
void SimulatedUsbBackend::complete(Transfer *t, DWORD error, ULONG count)
{
    t->done = true;
    t->error = error;
    t->count = count;
    if (t->ov) {
        OVERLAPPED *ov = t->ov;
        // The record is filled before the event is set, so a thread released by the event finds
        // the final result. Internal holds a plain Win32 error code here, with 0 for success.
        ov->InternalHigh = count;
        ov->Internal = error;
        ov->backendCookie = nullptr;
        if (ov->hEvent)
            compat::setEvent(ov->hEvent);
        // An overlapped transfer is finished for the backend once its record is filled.
        for (auto &d : m_devices) {
            for (auto it = d->transfers.begin(); it != d->transfers.end(); ++it) {
                if (it->get() == t) {
                    d->transfers.erase(it);
                    return;
                }
            }
        }
        // A transfer may outlive reset(), which moves its device to this list.
        for (auto &d : m_retiredDevices) {
            for (auto it = d->transfers.begin(); it != d->transfers.end(); ++it) {
                if (it->get() == t) {
                    d->transfers.erase(it);
                    return;
                }
            }
        }
    } else {
        m_cv.notify_all();
    }
}

// Completes `t` from the packet at the front of its pipe's queue and returns false if there is
// none. On true an overlapped `t` no longer exists.
bool SimulatedUsbBackend::fillReadLocked(Device *d, Transfer *t)
{
    auto &queue = d->inQueues[t->pipe];
    if (queue.empty())
        return false;
    QByteArray &front = queue.front();
    // Example: a 16-byte read of a 64-byte packet copies 16 bytes and leaves 48 at the front of
    // the queue.
    const ULONG n = qMin<ULONG>(t->length, ULONG(front.size()));
    std::memcpy(t->buffer, front.constData(), n);
    // A read shorter than the packet takes its first part; the rest stays for the next read.
    if (n < ULONG(front.size()))
        front.remove(0, int(n));
    else
        queue.pop_front();
    complete(t, 0, n);
    return true;
}

// Matches queued packets with pending reads, oldest read first, until one of the two runs out.
// Each success erases a list element, so the scan starts afresh instead of continuing.
void SimulatedUsbBackend::serviceReadsLocked(Device *d, UCHAR pipe)
{
    bool progress = true;
    while (progress) {
        progress = false;
        for (auto &t : d->transfers) {
            if (!t->isWrite && !t->done && t->pipe == pipe) {
                progress = fillReadLocked(d, t.get());
                break; // the list changed
            }
        }
    }
}

// Ends unfinished transfers on one pipe, or on every pipe when allPipes is set, in which case
// `pipe` is ignored.
void SimulatedUsbBackend::cancelTransfersLocked(Device *d, UCHAR pipe, bool allPipes, DWORD code)
{
    // Collected first, because complete() erases overlapped transfers from the list being walked.
    std::vector<Transfer *> victims;
    for (auto &t : d->transfers)
        if (!t->done && (allPipes || t->pipe == pipe))
            victims.push_back(t.get());
    for (Transfer *t : victims)
        complete(t, code, t->isWrite ? 0 : 0);
}

// Times out overlapped writes; a synchronous write watches its own deadline in sWritePipe.
void SimulatedUsbBackend::timerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_timerStop) {
        const auto now = Clock::now();
        // The thread sleeps until the nearest deadline but at most 50 ms. sWritePipe also wakes it
        // after submitting, so a shorter new deadline is noticed at once.
        auto next = now + std::chrono::milliseconds(50);
        std::vector<Transfer *> expired;
        for (auto &d : m_devices)
            for (auto &t : d->transfers)
                if (!t->done && t->hasDeadline && t->ov) {
                    if (t->deadline <= now)
                        expired.push_back(t.get());
                    else if (t->deadline < next)
                        next = t->deadline;
                }
        for (Transfer *t : expired)
            complete(t, ERROR_SEM_TIMEOUT, t->partial);
        m_cv.wait_until(lock, next);
    }
}

// ---------------------------------------------------------------------------
// Entries

BOOL SimulatedUsbBackend::sInitialize(HANDLE device, WINUSB_INTERFACE_HANDLE *handle)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    b.record(QStringLiteral("Initialize"));
    Device *d = b.deviceFromHandle(device);
    if (!d || !handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (b.m_initializeFails) {
        SetLastError(b.m_initializeCode);
        return FALSE;
    }
    if (!d->present) {
        SetLastError(d->unplugCode);
        return FALSE;
    }
    auto i = std::make_unique<Interface>();
    i->device = d;
    i->generation = d->generation;
    *handle = i.get();
    b.m_interfaces.push_back(std::move(i));
    return TRUE;
}

// Supports the speed query alone and answers from the device's setup.
BOOL SimulatedUsbBackend::sQueryDeviceInformation(WINUSB_INTERFACE_HANDLE h, ULONG type, ULONG *len, void *buffer)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    Interface *i = b.liveInterface(h);
    if (!i)
        return FALSE;
    if (type != DEVICE_SPEED || !len || *len < 1 || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (i->device->setup.speedQueryFails) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    *static_cast<UCHAR *>(buffer) = i->device->setup.speed;
    *len = 1;
    return TRUE;
}

// Makes the path available for opening again. The Device object stays with the backend, and its
// pending transfers are not cancelled.
BOOL SimulatedUsbBackend::sCloseHandle(HANDLE device)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    b.record(QStringLiteral("Close"));
    Device *d = b.liveDevice(device);
    if (!d)
        return FALSE;
    d->opened = false;
    return TRUE;
}

// Chooses the outcome first, from a queued fault, a stall or plain success, then files the
// transfer and ends it as the caller asked: overlapped calls return at once, synchronous ones wait
// here. Bytes reach the sink only for a write that did not stay pending.
BOOL SimulatedUsbBackend::sWritePipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, UCHAR *buffer, ULONG length,
                                     ULONG *transferred, OVERLAPPED *ov)
{
    SimulatedUsbBackend &b = instance();
    std::unique_lock<std::mutex> lock(b.m_mutex);
    Interface *i = b.liveInterface(h);
    if (!i)
        return FALSE;
    Device *d = i->device;
    const QByteArray bytes(reinterpret_cast<const char *>(buffer), int(length));
    b.record(QStringLiteral("Write pipe=%1 bytes=%2").arg(pipe).arg(QString::fromLatin1(bytes.toHex())));
    if (i->gone()) {
        SetLastError(d->unplugCode);
        return FALSE;
    }

    WriteFault fault;
    bool faulted = false;
    auto &faults = d->writeFaults[pipe];
    if (!faults.empty()) {
        fault = faults.front();
        faults.pop_front();
        faulted = true;
    } else if (d->stalled[pipe].first) {
        fault.kind = WriteFault::Stall;
        fault.count = d->stalled[pipe].second;
        faulted = true;
    }

    DWORD error = 0;
    ULONG count = length;
    QByteArray delivered = bytes;
    bool pending = false;
    if (faulted) {
        // With a 10-byte write, Short with count 4 delivers and reports 4 bytes, while OverCount
        // with count 2 delivers the 10 bytes but reports 12. Error delivers nothing. Stall and
        // Block deliver nothing and leave the write pending.
        switch (fault.kind) {
        case WriteFault::Error:
            error = fault.code;
            count = 0;
            delivered.clear();
            break;
        case WriteFault::Short:
            count = qMin(fault.count, length);
            delivered = bytes.left(int(count));
            break;
        case WriteFault::OverCount:
            count = length + fault.count;
            break;
        case WriteFault::Stall:
        case WriteFault::Block:
            pending = true;
            delivered.clear();
            break;
        }
    }
    const ULONG timeoutMs = d->policies[pipe][PIPE_TRANSFER_TIMEOUT];
    // Copied so it can be called after unlocking. A sink that answers through pushInPacket() takes
    // the same mutex and would deadlock if it were still held.
    OutSink sink = d->sink;

    auto t = std::make_unique<Transfer>();
    Transfer *tp = t.get();
    tp->ov = ov;
    tp->pipe = pipe;
    tp->isWrite = true;
    tp->length = length;
    if (pending) {
        tp->partial = fault.kind == WriteFault::Stall ? qMin(fault.count, length) : 0;
        // Only a stall obeys the pipe timeout, and a timeout of 0 means none. With a timeout of
        // 100 ms, an 8-byte write stalled at count 3 ends after 100 ms with ERROR_SEM_TIMEOUT and
        // 3 bytes. Block lasts until something ends it from outside.
        tp->hasDeadline = fault.kind == WriteFault::Stall && timeoutMs > 0;
        tp->deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    d->transfers.push_back(std::move(t));

    if (ov) {
        ov->Internal = kOverlappedPending;
        ov->InternalHigh = 0;
        ov->backendCookie = tp;
        if (!pending)
            b.complete(tp, error, count);
        b.m_cv.notify_all();
        lock.unlock();
        if (sink && !delivered.isEmpty())
            sink(pipe, delivered);
        // Overlapped writes report pending even if they have already completed; the outcome is
        // read from the OVERLAPPED. The error is set last so that nothing the sink does can
        // overwrite it.
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }

    // Synchronous write: blocks until the transfer ends, the pipe timeout expires
    // or the pipe is aborted.
    if (!pending) {
        tp->done = true;
        tp->error = error;
        tp->count = count;
    }
    // The condition variable is shared with the timer and the script waiters, so a wake-up may
    // concern something else; only `done` ends the loop.
    while (!tp->done) {
        if (tp->hasDeadline) {
            if (b.m_cv.wait_until(lock, tp->deadline) == std::cv_status::timeout && !tp->done)
                b.complete(tp, ERROR_SEM_TIMEOUT, tp->partial);
        } else {
            b.m_cv.wait(lock);
        }
    }
    error = tp->error;
    count = tp->count;
    // The results were copied out just before, since this destroys the transfer. `d` is still
    // valid even if reset() ran meanwhile, because devices are retired rather than deleted.
    d->transfers.remove_if([tp](const std::unique_ptr<Transfer> &x) { return x.get() == tp; });
    lock.unlock();
    if (sink && !delivered.isEmpty())
        sink(pipe, delivered);
    // Written on failure as well, so the caller sees the partial count of a timed-out write.
    if (transferred)
        *transferred = count;
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    if (faulted && fault.kind == WriteFault::Error) {
        SetLastError(0);
        return FALSE; // a refusal without a code
    }
    return TRUE;
}

// Reads the outcome that complete() left in the OVERLAPPED; the Transfer itself is already gone by
// then.
BOOL SimulatedUsbBackend::getOverlappedResult(WINUSB_INTERFACE_HANDLE h, OVERLAPPED *ov, ULONG *n, BOOL wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A freed interface still gets through, so the host can collect the transfers that sFree
    // cancelled.
    if (!interfaceFromHandle(h) && !isValidHandle(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!ov) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (ov->Internal == kOverlappedPending) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        HANDLE event = ov->hEvent;
        // The mutex must be released while waiting, because complete() runs under it and is what
        // sets the event.
        lock.unlock();
        compat::waitForSingleObject(event, INFINITE);
        lock.lock();
    }
    if (n)
        *n = ULONG(ov->InternalHigh);
    const DWORD error = DWORD(ov->Internal);
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL SimulatedUsbBackend::sGetOverlappedResultWrite(WINUSB_INTERFACE_HANDLE h, OVERLAPPED *ov, ULONG *n, BOOL wait)
{
    return instance().getOverlappedResult(h, ov, n, wait);
}

BOOL SimulatedUsbBackend::sGetOverlappedResultRead(WINUSB_INTERFACE_HANDLE h, OVERLAPPED *ov, ULONG *n, BOOL wait)
{
    return instance().getOverlappedResult(h, ov, n, wait);
}

// Ends the pipe's pending transfers with ERROR_OPERATION_ABORTED, which also releases a blocked
// synchronous write. It works on an unplugged device too. A scripted failure leaves the transfers
// pending.
BOOL SimulatedUsbBackend::sAbortPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    b.record(QStringLiteral("AbortPipe pipe=%1").arg(pipe));
    Interface *i = b.liveInterface(h);
    if (!i)
        return FALSE;
    if (b.m_abortFails) {
        SetLastError(b.m_abortCode);
        return FALSE;
    }
    b.cancelTransfersLocked(i->device, pipe, false, ERROR_OPERATION_ABORTED);
    return TRUE;
}

// Changes no pipe state; it only logs the call and reports the scripted or unplugged outcome.
BOOL SimulatedUsbBackend::sResetPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    b.record(QStringLiteral("ResetPipe pipe=%1").arg(pipe));
    Interface *i = b.liveInterface(h);
    if (!i)
        return FALSE;
    if (b.m_resetFails) {
        SetLastError(b.m_resetCode);
        return FALSE;
    }
    if (i->gone()) {
        SetLastError(i->device->unplugCode);
        return FALSE;
    }
    return TRUE;
}

// Tries three sources in order: an injected result, a scripted read step, and finally the real
// event, on which it waits with the mutex released.
DWORD SimulatedUsbBackend::wait(WaitSlot slot, HANDLE event, DWORD ms)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto &injected = m_waitResults[int(slot)];
        if (!injected.empty()) {
            const DWORD r = injected.front();
            injected.pop_front();
            if (r == WAIT_FAILED)
                SetLastError(ERROR_INVALID_HANDLE);
            return r;
        }
        if (slot == WaitSlot::Read) {
            for (auto &d : m_devices) {
                for (auto &t : d->transfers) {
                    // The host passes only an event, so the pending read that carries this event
                    // tells which device and pipe script applies.
                    if (t->isWrite || t->done || !t->ov || t->ov->hEvent != event)
                        continue;
                    auto s = d->script.find(t->pipe);
                    if (s == d->script.end())
                        break;
                    // An exhausted script marks the reader as waiting and falls through to the
                    // real event, so packets pushed normally still arrive.
                    if (s->second.empty()) {
                        m_scriptWaiting = true;
                        m_cv.notify_all();
                        break;
                    }
                    // Reports the event as signalled while the read is still pending, so a result
                    // query without waiting gives ERROR_IO_INCOMPLETE. The step stays at the front
                    // and acts the same on the next wait.
                    if (s->second.front().hold) {
                        m_scriptWaiting = true;
                        m_cv.notify_all();
                        return WAIT_OBJECT_0;
                    }
                    const ScriptedRead step = s->second.front();
                    s->second.pop_front();
                    if (step.packet.isEmpty()) {
                        // A step without a packet is a timeout that takes no real time. The
                        // virtual clock moves by advanceUs, or by the requested wait if that is
                        // not positive: 250 adds 250000 ns, while 0 with a wait of 100 ms adds
                        // 100000000 ns.
                        m_virtualNs += (step.advanceUs > 0 ? step.advanceUs * 1000 : qint64(ms) * 1000000);
                        return WAIT_TIMEOUT;
                    }
                    m_virtualNs += step.advanceUs * 1000;
                    // Put at the front so the scripted packet goes to this read ahead of anything
                    // already queued.
                    d->inQueues[t->pipe].push_front(QByteArray(step.packet.constData(), step.packet.size()));
                    fillReadLocked(d.get(), t.get());
                    return WAIT_OBJECT_0;
                }
            }
        }
    }
    return compat::waitForSingleObject(event, ms);
}

DWORD SimulatedUsbBackend::sWaitWrite(HANDLE event, DWORD ms) { return instance().wait(WaitSlot::Write, event, ms); }
DWORD SimulatedUsbBackend::sWaitRead(HANDLE event, DWORD ms) { return instance().wait(WaitSlot::Read, event, ms); }

// Cancels the pending transfers on every pipe of the device, then marks the handle dead. The
// Interface object is kept so that a later use can be recognised.
BOOL SimulatedUsbBackend::sFree(WINUSB_INTERFACE_HANDLE h)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    b.record(QStringLiteral("Free"));
    Interface *i = b.liveInterface(h);
    if (!i)
        return FALSE;
    b.cancelTransfersLocked(i->device, 0, true, ERROR_OPERATION_ABORTED);
    i->freed = true;
    return TRUE;
}

// Accepts overlapped reads only. A read that finds a packet queued completes within the call;
// otherwise it stays in the list until a packet, a script step or a cancellation ends it.
BOOL SimulatedUsbBackend::sReadPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, UCHAR *buffer, ULONG length,
                                    ULONG *transferred, OVERLAPPED *ov)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    Interface *i = b.liveInterface(h);
    if (!i)
        return FALSE;
    Device *d = i->device;
    if (i->gone()) {
        SetLastError(d->unplugCode);
        return FALSE;
    }
    if (!ov || !buffer) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    DWORD completionFault = 0;
    bool hasCompletionFault = false;
    for (auto it = b.m_readFaults.begin(); it != b.m_readFaults.end(); ++it) {
        if (it->pipe != pipe)
            continue;
        // A copy, because the entry may be erased on the next line. With count 2 the first read
        // lowers it to 1 and the second removes it.
        const ReadFault f = *it;
        if (--it->count <= 0)
            b.m_readFaults.erase(it);
        if (f.atSubmit) {
            SetLastError(f.code);
            return FALSE;
        }
        hasCompletionFault = true;
        completionFault = f.code;
        break;
    }
    auto t = std::make_unique<Transfer>();
    Transfer *tp = t.get();
    tp->ov = ov;
    tp->pipe = pipe;
    tp->buffer = buffer;
    tp->length = length;
    ov->Internal = kOverlappedPending;
    ov->InternalHigh = 0;
    ov->backendCookie = tp;
    d->transfers.push_back(std::move(t));
    if (hasCompletionFault) {
        // The read ends with an error and 0 bytes; packets already queued stay for the next read.
        b.complete(tp, completionFault, 0);
    } else if (b.fillReadLocked(d, tp) && b.m_immediate[pipe]) {
        // The count comes from the OVERLAPPED, since completing the read has destroyed `tp`.
        if (transferred)
            *transferred = ULONG(ov->InternalHigh);
        return TRUE;
    }
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

// Stores a policy given as one byte or four. sWritePipe takes its timeout from here. The log line
// comes before the failure checks, so refused settings are logged too.
BOOL SimulatedUsbBackend::sSetPipePolicy(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, ULONG type, ULONG len, void *value)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    Interface *i = b.liveInterface(h);
    if (!i)
        return FALSE;
    if (!value || (len != 1 && len != 4)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONG v = 0;
    if (len == 1)
        v = *static_cast<UCHAR *>(value);
    else
        std::memcpy(&v, value, 4);
    b.record(QStringLiteral("SetPipePolicy pipe=%1 type=%2 value=%3").arg(pipe).arg(type).arg(v));
    auto fault = b.m_policyFaults.find({pipe, type});
    if (fault != b.m_policyFaults.end()) {
        SetLastError(fault->second);
        return FALSE;
    }
    if (i->gone()) {
        SetLastError(i->device->unplugCode);
        return FALSE;
    }
    i->device->policies[pipe][type] = v;
    return TRUE;
}

// Cancels one overlapped transfer, or every pending one when `ov` is null. Synchronous writes are
// left alone. Finding nothing is reported as ERROR_NOT_FOUND, for example when the transfer has
// just completed.
BOOL SimulatedUsbBackend::sCancelIoEx(HANDLE device, OVERLAPPED *ov)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    b.record(QStringLiteral("CancelIoEx"));
    Device *d = b.liveDevice(device);
    if (!d)
        return FALSE;
    std::vector<Transfer *> victims;
    for (auto &t : d->transfers)
        if (!t->done && t->ov && (!ov || t->ov == ov))
            victims.push_back(t.get());
    if (victims.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    for (Transfer *t : victims)
        b.complete(t, ERROR_OPERATION_ABORTED, 0);
    return TRUE;
}

// Describes alternate setting 0, the only one there is. Just the endpoint count is filled in; the
// host uses it to bound its sQueryPipe calls.
BOOL SimulatedUsbBackend::sQueryInterfaceSettings(WINUSB_INTERFACE_HANDLE h, UCHAR alt, USB_INTERFACE_DESCRIPTOR *desc)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    Interface *i = b.interfaceFromHandle(h);
    if (!i || !desc) {
        SetLastError(i ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (alt != 0) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    *desc = USB_INTERFACE_DESCRIPTOR();
    desc->bNumEndpoints = UCHAR(i->device->setup.pipes.size());
    return TRUE;
}

BOOL SimulatedUsbBackend::sQueryPipe(WINUSB_INTERFACE_HANDLE h, UCHAR alt, UCHAR index, WINUSB_PIPE_INFORMATION *pipe)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    Interface *i = b.interfaceFromHandle(h);
    if (!i || !pipe) {
        SetLastError(i ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Running past the last pipe gives ERROR_NO_MORE_ITEMS, so a caller may also enumerate until
    // it fails.
    if (alt != 0 || index >= i->device->setup.pipes.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    *pipe = i->device->setup.pipes.at(index);
    return TRUE;
}

BOOL SimulatedUsbBackend::sSearchDevices(USHORT, USHORT, QStringList *paths)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    if (!paths) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Like the SetupAPI walk, every present USB device is listed; the caller matches the IDs.
    paths->clear();
    for (const auto &d : b.m_devices)
        if (d->present)
            *paths << d->path;
    return TRUE;
}

// Opens are exclusive: a second one gets ERROR_ACCESS_DENIED until sCloseHandle or replug() clears
// the flag. Paths are compared without regard to case, and an unplugged device counts as not
// found.
BOOL SimulatedUsbBackend::sOpenDevicePath(const QString &path, HANDLE *device)
{
    SimulatedUsbBackend &b = instance();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    if (!device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const auto &d : b.m_devices) {
        if (!d->present || d->path.compare(path, Qt::CaseInsensitive) != 0)
            continue;
        if (d->setup.busy || d->opened) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        d->opened = true;
        *device = d.get();
        return TRUE;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

// Fails as often as failEventCreation() asked, then creates real events, which complete() signals
// and wait() waits on.
HANDLE SimulatedUsbBackend::sCreateEvent(BOOL manualReset, BOOL initialState)
{
    SimulatedUsbBackend &b = instance();
    {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        if (b.m_eventFailures > 0) {
            --b.m_eventFailures;
            SetLastError(b.m_eventFailureCode);
            return nullptr;
        }
    }
    return compat::createEvent(manualReset, initialState);
}

BOOL SimulatedUsbBackend::sResetEvent(HANDLE event) { return compat::resetEvent(event); }
BOOL SimulatedUsbBackend::sCloseEvent(HANDLE event) { return compat::closeEvent(event); }
