/*
 * Implements a WinUSB-style function table on top of libusb's asynchronous transfers. A caller
 * opens a path, initializes an interface on it, reads and writes, then frees the interface before
 * closing the device. One event thread runs onTransfer() for each finished transfer; it shares the
 * interface records with the entry functions under the context mutex. Reads are served from a
 * queue that read-ahead transfers fill, while a write gets a transfer of its own. Failures are
 * reported as Windows error codes through SetLastError.
 */
#include "libusbbackend.h"

#include "usbdevicepath.h"
#include "usbreadaheadqueue.h"

#include <libusb.h>

#include <QDebug>

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Both record types share one set of live handles, so these tags tell a device from an interface.
constexpr std::uint32_t kDeviceMagic = 0x4c555344;    // "LUSD"
constexpr std::uint32_t kInterfaceMagic = 0x4c555349; // "LUSI"
// Transfers kept in flight on IN 0x81 so that a loaded bus can be drained.
constexpr int kReadAheadDepth = 16;

struct LibusbInterface;

// An opened device whose interface 0 is claimed. It owns the libusb handle, which lCloseHandle()
// closes; the interfaces listed here are owned by lFree().
struct LibusbDevice
{
    std::uint32_t magic = kDeviceMagic;
    libusb_device_handle *handle = nullptr;
    std::set<LibusbInterface *> interfaces;
};

// One libusb transfer with its buffer, which has to outlive the transfer. onTransfer() frees reads
// and overlapped writes; a synchronous write has no ov and is freed by lWritePipe() once done is
// set.
struct Transfer
{
    libusb_transfer *xfer = nullptr;
    LibusbInterface *owner = nullptr;
    UCHAR pipe = 0;
    bool isRead = false;
    OVERLAPPED *ov = nullptr;
    bool done = false;
    DWORD error = 0;
    ULONG count = 0;
    std::vector<unsigned char> buffer;
};

// Read state of one IN endpoint: transfers in flight, packets or errors not yet read, and at most
// one read waiting for them.
struct InPipe
{
    USHORT maxPacket = 64;
    int depth = 1;
    std::set<Transfer *> inflight;
    UsbReadAheadQueue queue;
    OVERLAPPED *waiter = nullptr;
    UCHAR *waiterBuffer = nullptr;
    ULONG waiterLength = 0;
    // Set by the completion callback and acted on by the next lReadPipe(), because clearing a halt
    // is a blocking call that must not run on the event thread.
    bool clearHalt = false;
    // True while abortLocked() collects transfers: it stops refilling and makes onTransfer() drop
    // whatever still arrives.
    bool aborting = false;
    // Stays set once the device has been reported missing, so no further read-ahead is submitted
    // on this pipe.
    bool gone = false;
};

// State behind an interface handle. After lInitialize() the maps and sets are used under the
// context mutex, since the event thread changes them too.
struct LibusbInterface
{
    std::uint32_t magic = kInterfaceMagic;
    LibusbDevice *device = nullptr;
    // Endpoint, then policy type, then value. Lookups use operator[], so an unset policy reads as
    // 0, which libusb takes as no timeout when it is the transfer timeout.
    std::map<UCHAR, std::map<ULONG, ULONG>> policies;
    std::map<UCHAR, USHORT> maxPacket;
    std::map<UCHAR, InPipe> in;
    std::set<Transfer *> writes;
};

// The libusb context and its one event thread, which completes every transfer.
struct Context
{
    libusb_context *ctx = nullptr;
    int initError = 0;
    std::thread events;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable cv;

    Context()
    {
        // A failure is kept rather than raised: no event thread starts, and searching or opening
        // reports the stored error.
        initError = libusb_init(&ctx);
        if (initError == 0)
            events = std::thread([this] {
                while (!stop.load()) {
                    // Waits at most 100 ms per turn, so the stop flag is noticed even on an idle
                    // bus.
                    timeval tv{0, 100000};
                    libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
                }
            });
    }
    ~Context()
    {
        stop = true;
        if (events.joinable()) {
            // Wakes the event thread early. It must be joined before libusb_exit() because it is
            // still using the context.
            libusb_interrupt_event_handler(ctx);
            events.join();
        }
        if (ctx)
            libusb_exit(ctx);
    }
};

Context &context()
{
    static Context c;
    return c;
}

// The device and interface records handed out and not yet closed or freed. A
// handle is looked up here before it is read, so that a stale one is refused
// without touching freed memory. Never destroyed: the transport may close its
// handles while the program's statics go away.
class LiveHandles
{
public:
    static LiveHandles &instance()
    {
        static LiveHandles *live = new LiveHandles;
        return *live;
    }
    void add(const void *h)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handles.insert(h);
    }
    void remove(const void *h)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handles.erase(h);
    }
    bool contains(const void *h)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handles.count(h) != 0;
    }

private:
    std::mutex m_mutex;
    std::set<const void *> m_handles;
};

// The live set is checked before magic is read, as reading it from a freed record would be
// undefined. An interface handle passes the first test but fails the second and gives null.
LibusbDevice *asDevice(HANDLE h)
{
    if (!isValidHandle(h) || !LiveHandles::instance().contains(h))
        return nullptr;
    auto *d = static_cast<LibusbDevice *>(h);
    return d->magic == kDeviceMagic ? d : nullptr;
}

LibusbInterface *asInterface(WINUSB_INTERFACE_HANDLE h)
{
    if (!isValidHandle(h) || !LiveHandles::instance().contains(h))
        return nullptr;
    auto *i = static_cast<LibusbInterface *>(h);
    return i->magic == kInterfaceMagic ? i : nullptr;
}

BOOL fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Publishes a result in the OVERLAPPED. The event is set last, so a thread it wakes finds the
// count and error in place; after that the owner may reuse ov.
void completeOverlapped(OVERLAPPED *ov, DWORD error, ULONG count)
{
    ov->InternalHigh = count;
    ov->Internal = error;
    ov->backendCookie = nullptr;
    if (ov->hEvent)
        compat::setEvent(ov->hEvent);
}

// Hands the front of the queue to a waiting read (context mutex held).
void serveWaiter(InPipe &pipe)
{
    if (!pipe.waiter)
        return;
    QByteArray data;
    DWORD error = 0;
    // False means the queue has nothing to deliver for this length, so the read stays waiting.
    if (!pipe.queue.take(pipe.waiterLength, &data, &error))
        return;
    if (!data.isEmpty())
        std::memcpy(pipe.waiterBuffer, data.constData(), size_t(data.size()));
    OVERLAPPED *ov = pipe.waiter;
    // Cleared before completion, so that the pipe holds no pointer to an OVERLAPPED its owner may
    // already be reusing.
    pipe.waiter = nullptr;
    completeOverlapped(ov, error, ULONG(data.size()));
}

void LIBUSB_CALL onTransfer(libusb_transfer *xfer);

// Keeps the read-ahead transfers of an IN pipe in flight (context mutex held).
DWORD fillReadAhead(LibusbInterface *i, UCHAR pipeId, InPipe &pipe)
{
    // Tops the pipe up to its depth: with 13 of 16 in flight, three are submitted. Nothing is
    // submitted during an abort or once the device is gone.
    while (!pipe.gone && !pipe.aborting && int(pipe.inflight.size()) < pipe.depth) {
        auto *t = new Transfer;
        t->owner = i;
        t->pipe = pipeId;
        t->isRead = true;
        // A buffer of one maximum packet makes each packet end its own transfer, so the queue
        // receives packets one at a time.
        t->buffer.resize(pipe.maxPacket ? pipe.maxPacket : 64);
        t->xfer = libusb_alloc_transfer(0);
        // IN pipes run without a timeout (policy 0).
        libusb_fill_bulk_transfer(t->xfer, i->device->handle, pipeId, t->buffer.data(), int(t->buffer.size()),
                                  &onTransfer, t, i->policies[pipeId][PIPE_TRANSFER_TIMEOUT]);
        const int r = libusb_submit_transfer(t->xfer);
        // Only the failed transfer is freed; those submitted before it stay in flight, and the
        // caller decides whether the error matters.
        if (r != 0) {
            libusb_free_transfer(t->xfer);
            delete t;
            const DWORD e = LibusbBackend::errorCodeToError(r);
            if (e == ERROR_DEVICE_NOT_CONNECTED)
                pipe.gone = true;
            return e;
        }
        pipe.inflight.insert(t);
    }
    return 0;
}

// Runs on the event thread for each finished transfer, cancelled ones included. It takes the
// context mutex, so code that holds the mutex must release it before waiting for a completion.
void LIBUSB_CALL onTransfer(libusb_transfer *xfer)
{
    Context &c = context();
    auto *t = static_cast<Transfer *>(xfer->user_data);
    std::lock_guard<std::mutex> lock(c.mutex);
    const DWORD error = LibusbBackend::transferStatusToError(xfer->status);
    LibusbInterface *i = t->owner;
    if (t->isRead) {
        InPipe &pipe = i->in[t->pipe];
        pipe.inflight.erase(t);
        // Completions from a cancel or during an abort are dropped; abortLocked() finishes the
        // waiting read itself.
        if (xfer->status != LIBUSB_TRANSFER_CANCELLED && !pipe.aborting) {
            if (error == 0) {
                pipe.queue.pushPacket(QByteArray(reinterpret_cast<const char *>(t->buffer.data()), xfer->actual_length));
            } else {
                pipe.queue.pushError(error);
                if (xfer->status == LIBUSB_TRANSFER_STALL && i->policies[t->pipe][AUTO_CLEAR_STALL])
                    pipe.clearHalt = true;
                if (error == ERROR_DEVICE_NOT_CONNECTED)
                    pipe.gone = true;
            }
            // Refills only after success. After an error the pipe rests until the next
            // lReadPipe(), which can clear a halt first and then submit again.
            if (error == 0)
                fillReadAhead(i, t->pipe, pipe);
            serveWaiter(pipe);
        }
        libusb_free_transfer(xfer);
        delete t;
    } else {
        t->done = true;
        t->error = error;
        t->count = ULONG(xfer->actual_length);
        // Taking the write out of the set is what the wait in abortLocked() looks for.
        i->writes.erase(t);
        if (t->ov) {
            completeOverlapped(t->ov, error, t->count);
            libusb_free_transfer(xfer);
            delete t;
        }
        // A synchronous writer frees its own record.
    }
    // Wakes synchronous writers and aborts alike; each rechecks its own condition.
    c.cv.notify_all();
}

// Cancels and collects every transfer of an endpoint (all when pipe is 0).
void abortLocked(std::unique_lock<std::mutex> &lock, LibusbInterface *i, UCHAR pipe, bool all)
{
    Context &c = context();
    for (auto &entry : i->in) {
        if (!all && entry.first != pipe)
            continue;
        InPipe &p = entry.second;
        // Set before cancelling, so that a packet completing meanwhile neither enters the queue
        // nor starts another transfer.
        p.aborting = true;
        for (Transfer *t : p.inflight)
            libusb_cancel_transfer(t->xfer);
        if (p.waiter) {
            OVERLAPPED *ov = p.waiter;
            p.waiter = nullptr;
            completeOverlapped(ov, ERROR_OPERATION_ABORTED, 0);
        }
        c.cv.wait(lock, [&p] { return p.inflight.empty(); });
        // Cleared after the last transfer is collected, so the next read starts with nothing from
        // before the abort.
        p.queue.clear();
        p.aborting = false;
    }
    std::vector<Transfer *> writes;
    for (Transfer *t : i->writes)
        if (all || t->pipe == pipe)
            writes.push_back(t);
    for (Transfer *t : writes)
        libusb_cancel_transfer(t->xfer);
    // Waits only for matching writes: aborting 0x81 does not wait for a write on 0x01.
    c.cv.wait(lock, [&] {
        for (Transfer *t : i->writes)
            if (all || t->pipe == pipe)
                return false;
        return true;
    });
}

// ---------------------------------------------------------------------------
// Entries

BOOL lSearchDevices(USHORT vid, USHORT pid, QStringList *paths)
{
    // The list is cleared first, so no match gives TRUE with an empty list rather than an error.
    if (!paths)
        return fail(ERROR_INVALID_PARAMETER);
    paths->clear();
    Context &c = context();
    if (c.initError)
        return fail(LibusbBackend::errorCodeToError(c.initError));
    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(c.ctx, &list);
    if (n < 0)
        return fail(LibusbBackend::errorCodeToError(int(n)));
    for (ssize_t k = 0; k < n; ++k) {
        // A device whose descriptor cannot be read is skipped; the search goes on.
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(list[k], &d) != 0 || d.idVendor != vid || d.idProduct != pid)
            continue;
        uint8_t ports[8];
        const int depth = libusb_get_port_numbers(list[k], ports, 8);
        QList<int> p;
        for (int j = 0; j < depth; ++j)
            p << ports[j];
        *paths << usbpath::make(vid, pid, usbpath::libusbLocation(libusb_get_bus_number(list[k]), p));
    }
    libusb_free_device_list(list, 1);
    return TRUE;
}

// Finds the device by its place on the bus, opens it and claims interface 0. On success the caller
// owns the handle and ends it with lCloseHandle().
BOOL lOpenDevicePath(const QString &path, HANDLE *device)
{
    if (!device)
        return fail(ERROR_INVALID_PARAMETER);
    int bus = 0;
    QList<int> ports;
    if (!usbpath::parseLibusbLocation(usbpath::location(path), &bus, &ports))
        return fail(ERROR_FILE_NOT_FOUND);
    Context &c = context();
    if (c.initError)
        return fail(LibusbBackend::errorCodeToError(c.initError));
    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(c.ctx, &list);
    if (n < 0)
        return fail(LibusbBackend::errorCodeToError(int(n)));
    libusb_device *found = nullptr;
    for (ssize_t k = 0; k < n && !found; ++k) {
        uint8_t p[8];
        const int depth = libusb_get_port_numbers(list[k], p, 8);
        // The depth must match as well as the ports: for ports 2, 3 a hub at port 2 alone is
        // rejected, although its only port agrees.
        if (libusb_get_bus_number(list[k]) != bus || depth != ports.size())
            continue;
        bool same = true;
        for (int j = 0; j < depth; ++j)
            same = same && p[j] == ports[j];
        if (same)
            found = list[k];
    }
    libusb_device_handle *handle = nullptr;
    int r = found ? libusb_open(found, &handle) : LIBUSB_ERROR_NOT_FOUND;
    // Freed only after the open, because found points into the list; an opened handle keeps its
    // own reference to the device.
    libusb_free_device_list(list, 1);
    // A device unplugged between listing and opening is reported like a path that does not exist.
    if (r != 0)
        return fail(r == LIBUSB_ERROR_NO_DEVICE ? ERROR_FILE_NOT_FOUND : LibusbBackend::errorCodeToError(r));
    // Must come before the claim, since libusb detaches a kernel driver at the moment of claiming.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    // Claiming the interface makes the open exclusive: another process gets 5.
    r = libusb_claim_interface(handle, 0);
    if (r != 0) {
        libusb_close(handle);
        return fail(LibusbBackend::errorCodeToError(r));
    }
    auto *d = new LibusbDevice;
    d->handle = handle;
    LiveHandles::instance().add(d);
    *device = d;
    return TRUE;
}

// Creates an interface record on an open device. Packet sizes come from alternate setting 0; if
// the descriptor cannot be read the call still succeeds, and reads fall back to 64 bytes.
BOOL lInitialize(HANDLE device, WINUSB_INTERFACE_HANDLE *handle)
{
    LibusbDevice *d = asDevice(device);
    if (!d || !handle)
        return fail(ERROR_INVALID_HANDLE);
    auto *i = new LibusbInterface;
    i->device = d;
    libusb_config_descriptor *config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(d->handle), &config) == 0) {
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor &alt = config->interface[0].altsetting[0];
            for (int e = 0; e < alt.bNumEndpoints; ++e)
                i->maxPacket[alt.endpoint[e].bEndpointAddress] = alt.endpoint[e].wMaxPacketSize;
        }
        libusb_free_config_descriptor(config);
    }
    std::lock_guard<std::mutex> lock(context().mutex);
    d->interfaces.insert(i);
    LiveHandles::instance().add(i);
    *handle = i;
    return TRUE;
}

// Looks the handle up with the mutex held, so of two threads freeing the same handle the second
// finds it gone and gets an invalid-handle error.
BOOL lFree(WINUSB_INTERFACE_HANDLE h)
{
    Context &c = context();
    std::unique_lock<std::mutex> lock(c.mutex);
    LibusbInterface *i = asInterface(h);
    if (!i)
        return fail(ERROR_INVALID_HANDLE);
    // Outstanding transfers, read-ahead included, end before the interface goes;
    // packets still queued are dropped like data left in the device.
    abortLocked(lock, i, 0, true);
    LiveHandles::instance().remove(i);
    i->device->interfaces.erase(i);
    delete i;
    return TRUE;
}

// Leaves the interfaces alone. lFree() still reaches the device through them, so they have to be
// freed before this call.
BOOL lCloseHandle(HANDLE device)
{
    LibusbDevice *d = asDevice(device);
    if (!d)
        return fail(ERROR_INVALID_HANDLE);
    LiveHandles::instance().remove(d);
    libusb_release_interface(d->handle, 0);
    libusb_close(d->handle);
    delete d;
    return TRUE;
}

// Answers only the speed query, with one byte. Speeds above full, such as SuperSpeed, are reported
// as HighSpeed, and an unknown speed is an error.
BOOL lQueryDeviceInformation(WINUSB_INTERFACE_HANDLE h, ULONG type, ULONG *len, void *buffer)
{
    LibusbInterface *i = asInterface(h);
    if (!i)
        return fail(ERROR_INVALID_HANDLE);
    if (type != DEVICE_SPEED || !len || *len < 1 || !buffer)
        return fail(ERROR_INVALID_PARAMETER);
    const int speed = libusb_get_device_speed(libusb_get_device(i->device->handle));
    UCHAR value;
    switch (speed) {
    case LIBUSB_SPEED_LOW: value = LowSpeed; break;
    case LIBUSB_SPEED_FULL: value = FullSpeed; break;
    case LIBUSB_SPEED_UNKNOWN: return fail(ERROR_NOT_SUPPORTED);
    default: value = HighSpeed; break;
    }
    *static_cast<UCHAR *>(buffer) = value;
    *len = 1;
    return TRUE;
}

// Hands interface 0, alternate setting `alt`, of the active configuration to
// use; a setting that is absent, or that use refuses, gives 259.
template<typename Use>
BOOL withAltSetting(LibusbInterface *i, UCHAR alt, Use use)
{
    libusb_config_descriptor *config = nullptr;
    const int r = libusb_get_active_config_descriptor(libusb_get_device(i->device->handle), &config);
    if (r != 0)
        return fail(LibusbBackend::errorCodeToError(r));
    // The range check comes before the indexing. use must copy what it needs, because the
    // descriptor is freed right after.
    const bool found = config->bNumInterfaces > 0 && alt < config->interface[0].num_altsetting
                       && use(config->interface[0].altsetting[alt]);
    libusb_free_config_descriptor(config);
    return found ? TRUE : fail(ERROR_NO_MORE_ITEMS);
}

BOOL lQueryInterfaceSettings(WINUSB_INTERFACE_HANDLE h, UCHAR alt, USB_INTERFACE_DESCRIPTOR *desc)
{
    LibusbInterface *i = asInterface(h);
    if (!i || !desc)
        return fail(i ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return withAltSetting(i, alt, [desc](const libusb_interface_descriptor &d) {
        desc->bLength = d.bLength;
        desc->bDescriptorType = d.bDescriptorType;
        desc->bInterfaceNumber = d.bInterfaceNumber;
        desc->bAlternateSetting = d.bAlternateSetting;
        desc->bNumEndpoints = d.bNumEndpoints;
        desc->bInterfaceClass = d.bInterfaceClass;
        desc->bInterfaceSubClass = d.bInterfaceSubClass;
        desc->bInterfaceProtocol = d.bInterfaceProtocol;
        desc->iInterface = d.iInterface;
        return true;
    });
}

BOOL lQueryPipe(WINUSB_INTERFACE_HANDLE h, UCHAR alt, UCHAR index, WINUSB_PIPE_INFORMATION *pipe)
{
    LibusbInterface *i = asInterface(h);
    if (!i || !pipe)
        return fail(i ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return withAltSetting(i, alt, [index, pipe](const libusb_interface_descriptor &d) {
        // An index past the last endpoint ends as 259, so a caller can count upward until it gets
        // that error.
        if (index >= d.bNumEndpoints)
            return false;
        const libusb_endpoint_descriptor &e = d.endpoint[index];
        pipe->PipeId = e.bEndpointAddress;
        // The low two bits hold the transfer type; an attribute byte of 0x02 gives 2, bulk.
        pipe->PipeType = e.bmAttributes & 3;
        pipe->MaximumPacketSize = e.wMaxPacketSize;
        pipe->Interval = e.bInterval;
        return true;
    });
}

// Accepts a value of one or four bytes. Transfers already in flight keep the timeout they were
// submitted with.
BOOL lSetPipePolicy(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, ULONG type, ULONG len, void *value)
{
    std::lock_guard<std::mutex> lock(context().mutex);
    LibusbInterface *i = asInterface(h);
    if (!i)
        return fail(ERROR_INVALID_HANDLE);
    if (!value || (len != 1 && len != 4))
        return fail(ERROR_INVALID_PARAMETER);
    ULONG v = 0;
    if (len == 1)
        v = *static_cast<UCHAR *>(value);
    else
        std::memcpy(&v, value, 4);
    // Stored and applied by the filling: the timeout becomes the transfer
    // timeout; partial reads with AUTO_FLUSH off are emulated by the queue.
    i->policies[pipe][type] = v;
    return TRUE;
}

// Serves overlapped reads only. Queued data or a queued error completes the read at once;
// otherwise it becomes the pipe's waiting read and ERROR_IO_PENDING is returned.
BOOL lReadPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipeId, UCHAR *buffer, ULONG length, ULONG *transferred, OVERLAPPED *ov)
{
    Context &c = context();
    std::unique_lock<std::mutex> lock(c.mutex);
    LibusbInterface *i = asInterface(h);
    if (!i)
        return fail(ERROR_INVALID_HANDLE);
    // Bit 7 of an endpoint address marks the IN direction, so 0x81 is accepted and 0x01 refused.
    if (!ov || !buffer || !(pipeId & 0x80))
        return fail(ERROR_INVALID_PARAMETER);
    // Looked up before operator[] inserts the pipe, so that the size and depth are set only on
    // first use.
    auto created = i->in.find(pipeId);
    InPipe &pipe = i->in[pipeId];
    if (created == i->in.end()) {
        pipe.maxPacket = i->maxPacket.count(pipeId) ? i->maxPacket[pipeId] : 64;
        pipe.depth = pipeId == 0x81 ? kReadAheadDepth : 1;
    }
    if (pipe.clearHalt) {
        pipe.clearHalt = false;
        libusb_device_handle *handle = i->device->handle;
        // Unlocked because clearing the halt blocks, and the event thread needs this mutex to
        // deliver completions meanwhile.
        lock.unlock();
        libusb_clear_halt(handle, pipeId);
        lock.lock();
    }
    // Tested after the lock is retaken, as another read may have started waiting in between.
    if (pipe.waiter)
        return fail(ERROR_BUSY);
    ov->Internal = kOverlappedPending;
    ov->InternalHigh = 0;
    QByteArray data;
    DWORD error = 0;
    // The queue comes before the gone flag, so packets received before an unplug are still
    // delivered, followed by the queued error.
    if (pipe.queue.take(length, &data, &error)) {
        if (!data.isEmpty())
            std::memcpy(buffer, data.constData(), size_t(data.size()));
        completeOverlapped(ov, error, ULONG(data.size()));
        if (transferred)
            *transferred = ULONG(data.size());
        if (error)
            return fail(error);
        return TRUE;
    }
    if (pipe.gone)
        return fail(ERROR_DEVICE_NOT_CONNECTED);
    const DWORD submit = fillReadAhead(i, pipeId, pipe);
    // A submit error counts only when nothing is in flight. If some of the 16 transfers were
    // accepted, the read can still be served by them.
    if (pipe.inflight.empty())
        return fail(submit ? submit : ERROR_GEN_FAILURE);
    // From here on ov and buffer must stay valid until the read completes, is cancelled or is
    // aborted.
    pipe.waiter = ov;
    pipe.waiterBuffer = buffer;
    pipe.waiterLength = length;
    return fail(ERROR_IO_PENDING);
}

// Sends one transfer. With ov it returns ERROR_IO_PENDING and onTransfer() finishes and frees it;
// without ov it blocks until the transfer is done.
BOOL lWritePipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, UCHAR *buffer, ULONG length, ULONG *transferred, OVERLAPPED *ov)
{
    Context &c = context();
    std::unique_lock<std::mutex> lock(c.mutex);
    LibusbInterface *i = asInterface(h);
    if (!i)
        return fail(ERROR_INVALID_HANDLE);
    auto *t = new Transfer;
    t->owner = i;
    t->pipe = pipe;
    t->ov = ov;
    // The data is copied, so an overlapped caller may reuse its buffer as soon as this returns.
    t->buffer.assign(buffer, buffer + length);
    t->xfer = libusb_alloc_transfer(0);
    libusb_fill_bulk_transfer(t->xfer, i->device->handle, pipe, t->buffer.data(), int(length), &onTransfer, t,
                              i->policies[pipe][PIPE_TRANSFER_TIMEOUT]);
    if (ov) {
        ov->Internal = kOverlappedPending;
        ov->InternalHigh = 0;
        ov->backendCookie = t;
    }
    const int r = libusb_submit_transfer(t->xfer);
    if (r != 0) {
        libusb_free_transfer(t->xfer);
        delete t;
        return fail(LibusbBackend::errorCodeToError(r));
    }
    // Inserting after the submit loses nothing: the mutex is still held, so onTransfer() cannot
    // try to erase the record first.
    i->writes.insert(t);
    if (ov)
        return fail(ERROR_IO_PENDING);
    // Synchronous: submit and wait, so that AbortPipe from another thread ends it.
    c.cv.wait(lock, [t] { return t->done; });
    // Copied out because the record is deleted before the results are used.
    const DWORD error = t->error;
    const ULONG count = t->count;
    libusb_free_transfer(t->xfer);
    delete t;
    if (transferred)
        *transferred = count;
    if (error)
        return fail(error);
    return TRUE;
}

// Reads the result that completeOverlapped() left in ov: Internal holds the pending mark or the
// final error, InternalHigh the byte count.
BOOL lGetOverlappedResult(WINUSB_INTERFACE_HANDLE h, OVERLAPPED *ov, ULONG *n, BOOL wait)
{
    if (!isValidHandle(h))
        return fail(ERROR_INVALID_HANDLE);
    if (!ov)
        return fail(ERROR_INVALID_PARAMETER);
    {
        std::unique_lock<std::mutex> lock(context().mutex);
        if (ov->Internal == kOverlappedPending && !wait)
            return fail(ERROR_IO_INCOMPLETE);
    }
    // Waits without the context mutex, because the completion that sets the event needs it.
    if (wait)
        compat::waitForSingleObject(ov->hEvent, INFINITE);
    std::lock_guard<std::mutex> lock(context().mutex);
    // The count is stored even on failure, so a timed-out write still shows how many bytes went
    // out.
    if (n)
        *n = ULONG(ov->InternalHigh);
    if (ov->Internal)
        return fail(DWORD(ov->Internal));
    return TRUE;
}

// Returns after the endpoint's transfers have ended and its queued packets are dropped, unlike
// lCancelIoEx(), which keeps the packets.
BOOL lAbortPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe)
{
    std::unique_lock<std::mutex> lock(context().mutex);
    LibusbInterface *i = asInterface(h);
    if (!i)
        return fail(ERROR_INVALID_HANDLE);
    abortLocked(lock, i, pipe, false);
    return TRUE;
}

// The mutex covers only the lookup; clearing the halt can block and would hold up completions.
BOOL lResetPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe)
{
    libusb_device_handle *handle;
    {
        std::lock_guard<std::mutex> lock(context().mutex);
        LibusbInterface *i = asInterface(h);
        if (!i)
            return fail(ERROR_INVALID_HANDLE);
        handle = i->device->handle;
    }
    const int r = libusb_clear_halt(handle, pipe);
    return r == 0 ? TRUE : fail(LibusbBackend::errorCodeToError(r));
}

// A null ov cancels every waiting read and overlapped write of the device. With nothing to cancel
// it fails with ERROR_NOT_FOUND.
BOOL lCancelIoEx(HANDLE device, OVERLAPPED *ov)
{
    std::lock_guard<std::mutex> lock(context().mutex);
    LibusbDevice *d = asDevice(device);
    if (!d)
        return fail(ERROR_INVALID_HANDLE);
    bool found = false;
    for (LibusbInterface *i : d->interfaces) {
        // A cancelled read gives up its place; packets already read ahead stay for the next read.
        for (auto &entry : i->in) {
            InPipe &p = entry.second;
            if (p.waiter && (!ov || p.waiter == ov)) {
                OVERLAPPED *w = p.waiter;
                p.waiter = nullptr;
                completeOverlapped(w, ERROR_OPERATION_ABORTED, 0);
                found = true;
            }
        }
        for (Transfer *t : i->writes)
            if (t->ov && (!ov || t->ov == ov)) {
                // Only a request: the write ends later in onTransfer(), and may still report
                // success if it finished first.
                libusb_cancel_transfer(t->xfer);
                found = true;
            }
    }
    return found ? TRUE : fail(ERROR_NOT_FOUND);
}

DWORD lWait(HANDLE event, DWORD ms) { return compat::waitForSingleObject(event, ms); }
HANDLE lCreateEvent(BOOL manualReset, BOOL initialState) { return compat::createEvent(manualReset, initialState); }
BOOL lResetEvent(HANDLE event) { return compat::resetEvent(event); }
BOOL lCloseEvent(HANDLE event) { return compat::closeEvent(event); }

} // namespace

// Fills the table the transport calls through. The separate write and read entries for waiting and
// for results share one function here.
UsbOsTable LibusbBackend::osTable()
{
    UsbOsTable t;
    t.deviceOpenHook = nullptr;
    t.WinUsb_Initialize = &lInitialize;
    t.WinUsb_QueryDeviceInformation = &lQueryDeviceInformation;
    t.CloseHandle = &lCloseHandle;
    t.WinUsb_WritePipe = &lWritePipe;
    t.WinUsb_GetOverlappedResultWrite = &lGetOverlappedResult;
    t.WinUsb_AbortPipe = &lAbortPipe;
    t.WinUsb_ResetPipe = &lResetPipe;
    t.WaitForSingleObjectWrite = &lWait;
    t.WinUsb_Free = &lFree;
    t.WinUsb_ReadPipe = &lReadPipe;
    t.WinUsb_SetPipePolicy = &lSetPipePolicy;
    t.WinUsb_GetOverlappedResult = &lGetOverlappedResult;
    t.WaitForSingleObject = &lWait;
    t.CancelIoEx = &lCancelIoEx;
    t.WinUsb_QueryInterfaceSettings = &lQueryInterfaceSettings;
    t.WinUsb_QueryPipe = &lQueryPipe;
    t.searchDevices = &lSearchDevices;
    t.openDevicePath = &lOpenDevicePath;
    t.createEvent = &lCreateEvent;
    t.resetEvent = &lResetEvent;
    t.closeEvent = &lCloseEvent;
    return t;
}

UsbOsTable usbos::libusbTable() { return LibusbBackend::osTable(); }

// Maps how a submitted transfer ended. Stalls, bus errors and overflows merge into
// ERROR_GEN_FAILURE; onTransfer() therefore checks the raw status when it needs to recognise a
// stall.
DWORD LibusbBackend::transferStatusToError(int status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return ERROR_SUCCESS;
    case LIBUSB_TRANSFER_TIMED_OUT: return ERROR_SEM_TIMEOUT;
    case LIBUSB_TRANSFER_CANCELLED: return ERROR_OPERATION_ABORTED;
    case LIBUSB_TRANSFER_NO_DEVICE: return ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_TRANSFER_STALL:
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_OVERFLOW:
    default: return ERROR_GEN_FAILURE;
    }
}

// Maps the return codes of libusb calls. Busy and access errors both become ERROR_ACCESS_DENIED,
// so an interface claimed elsewhere looks like a device opened exclusively on Windows.
DWORD LibusbBackend::errorCodeToError(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_SUCCESS: return ERROR_SUCCESS;
    case LIBUSB_ERROR_NO_DEVICE: return ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_ACCESS:
    case LIBUSB_ERROR_BUSY: return ERROR_ACCESS_DENIED;
    case LIBUSB_ERROR_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case LIBUSB_ERROR_NO_MEM: return ERROR_NOT_ENOUGH_MEMORY;
    case LIBUSB_ERROR_INVALID_PARAM: return ERROR_INVALID_PARAMETER;
    case LIBUSB_ERROR_NOT_SUPPORTED: return ERROR_NOT_SUPPORTED;
    case LIBUSB_ERROR_INTERRUPTED: return ERROR_OPERATION_ABORTED;
    case LIBUSB_ERROR_TIMEOUT: return ERROR_SEM_TIMEOUT;
    case LIBUSB_ERROR_PIPE:
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_OVERFLOW:
    case LIBUSB_ERROR_OTHER:
    default: return ERROR_GEN_FAILURE;
    }
}
