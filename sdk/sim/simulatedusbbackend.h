#pragma once

// The simulated adapter's pipe layer: the second filling of the OS entry table.
// It holds a list of simulated devices with WinUSB pipe semantics (overlapped
// reads of one packet, partial reads, pipe timeouts, abort and cancel, unplug)
// and lets a test inject faults and read back every call made on it. The
// firmware peer (SimulatedFirmware) sits on the other end of the pipes.

#include "usbos.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SimulatedUsbBackend
{
public:
    static SimulatedUsbBackend &instance();
    static UsbOsTable osTable();

    struct DeviceSetup
    {
        USHORT vid = 0;  // 0: the configured adapter ID at the time the device is added
        USHORT pid = 0;
        QString path;    // empty: a Windows-shaped path with a per-device token
        bool busy = false; // held by another process: the open fails with 5
        QList<WINUSB_PIPE_INFORMATION> pipes;
        UCHAR speed = FullSpeed;
        bool speedQueryFails = false;
    };
    // 0x01, 0x02, 0x81 and optionally 0x82, bulk, with this maximum packet size.
    static DeviceSetup standardDevice(bool withLegacyIn = true, USHORT maxPacketSize = 64);

    // Removes every device, fault, script and call record. Only between tests,
    // with the transport stopped.
    void reset();
    int addDevice(const DeviceSetup &setup);
    int deviceCount() const;
    QString devicePath(int device) const;
    bool isOpen(int device) const;

    // Simulator side of the pipes.
    using OutSink = std::function<void(UCHAR pipe, const QByteArray &bytes)>;
    void setOutSink(int device, OutSink sink);
    // One USB packet on an IN pipe.
    void pushInPacket(int device, UCHAR pipe, const QByteArray &packet);
    // A byte stream cut into packets of at most the maximum packet size, or at
    // the given byte positions (ascending, inside the stream).
    void pushInStream(int device, UCHAR pipe, const QByteArray &bytes, const QList<int> &cuts = {});
    int queuedInPackets(int device, UCHAR pipe) const;
    USHORT maxPacketSize(int device, UCHAR pipe) const;

    // Faults.
    struct WriteFault
    {
        enum Kind { Error, Short, OverCount, Stall, Block };
        Kind kind = Error;
        DWORD code = 0;   // Error
        ULONG count = 0;  // Short: bytes reported; Stall: partial count at the timeout; OverCount: extra bytes
    };
    void queueWriteFault(int device, UCHAR pipe, const WriteFault &fault);
    void setPipeStalled(int device, UCHAR pipe, bool stalled, ULONG partialCount = 0);
    void setInitializeFailure(DWORD code, bool fail = true);
    void failPolicy(UCHAR pipe, ULONG policyType, DWORD code);
    void setAbortFailure(bool fail, DWORD code = 0);
    void setResetFailure(bool fail, DWORD code = 0);
    void failEventCreation(int count, DWORD code = ERROR_NO_SYSTEM_RESOURCES);
    enum class WaitSlot { Write, Read };
    void injectWaitResult(WaitSlot slot, DWORD result, int count = 1);
    void failRead(UCHAR pipe, bool atSubmit, DWORD code, int count = 1);
    void setImmediateCompletion(UCHAR pipe, bool immediate);
    void unplug(int device, DWORD code = ERROR_DEVICE_NOT_CONNECTED);
    void replug(int device);
    bool isPresent(int device) const;

    // Reads stepped by the test: each wait for a pending read on the pipe takes
    // one step. A step with a packet advances the virtual clock by advanceUs and
    // completes the read; an empty step is an idle wait that advances the clock
    // by the wait's time (or advanceUs when given) and times out.
    // A held step stays at the front: every wait reports the event signalled
    // while the read is still pending, until the read is cancelled.
    struct ScriptedRead
    {
        qint64 advanceUs = 0;
        QByteArray packet;
        bool hold = false;
    };
    void scriptReads(int device, UCHAR pipe, const QList<ScriptedRead> &steps);
    // True once every step has been taken and the reader waits again.
    bool waitScriptConsumed(int timeoutMs);
    qint64 virtualNowNs() const;
    void advanceVirtualTime(qint64 ns);

    // Every SetPipePolicy, ResetPipe, AbortPipe, CancelIoEx, Initialize, Free,
    // Close and write, in order, e.g. "SetPipePolicy pipe=129 type=5 value=1",
    // "Write pipe=2 bytes=5aa512...".
    QStringList calls() const;
    void clearCalls();
    ULONG pipePolicy(int device, UCHAR pipe, ULONG type) const;

private:
    SimulatedUsbBackend();
    ~SimulatedUsbBackend();

    struct Transfer;
    struct Device;
    struct Interface;

    Device *deviceFromHandle(HANDLE h) const;
    Interface *interfaceFromHandle(WINUSB_INTERFACE_HANDLE h) const;
    // The same, setting error 6 when the handle is not one of ours.
    Device *liveDevice(HANDLE h) const;
    Interface *liveInterface(WINUSB_INTERFACE_HANDLE h) const;
    void record(const QString &call);
    void complete(Transfer *t, DWORD error, ULONG count);
    bool fillReadLocked(Device *d, Transfer *t);
    void serviceReadsLocked(Device *d, UCHAR pipe);
    void cancelTransfersLocked(Device *d, UCHAR pipe, bool allPipes, DWORD code);
    void timerLoop();

    // The entries of the table.
    static BOOL sInitialize(HANDLE device, WINUSB_INTERFACE_HANDLE *handle);
    static BOOL sQueryDeviceInformation(WINUSB_INTERFACE_HANDLE h, ULONG type, ULONG *len, void *buffer);
    static BOOL sCloseHandle(HANDLE device);
    static BOOL sWritePipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, UCHAR *buffer, ULONG length,
                           ULONG *transferred, OVERLAPPED *ov);
    static BOOL sGetOverlappedResultWrite(WINUSB_INTERFACE_HANDLE h, OVERLAPPED *ov, ULONG *n, BOOL wait);
    static BOOL sGetOverlappedResultRead(WINUSB_INTERFACE_HANDLE h, OVERLAPPED *ov, ULONG *n, BOOL wait);
    static BOOL sAbortPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe);
    static BOOL sResetPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe);
    static DWORD sWaitWrite(HANDLE event, DWORD ms);
    static DWORD sWaitRead(HANDLE event, DWORD ms);
    static BOOL sFree(WINUSB_INTERFACE_HANDLE h);
    static BOOL sReadPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, UCHAR *buffer, ULONG length,
                          ULONG *transferred, OVERLAPPED *ov);
    static BOOL sSetPipePolicy(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, ULONG type, ULONG len, void *value);
    static BOOL sCancelIoEx(HANDLE device, OVERLAPPED *ov);
    static BOOL sQueryInterfaceSettings(WINUSB_INTERFACE_HANDLE h, UCHAR alt, USB_INTERFACE_DESCRIPTOR *d);
    static BOOL sQueryPipe(WINUSB_INTERFACE_HANDLE h, UCHAR alt, UCHAR index, WINUSB_PIPE_INFORMATION *pipe);
    static BOOL sSearchDevices(USHORT vid, USHORT pid, QStringList *paths);
    static BOOL sOpenDevicePath(const QString &path, HANDLE *device);
    static HANDLE sCreateEvent(BOOL manualReset, BOOL initialState);
    static BOOL sResetEvent(HANDLE event);
    static BOOL sCloseEvent(HANDLE event);

    BOOL getOverlappedResult(WINUSB_INTERFACE_HANDLE h, OVERLAPPED *ov, ULONG *n, BOOL wait);
    DWORD wait(WaitSlot slot, HANDLE event, DWORD ms);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::unique_ptr<Device>> m_devices;
    // Devices and interfaces of earlier tests stay allocated so that a stale
    // handle never points at freed memory.
    std::vector<std::unique_ptr<Device>> m_retiredDevices;
    std::vector<std::unique_ptr<Interface>> m_interfaces;
    QStringList m_calls;
    int m_nextToken = 1;

    bool m_initializeFails = false;
    DWORD m_initializeCode = 0;
    std::map<std::pair<UCHAR, ULONG>, DWORD> m_policyFaults;
    bool m_abortFails = false;
    DWORD m_abortCode = 0;
    bool m_resetFails = false;
    DWORD m_resetCode = 0;
    int m_eventFailures = 0;
    DWORD m_eventFailureCode = 0;
    std::deque<DWORD> m_waitResults[2];
    struct ReadFault { UCHAR pipe; bool atSubmit; DWORD code; int count; };
    std::vector<ReadFault> m_readFaults;
    std::map<UCHAR, bool> m_immediate;

    qint64 m_virtualNs = 0;
    bool m_scriptWaiting = false;

    std::thread m_timer;
    bool m_timerStop = false;
};
