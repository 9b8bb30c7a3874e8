// The libusb filling of the OS entry table against a scripted stand-in for
// libusb-1.0. The stand-in's functions are defined in this program, so the
// filling's calls into libusb bind to them when the test is linked: its search,
// exclusive open, descriptor queries, read-ahead on IN 0x81, partial reads on
// IN 0x82, synchronous and overlapped writes, aborts, stall recovery and unplug
// all run without an adapter, and so does the transport on top of it.

#include "libusbbackend.h"
#include "simwire.h"
#include "usb/usbtestsupport.h"
#include "usbdevice.h"
#include "usbdevicepath.h"
#include "usbos.h"

#include <libusb.h>

#include <QtTest>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------
// The scripted libusb

struct libusb_context
{
    int unused = 0;
};

struct libusb_device
{
    // Position in FakeUsb::devices, by which the libusb functions get from the pointer they are
    // given back to the FakeDevice.
    int index = 0;
};

struct libusb_device_handle
{
    // Copied from the opened device's index. Submits, claims and unplug() find the device through
    // it.
    int device = 0;
    bool claimed = false;
};

namespace {

struct FakeEndpoint
{
    // Bit 0x80 marks an IN endpoint. libusb_submit_transfer tests that bit to tell reads from
    // writes.
    quint8 address = 0;
    quint8 attributes = LIBUSB_TRANSFER_TYPE_BULK;
    quint16 maxPacket = 64;
};

struct FakeDevice
{
    quint8 bus = 1;
    std::vector<quint8> ports;
    quint16 vid = usbos::kDefaultVendorId;
    quint16 pid = usbos::kDefaultProductId;
    int speed = LIBUSB_SPEED_FULL;
    std::vector<FakeEndpoint> endpoints;
    int claimResult = 0; // LIBUSB_ERROR_BUSY: held by another process
    // When false, the device is left out of the device list and refuses opens and submits. Its
    // entry stays in FakeUsb::devices, so the indices of the other devices do not shift.
    bool present = true;
    // The address of this member is the libusb_device pointer that callers get. It stays valid
    // while other devices are added, because each FakeDevice is allocated on its own.
    libusb_device node;
};

// A packet the device has ready on an IN endpoint, or a transfer status to end
// the next read with.
struct FakeInItem
{
    QByteArray data;
    int status = LIBUSB_TRANSFER_COMPLETED;
};

// How the device ends the next writes on an OUT endpoint.
struct FakeOutResult
{
    int status = LIBUSB_TRANSFER_COMPLETED;
    int actual = -1; // -1: the whole length
    // When non-zero, libusb_submit_transfer returns it and no callback follows.
    int submitError = 0;
};

// The configuration descriptor handed out, with its interface and endpoints.
struct FakeConfig
{
    // Must stay the first member: libusb_free_config_descriptor gets a pointer to it and casts
    // that back to the whole FakeConfig.
    libusb_config_descriptor config;
    libusb_interface interface;
    libusb_interface_descriptor alt;
    libusb_endpoint_descriptor endpoints[8];
};

// Holds the simulated bus and the log of what was asked of it. Tests script it from the device
// side, and the extern "C" functions below act on it from the host side. A submitted read waits in
// pending until send(), a cancel or an unplug ends it. It then moves to completions, where
// libusb_handle_events_timeout_completed fetches it and runs its callback.
class FakeUsb
{
public:
    static FakeUsb &instance()
    {
        static FakeUsb f;
        return f;
    }

    // Guards the members below and is not recursive. Methods with the Locked suffix expect it to
    // be held, while the other methods that touch shared state take it themselves and must not be
    // called with it held. The exception is device(), which takes no lock.
    std::mutex mutex;
    std::condition_variable events;
    std::deque<std::unique_ptr<FakeDevice>> devices;
    // Packets sent before a read is there to take them. They wait here until the next submit on
    // that endpoint.
    std::map<quint8, std::deque<FakeInItem>> ready;
    std::map<quint8, std::deque<FakeOutResult>> outScript;
    std::map<quint8, bool> holdWrites;
    // Transfers in flight, in order of submission. The pointers belong to whoever allocated the
    // transfers, so an entry must leave this list before its transfer is freed.
    std::vector<libusb_transfer *> pending;
    std::deque<libusb_transfer *> completions;
    // Counts accepted submits and those refused by a scripted submitError, but not those refused
    // because the device is gone.
    std::map<quint8, int> submitted;
    std::map<quint8, std::vector<int>> submittedLengths;
    std::map<quint8, std::vector<unsigned>> submittedTimeouts;
    std::map<quint8, QList<QByteArray>> written;
    std::vector<quint8> clearedHalts;
    int clearHaltResult = 0; // what libusb_clear_halt returns
    int opens = 0;
    int closes = 0;
    int releases = 0;
    bool interrupted = false;

    // Destroys the devices, so no handle or libusb_device pointer from an earlier test may still
    // be in use. It leaves pending and completions as they are; cleanup() checks after each test
    // that pending is empty.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        devices.clear();
        ready.clear();
        outScript.clear();
        holdWrites.clear();
        submitted.clear();
        submittedLengths.clear();
        submittedTimeouts.clear();
        written.clear();
        clearedHalts.clear();
        clearHaltResult = 0;
        opens = closes = releases = 0;
    }

    int addDevice(quint8 bus, std::vector<quint8> ports, std::vector<FakeEndpoint> endpoints,
                  int speed = LIBUSB_SPEED_FULL)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto d = std::make_unique<FakeDevice>();
        d->bus = bus;
        d->ports = std::move(ports);
        d->endpoints = std::move(endpoints);
        d->speed = speed;
        // The size before push_back is the position the new device will take, and so also the
        // index returned.
        d->node.index = int(devices.size());
        devices.push_back(std::move(d));
        return int(devices.size()) - 1;
    }

    // Takes no lock, because the libusb functions call it with the mutex already held. The tests
    // use it only to adjust a device they have just added.
    FakeDevice &device(int index) { return *devices[size_t(index)]; }

    // Device side: a packet (or an ending status) for the next read of ep.
    void send(quint8 ep, const QByteArray &packet, int status = LIBUSB_TRANSFER_COMPLETED)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ready[ep].push_back({packet, status});
        matchLocked();
    }

    // Cuts a stream into packets of at most maxPacket bytes.
    void sendStream(quint8 ep, const QByteArray &stream, int maxPacket)
    {
        // With maxPacket 64, a stream of 150 bytes becomes packets of 64, 64 and 22. A stream of
        // 128 bytes becomes two full packets with no empty one after them, and an empty stream
        // sends nothing. send() takes the mutex for each packet, so it must not be held here.
        for (int at = 0; at < stream.size(); at += maxPacket)
            send(ep, stream.mid(at, maxPacket));
    }

    // Each entry serves one write, in the order added. A write that finds no entry completes in
    // full.
    void scriptWrite(quint8 ep, FakeOutResult r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        outScript[ep].push_back(r);
    }

    // A held write ends only through completeHeldWrite(), a cancel or an unplug. Setting hold to
    // false affects later writes, not those already held.
    void setHoldWrites(quint8 ep, bool hold)
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdWrites[ep] = hold;
    }

    // Ends the oldest held write on ep; false when none is held.
    bool completeHeldWrite(quint8 ep, int status, int actual)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            libusb_transfer *t = *it;
            if (t->endpoint == ep) {
                // The erase invalidates the iterator, which is why the transfer was copied out
                // first and the loop is left straight after.
                pending.erase(it);
                t->actual_length = actual < 0 ? t->length : actual;
                completeLocked(t, status);
                return true;
            }
        }
        return false;
    }

    // The device leaves the bus: its transfers end with NO_DEVICE, new ones are refused.
    void unplug(int index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Cleared under the same lock that ends the pending transfers, so no submit can slip in
        // between and stay pending for ever.
        device(index).present = false;
        for (auto it = pending.begin(); it != pending.end();) {
            libusb_transfer *t = *it;
            if (t->dev_handle->device == index) {
                it = pending.erase(it);
                t->actual_length = 0;
                completeLocked(t, LIBUSB_TRANSFER_NO_DEVICE);
            } else {
                ++it;
            }
        }
    }

    int pendingOn(quint8 ep)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count_if(pending.begin(), pending.end(), [ep](libusb_transfer *t) { return t->endpoint == ep; }));
    }

    int submittedOn(quint8 ep)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An endpoint not used so far gets a new entry of 0 here.
        return submitted[ep];
    }

    // Returns a copy made under the lock, so a test can inspect a counter or container while the
    // event thread keeps changing the original. For example, read(&FakeUsb::closes) gives the
    // number of closes so far.
    template<typename T>
    T read(T FakeUsb::*member)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return this->*member;
    }

    // Called with the mutex held.
    void completeLocked(libusb_transfer *t, int status)
    {
        t->status = libusb_transfer_status(status);
        // Only queues the transfer. Its callback runs later from
        // libusb_handle_events_timeout_completed: called here, with the mutex held, it would
        // deadlock as soon as it submitted or cancelled a transfer. Callers set actual_length
        // beforehand.
        completions.push_back(t);
        events.notify_all();
    }

    // Pairs ready packets with pending reads, oldest first (mutex held).
    void matchLocked()
    {
        // Handles each endpoint by itself. With 16 reads pending and one packet ready, the oldest
        // read gets the packet and the other 15 stay. With more packets than reads, the rest stay
        // in ready.
        for (auto &entry : ready) {
            std::deque<FakeInItem> &items = entry.second;
            for (auto it = pending.begin(); it != pending.end() && !items.empty();) {
                libusb_transfer *t = *it;
                if (t->endpoint != entry.first) {
                    ++it;
                    continue;
                }
                it = pending.erase(it);
                FakeInItem item = items.front();
                items.pop_front();
                int status = item.status;
                // A packet longer than the transfer's buffer is cut and reported as an overflow.
                // An 89-byte packet for a 64-byte transfer copies 64 bytes, and
                // LIBUSB_TRANSFER_OVERFLOW replaces the scripted status.
                const int n = std::min(int(item.data.size()), t->length);
                if (item.data.size() > t->length)
                    status = LIBUSB_TRANSFER_OVERFLOW;
                std::memcpy(t->buffer, item.data.constData(), size_t(n));
                t->actual_length = n;
                completeLocked(t, status);
            }
        }
    }
};

FakeUsb &fake() { return FakeUsb::instance(); }

} // namespace

extern "C" {

int libusb_init(libusb_context **ctx)
{
    // Built before the filling's context, so that it outlives the context's event thread.
    fake();
    // Every libusb_init hands out this one context, so libusb_exit has nothing to tear down.
    static libusb_context context;
    *ctx = &context;
    return 0;
}

void libusb_exit(libusb_context *) {}

// Waits for at most the given time and then runs the callbacks of the transfers that have ended.
// The callbacks run on the calling thread.
int libusb_handle_events_timeout_completed(libusb_context *, struct timeval *tv, int *)
{
    std::deque<libusb_transfer *> done;
    {
        std::unique_lock<std::mutex> lock(fake().mutex);
        const auto wait = std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
        // The predicate is also tested before waiting, so a completion or interrupt that came
        // before this call ends it at once.
        fake().events.wait_for(lock, wait, [] { return !fake().completions.empty() || fake().interrupted; });
        fake().interrupted = false;
        // Takes the whole queue in one step. Transfers that end while the callbacks run are left
        // for the next call.
        done.swap(fake().completions);
    }
    // Callbacks run without the stand-in's lock, as libusb runs them.
    for (libusb_transfer *t : done)
        t->callback(t);
    return 0;
}

void libusb_interrupt_event_handler(libusb_context *)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    // The flag keeps an interrupt that arrives while nobody is waiting; a notification alone would
    // be lost.
    fake().interrupted = true;
    fake().events.notify_all();
}

ssize_t libusb_get_device_list(libusb_context *, libusb_device ***list)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    // One entry more than there are devices, zeroed by calloc, so the list ends in a null pointer
    // even when every device is present.
    auto **out = static_cast<libusb_device **>(std::calloc(fake().devices.size() + 1, sizeof(libusb_device *)));
    ssize_t n = 0;
    for (auto &d : fake().devices)
        if (d->present)
            out[n++] = &d->node;
    *list = out;
    return n;
}

void libusb_free_device_list(libusb_device **list, int) { std::free(list); }

int libusb_get_device_descriptor(libusb_device *dev, struct libusb_device_descriptor *desc)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    // Only the vendor and product are filled in below; every other field reads as zero.
    std::memset(desc, 0, sizeof *desc);
    desc->idVendor = fake().device(dev->index).vid;
    desc->idProduct = fake().device(dev->index).pid;
    return 0;
}

int libusb_get_port_numbers(libusb_device *dev, uint8_t *ports, int length)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    const std::vector<quint8> &p = fake().device(dev->index).ports;
    // A caller's array that is too small gets an error instead of a shortened port list. On
    // success the return value is the number of ports.
    if (int(p.size()) > length)
        return LIBUSB_ERROR_OVERFLOW;
    std::copy(p.begin(), p.end(), ports);
    return int(p.size());
}

uint8_t libusb_get_bus_number(libusb_device *dev)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    return fake().device(dev->index).bus;
}

int libusb_get_device_speed(libusb_device *dev)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    return fake().device(dev->index).speed;
}

// Opening succeeds even when another process is meant to hold the adapter. That shows only in the
// claim, so the filling has to close this handle again when the claim fails.
int libusb_open(libusb_device *dev, libusb_device_handle **handle)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    if (!fake().device(dev->index).present)
        return LIBUSB_ERROR_NO_DEVICE;
    auto *h = new libusb_device_handle;
    h->device = dev->index;
    *handle = h;
    ++fake().opens;
    return 0;
}

void libusb_close(libusb_device_handle *handle)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    ++fake().closes;
    delete handle;
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle *, int) { return 0; }

int libusb_claim_interface(libusb_device_handle *handle, int)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    // Whatever the test scripted for this device; anything but 0 refuses the claim.
    const int r = fake().device(handle->device).claimResult;
    handle->claimed = r == 0;
    return r;
}

int libusb_release_interface(libusb_device_handle *handle, int)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    handle->claimed = false;
    ++fake().releases;
    return 0;
}

libusb_device *libusb_get_device(libusb_device_handle *handle)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    return &fake().device(handle->device).node;
}

// Builds a new descriptor for each call. It belongs to the caller until it is passed to
// libusb_free_config_descriptor.
int libusb_get_active_config_descriptor(libusb_device *dev, struct libusb_config_descriptor **config)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    auto *c = new FakeConfig;
    std::memset(c, 0, sizeof *c);
    const std::vector<FakeEndpoint> &eps = fake().device(dev->index).endpoints;
    // The holder has room for eight endpoints. Further ones are dropped, and bNumEndpoints below
    // is limited in the same way.
    for (size_t k = 0; k < eps.size() && k < 8; ++k) {
        c->endpoints[k].bLength = LIBUSB_DT_ENDPOINT_SIZE;
        c->endpoints[k].bDescriptorType = LIBUSB_DT_ENDPOINT;
        c->endpoints[k].bEndpointAddress = eps[k].address;
        c->endpoints[k].bmAttributes = eps[k].attributes;
        c->endpoints[k].wMaxPacketSize = eps[k].maxPacket;
    }
    c->alt.bLength = LIBUSB_DT_INTERFACE_SIZE;
    c->alt.bDescriptorType = LIBUSB_DT_INTERFACE;
    c->alt.bNumEndpoints = uint8_t(std::min<size_t>(eps.size(), 8));
    c->alt.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    // From here on the descriptors are linked to each other inside one allocation, so a single
    // delete releases them all.
    c->alt.endpoint = c->endpoints;
    c->interface.altsetting = &c->alt;
    c->interface.num_altsetting = 1;
    c->config.bNumInterfaces = 1;
    c->config.interface = &c->interface;
    *config = &c->config;
    return 0;
}

void libusb_free_config_descriptor(struct libusb_config_descriptor *config)
{
    // The configuration is the first member of its holder.
    delete reinterpret_cast<FakeConfig *>(config);
}

struct libusb_transfer *libusb_alloc_transfer(int)
{
    // Zeroed, so fields that a caller does not set read as null or 0.
    return static_cast<libusb_transfer *>(std::calloc(1, sizeof(libusb_transfer)));
}

void libusb_free_transfer(struct libusb_transfer *transfer) { std::free(transfer); }

// Either refuses the transfer with an error, after which no callback comes, or accepts it with 0.
// An accepted transfer ends through the completions queue, even when its outcome is known already,
// so its callback never runs inside the submit.
int libusb_submit_transfer(struct libusb_transfer *t)
{
    FakeUsb &f = fake();
    std::lock_guard<std::mutex> lock(f.mutex);
    const quint8 ep = t->endpoint;
    if (!f.device(t->dev_handle->device).present)
        return LIBUSB_ERROR_NO_DEVICE;
    ++f.submitted[ep];
    f.submittedLengths[ep].push_back(t->length);
    f.submittedTimeouts[ep].push_back(t->timeout);
    if (ep & 0x80) {
        f.pending.push_back(t);
        // A packet that was sent before this read is handed to it at once.
        f.matchLocked();
        return 0;
    }
    // Recorded before the outcome is chosen, so a write refused by a scripted submitError appears
    // in the log too. synchronousWriteOutcomes relies on this when it compares the written data in
    // every row.
    f.written[ep] << QByteArray(reinterpret_cast<const char *>(t->buffer), t->length);
    std::deque<FakeOutResult> &script = f.outScript[ep];
    if (!script.empty() && script.front().submitError) {
        const int e = script.front().submitError;
        script.pop_front();
        return e;
    }
    // Checked before the script is used up: a held write leaves an entry without a submitError in
    // place for a later write.
    if (f.holdWrites[ep]) {
        f.pending.push_back(t);
        return 0;
    }
    // The defaults stand for a write that completes with its whole length.
    FakeOutResult r;
    if (!script.empty()) {
        r = script.front();
        script.pop_front();
    }
    t->actual_length = r.actual < 0 ? t->length : r.actual;
    f.completeLocked(t, r.status);
    return 0;
}

int libusb_cancel_transfer(struct libusb_transfer *t)
{
    FakeUsb &f = fake();
    std::lock_guard<std::mutex> lock(f.mutex);
    auto it = std::find(f.pending.begin(), f.pending.end(), t);
    // The transfer has ended already and its callback has run or is still queued, so cancelling it
    // must not queue it a second time.
    if (it == f.pending.end())
        return LIBUSB_ERROR_NOT_FOUND;
    f.pending.erase(it);
    // A cancelled transfer reports no bytes and still ends through its callback, so its owner must
    // not free it before that.
    t->actual_length = 0;
    f.completeLocked(t, LIBUSB_TRANSFER_CANCELLED);
    return 0;
}

int libusb_clear_halt(libusb_device_handle *, unsigned char endpoint)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    // Logged even when the scripted result is a failure, which lets a test see that the attempt
    // was made.
    fake().clearedHalts.push_back(endpoint);
    return fake().clearHaltResult;
}

} // extern "C"

// ---------------------------------------------------------------------------

namespace {

// descriptorsGivePipesAndSpeed expects these pipes by index and in this order, with index 5 as the
// first one beyond the end.
const std::vector<FakeEndpoint> kFullSpeedPipes = {{0x81, LIBUSB_TRANSFER_TYPE_BULK, 64},
                                                   {0x01, LIBUSB_TRANSFER_TYPE_BULK, 64},
                                                   {0x02, LIBUSB_TRANSFER_TYPE_BULK, 64},
                                                   {0x82, LIBUSB_TRANSFER_TYPE_BULK, 64},
                                                   {0x83, LIBUSB_TRANSFER_TYPE_INTERRUPT, 16}};

// The packet size of 512 matters to the IN 0x82 test, which expects a transfer of that length
// behind a 64-byte read.
const std::vector<FakeEndpoint> kHighSpeedPipes = {{0x81, LIBUSB_TRANSFER_TYPE_BULK, 512},
                                                   {0x01, LIBUSB_TRANSFER_TYPE_BULK, 512},
                                                   {0x02, LIBUSB_TRANSFER_TYPE_BULK, 512},
                                                   {0x82, LIBUSB_TRANSFER_TYPE_BULK, 512}};

QString pathOf(quint8 bus, const QList<int> &ports)
{
    return usbpath::make(usbos::kDefaultVendorId, usbos::kDefaultProductId, usbpath::libusbLocation(bus, ports));
}

// An opened interface of the filling, with one event for its reads.
struct Opened
{
    UsbOsTable os = LibusbBackend::osTable();
    HANDLE device = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE winusb = INVALID_HANDLE_VALUE;
    // A single structure for all reads of this object, so only one read may be outstanding at a
    // time.
    OVERLAPPED ov;

    // A failed open or initialise leaves the handles invalid without reporting it. The destructor
    // copes with that, and a test can check winusb.
    explicit Opened(const QString &path)
    {
        if (os.openDevicePath(path, &device))
            os.WinUsb_Initialize(device, &winusb);
        ov.hEvent = os.createEvent(TRUE, FALSE);
    }
    // The interface is freed first, which ends a read still pending on ov. Only then can the
    // device handle and the event go.
    ~Opened()
    {
        if (isValidHandle(winusb))
            os.WinUsb_Free(winusb);
        if (isValidHandle(device))
            os.CloseHandle(device);
        os.closeEvent(ov.hEvent);
    }
    // Starts a read: 1 completed at once, 0 pending, -1 failed (error in *error).
    int read(UCHAR pipe, UCHAR *buffer, ULONG length, DWORD *error = nullptr)
    {
        // Without the reset, the signal left by the previous read would make collect() return
        // before this read has ended.
        os.resetEvent(ov.hEvent);
        ULONG n = 0;
        if (os.WinUsb_ReadPipe(winusb, pipe, buffer, length, &n, &ov))
            return 1;
        // Fetched before any other call can replace it. A pending read also stores
        // ERROR_IO_PENDING in *error, which collect() later overwrites with the final code.
        const DWORD e = GetLastError();
        if (error)
            *error = e;
        return e == ERROR_IO_PENDING ? 0 : -1;
    }
    // Waits for the pending read and collects it.
    QByteArray collect(const UCHAR *buffer, DWORD *error)
    {
        // The limit of five seconds turns a completion that never comes into a failed comparison
        // instead of a test that hangs.
        if (os.WaitForSingleObject(ov.hEvent, 5000) != WAIT_OBJECT_0) {
            *error = WAIT_TIMEOUT;
            return QByteArray();
        }
        ULONG n = 0;
        *error = os.WinUsb_GetOverlappedResult(winusb, &ov, &n, FALSE) ? 0 : GetLastError();
        return QByteArray(reinterpret_cast<const char *>(buffer), int(n));
    }
    // One read of one packet, waiting when it is not there yet.
    QByteArray readPacket(UCHAR pipe, ULONG length, DWORD *error)
    {
        // Limits the length a caller may ask for to 1024 bytes.
        UCHAR buffer[1024];
        *error = 0;
        const int r = read(pipe, buffer, length, error);
        if (r < 0)
            return QByteArray();
        // A read that completes at once is not collected, so its byte count is taken from the
        // OVERLAPPED.
        if (r == 1)
            return QByteArray(reinterpret_cast<const char *>(buffer), int(ov.InternalHigh));
        return collect(buffer, error);
    }
};

} // namespace

// Runs the filling, and in the last tests the usbdevice transport on top of it, against FakeUsb. A
// test adds devices, opens one through Opened or InitInterface, and then plays the device side
// with send(), scriptWrite() or unplug(). Callbacks arrive asynchronously, so tests wait with
// QTRY_ macros or on events wherever a result depends on one. init() and cleanup() separate the
// tests, which share both FakeUsb and the usbdevice instance.
class TstUsbLibusbFilling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(logs.isValid());
        // Set before any test opens the transport, so that its logs go to the temporary folder.
        usbdevice::instance()->setLogFoldersForTesting(logs.path(), logs.path() + QStringLiteral("/data"));
    }
    void init() { fake().reset(); }
    void cleanup()
    {
        // The transport has to stop first; otherwise its own reads would still be counted as
        // pending below.
        usbdevice::instance()->stop();
        QCOMPARE(fake().read(&FakeUsb::pending).size(), size_t(0)); // nothing left in flight
    }

    void searchGivesWindowsShapedPathsAndTheOpenIsExclusive()
    {
        fake().addDevice(1, {2}, kFullSpeedPipes);
        const int busy = fake().addDevice(3, {1, 4}, kFullSpeedPipes);
        // Scripted before anything is opened. The device still appears in the search result,
        // because searching claims nothing.
        fake().device(busy).claimResult = LIBUSB_ERROR_BUSY;
        const int other = fake().addDevice(2, {5}, kFullSpeedPipes);
        fake().device(other).pid = 0x7777;

        const UsbOsTable os = LibusbBackend::osTable();
        QStringList paths;
        QVERIFY(os.searchDevices(usbos::kDefaultVendorId, usbos::kDefaultProductId, &paths));
        // The location is the bus, a dash and the ports joined by dots: bus 3 with ports 1 and 4
        // gives 3-1.4. The third device is missing because its product ID differs.
        QCOMPARE(paths, QStringList({QStringLiteral("\\\\?\\usb#vid_1209&pid_0001#1-2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"),
                                     QStringLiteral("\\\\?\\usb#vid_1209&pid_0001#3-1.4#{a5dcbf10-6530-11d2-901f-00c04fb951ed}")}));

        HANDLE h = INVALID_HANDLE_VALUE;
        QVERIFY(!os.openDevicePath(paths[1], &h));
        QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED); // held by another process
        QCOMPARE(fake().read(&FakeUsb::closes), 1);    // the handle of the failed claim is closed
        QVERIFY(!os.openDevicePath(pathOf(9, {9}), &h));
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
        QVERIFY(!os.openDevicePath(QStringLiteral("\\\\?\\usb#vid_1209&pid_0001#1-x#{guid}"), &h));
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);

        // The path is matched case-insensitively, as SetupAPI paths are.
        QVERIFY(os.openDevicePath(paths[0].toUpper(), &h));
        QVERIFY(os.CloseHandle(h));
        // Counts only the successful open. The claim that failed earlier had nothing to release.
        QCOMPARE(fake().read(&FakeUsb::releases), 1);
    }

    void descriptorsGivePipesAndSpeed_data()
    {
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("expected"); // 0: the query fails
        QTest::addRow("low") << int(LIBUSB_SPEED_LOW) << int(LowSpeed);
        QTest::addRow("full") << int(LIBUSB_SPEED_FULL) << int(FullSpeed);
        QTest::addRow("high") << int(LIBUSB_SPEED_HIGH) << int(HighSpeed);
        // Speeds above high are reported as HighSpeed, the fastest value this table expects.
        QTest::addRow("super") << int(LIBUSB_SPEED_SUPER) << int(HighSpeed);
        QTest::addRow("unknown") << int(LIBUSB_SPEED_UNKNOWN) << 0;
    }

    void descriptorsGivePipesAndSpeed()
    {
        QFETCH(int, speed);
        QFETCH(int, expected);
        fake().addDevice(1, {3}, kFullSpeedPipes, speed);
        Opened o(pathOf(1, {3}));
        QVERIFY(isValidHandle(o.winusb));

        USB_INTERFACE_DESCRIPTOR desc;
        QVERIFY(o.os.WinUsb_QueryInterfaceSettings(o.winusb, 0, &desc));
        QCOMPARE(int(desc.bNumEndpoints), 5);
        QList<QList<int>> pipes;
        for (UCHAR k = 0; k < desc.bNumEndpoints; ++k) {
            WINUSB_PIPE_INFORMATION p;
            QVERIFY(o.os.WinUsb_QueryPipe(o.winusb, 0, k, &p));
            // Pipe type 2 is bulk and 3 is interrupt, the values libusb uses in bmAttributes.
            pipes << QList<int>{p.PipeId, p.PipeType, p.MaximumPacketSize};
        }
        QCOMPARE(pipes, (QList<QList<int>>{{0x81, 2, 64}, {0x01, 2, 64}, {0x02, 2, 64}, {0x82, 2, 64}, {0x83, 3, 16}}));
        WINUSB_PIPE_INFORMATION beyond;
        QVERIFY(!o.os.WinUsb_QueryPipe(o.winusb, 0, 5, &beyond));
        QCOMPARE(GetLastError(), ERROR_NO_MORE_ITEMS);

        UCHAR value = 0;
        // The size of the value buffer in bytes, passed in by pointer.
        ULONG len = 1;
        const BOOL ok = o.os.WinUsb_QueryDeviceInformation(o.winusb, DEVICE_SPEED, &len, &value);
        QCOMPARE(bool(ok), expected != 0);
        if (ok)
            QCOMPARE(int(value), expected);
    }

    void readAheadDeliversOnePacketPerReadInOrder()
    {
        fake().addDevice(1, {1}, kFullSpeedPipes);
        Opened o(pathOf(1, {1}));
        UCHAR buffer[64];
        QCOMPARE(o.read(0x81, buffer, 64), 0); // pending
        QCOMPARE(fake().pendingOn(0x81), 16);  // the read-ahead in flight
        // The packets are "a", "bb" and "ccc". Their different lengths would expose packets that
        // were merged or delivered out of order.
        for (int k = 0; k < 3; ++k)
            fake().send(0x81, QByteArray(k + 1, char('a' + k)));
        DWORD error = 0;
        QCOMPARE(o.collect(buffer, &error), QByteArray("a"));
        QCOMPARE(error, DWORD(0));
        // Already read ahead: the next reads complete at once, one packet each.
        QTRY_COMPARE(fake().submittedOn(0x81), 19); // each completed transfer is replaced
        // Expected to complete at once, which is why the test first waits for 19 submits: the 16
        // of the read-ahead plus one replacement for each of the three packets. By then the event
        // thread has dealt with all three.
        QCOMPARE(o.read(0x81, buffer, 64), 1);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), int(o.ov.InternalHigh)), QByteArray("bb"));
        QCOMPARE(o.readPacket(0x81, 64, &error), QByteArray("ccc"));
        // The three packets are used up, so this read has to wait again.
        QCOMPARE(o.read(0x81, buffer, 64), 0);
        QCOMPARE(fake().pendingOn(0x81), 16);
        // A zero-length packet is a read of 0 bytes.
        fake().send(0x81, QByteArray());
        QCOMPARE(o.collect(buffer, &error), QByteArray());
        QCOMPARE(error, DWORD(0));
    }

    void cancelledReadKeepsWhatWasReadAhead()
    {
        fake().addDevice(1, {1}, kFullSpeedPipes);
        Opened o(pathOf(1, {1}));
        UCHAR buffer[64];
        QCOMPARE(o.read(0x81, buffer, 64), 0);
        // Ends the caller's read only. A packet that arrives afterwards must reach the next read
        // and not get lost with the cancelled one.
        QVERIFY(o.os.CancelIoEx(o.device, &o.ov));
        DWORD error = 0;
        o.collect(buffer, &error);
        QCOMPARE(error, ERROR_OPERATION_ABORTED);
        QCOMPARE(fake().pendingOn(0x81), 16); // the transfers stay in flight
        fake().send(0x81, QByteArray("kept"));
        QCOMPARE(o.readPacket(0x81, 64, &error), QByteArray("kept"));
        QCOMPARE(error, DWORD(0));
    }

    void unplugIsDeliveredAfterThePacketsBeforeIt()
    {
        const int dev = fake().addDevice(1, {1}, kFullSpeedPipes);
        Opened o(pathOf(1, {1}));
        UCHAR buffer[64];
        QCOMPARE(o.read(0x81, buffer, 64), 0);
        fake().send(0x81, QByteArray("p1"));
        fake().send(0x81, QByteArray("p2"));
        DWORD error = 0;
        QCOMPARE(o.collect(buffer, &error), QByteArray("p1"));
        // 16 read-ahead transfers plus two replacements. Waiting for them makes sure "p2" has been
        // taken in before the device disappears.
        QTRY_COMPARE(fake().submittedOn(0x81), 18);
        fake().unplug(dev);
        QCOMPARE(o.readPacket(0x81, 64, &error), QByteArray("p2"));
        QCOMPARE(error, DWORD(0));
        o.readPacket(0x81, 64, &error);
        QCOMPARE(error, ERROR_DEVICE_NOT_CONNECTED);
        // Gone for good: later reads fail at once with the same code.
        QCOMPARE(o.read(0x81, buffer, 64, &error), -1);
        QCOMPARE(error, ERROR_DEVICE_NOT_CONNECTED);
    }

    void legacyInHandsOutPartialReadsOfWholePackets()
    {
        fake().addDevice(1, {1}, kHighSpeedPipes, LIBUSB_SPEED_HIGH);
        Opened o(pathOf(1, {1}));
        UCHAR buffer[64];
        QCOMPARE(o.read(0x82, buffer, 64), 0);
        QCOMPARE(fake().pendingOn(0x82), 1); // one transfer, never a read-ahead here
        // The transfer has the endpoint's packet size of 512 and not the 64 bytes of the read. A
        // 64-byte transfer would overflow on the 89-byte reply below.
        QCOMPARE(fake().read(&FakeUsb::submittedLengths)[0x82], std::vector<int>{512});
        // Each byte holds its own position, so a gap or an overlap between the two reads would
        // show: the first must return bytes 0 to 63, the second 64 to 88.
        QByteArray reply(89, '\0');
        for (int k = 0; k < reply.size(); ++k)
            reply[k] = char(k);
        fake().send(0x82, reply); // a filter reply longer than a 64-byte read
        DWORD error = 0;
        QCOMPARE(o.collect(buffer, &error), reply.left(64));
        QCOMPARE(o.read(0x82, buffer, 64), 1); // the rest, at once
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), int(o.ov.InternalHigh)), reply.mid(64));
    }

    void stallClearsTheHaltAndFailsOneRead()
    {
        fake().addDevice(1, {1}, kFullSpeedPipes);
        Opened o(pathOf(1, {1}));
        ULONG on = 1;
        QVERIFY(o.os.WinUsb_SetPipePolicy(o.winusb, 0x81, AUTO_CLEAR_STALL, 1, &on));
        UCHAR buffer[64];
        QCOMPARE(o.read(0x81, buffer, 64), 0);
        // No data, only a status: it ends the oldest of the reads in flight with a stall.
        fake().send(0x81, QByteArray(), LIBUSB_TRANSFER_STALL);
        DWORD error = 0;
        o.collect(buffer, &error);
        QCOMPARE(error, ERROR_GEN_FAILURE);
        fake().send(0x81, QByteArray("after"));
        QCOMPARE(o.readPacket(0x81, 64, &error), QByteArray("after"));
        QCOMPARE(error, DWORD(0));
        // The halt is cleared once for the one stall, although many transfers share the pipe.
        QCOMPARE(fake().read(&FakeUsb::clearedHalts), std::vector<quint8>{0x81});
    }

    void synchronousWriteOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("actual");
        QTest::addColumn<int>("submitError");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("transferred");
        QTest::addRow("complete") << int(LIBUSB_TRANSFER_COMPLETED) << -1 << 0 << true << 0 << 120;
        QTest::addRow("short, reported as success") << int(LIBUSB_TRANSFER_COMPLETED) << 100 << 0 << true << 0 << 100;
        // The write fails, but the 64 bytes that went out before the timeout must still be
        // reported.
        QTest::addRow("timed out keeps the driver's count") << int(LIBUSB_TRANSFER_TIMED_OUT) << 64 << 0 << false << 121 << 64;
        QTest::addRow("stall") << int(LIBUSB_TRANSFER_STALL) << 0 << 0 << false << 31 << 0;
        QTest::addRow("gone at completion") << int(LIBUSB_TRANSFER_NO_DEVICE) << 0 << 0 << false << 1167 << 0;
        // A submit that fails produces no completion, so status and actual are not used in this
        // row and the next.
        QTest::addRow("gone at submit") << 0 << 0 << int(LIBUSB_ERROR_NO_DEVICE) << false << 1167 << 0;
        QTest::addRow("i/o error at submit") << 0 << 0 << int(LIBUSB_ERROR_IO) << false << 31 << 0;
    }

    void synchronousWriteOutcomes()
    {
        QFETCH(int, status);
        QFETCH(int, actual);
        QFETCH(int, submitError);
        QFETCH(bool, ok);
        QFETCH(int, error);
        QFETCH(int, transferred);
        fake().addDevice(1, {1}, kFullSpeedPipes);
        Opened o(pathOf(1, {1}));
        ULONG timeout = 1000;
        QVERIFY(o.os.WinUsb_SetPipePolicy(o.winusb, 0x01, PIPE_TRANSFER_TIMEOUT, 4, &timeout));
        fake().scriptWrite(0x01, {status, actual, submitError});
        QByteArray batch(120, '\x11');
        // A value that no row expects, so a count that was never written would be noticed.
        ULONG n = 0xFFFF;
        const BOOL r = o.os.WinUsb_WritePipe(o.winusb, 0x01, reinterpret_cast<UCHAR *>(batch.data()), 120, &n, nullptr);
        QCOMPARE(bool(r), ok);
        if (!ok)
            QCOMPARE(GetLastError(), DWORD(error));
        if (!submitError)
            QCOMPARE(int(n), transferred);
        // Exactly one write is expected in every row: neither a short nor a failed write may be
        // sent again by the filling.
        QCOMPARE(fake().read(&FakeUsb::written)[0x01], QList<QByteArray>{batch});
        // The stored pipe timeout is the transfer's timeout.
        QCOMPARE(fake().read(&FakeUsb::submittedTimeouts)[0x01], std::vector<unsigned>{1000});
    }

    void abortEndsABlockedSynchronousWrite()
    {
        fake().addDevice(1, {1}, kFullSpeedPipes);
        Opened o(pathOf(1, {1}));
        fake().setHoldWrites(0x01, true);
        BOOL r = TRUE;
        DWORD error = 0;
        // The write has no OVERLAPPED and blocks until it ends, so it needs a thread of its own.
        // The last error belongs to the thread that made the call and is therefore read inside it.
        std::thread writer([&] {
            UCHAR batch[16] = {0x5A, 0xA5, 0x32};
            ULONG n = 0;
            r = o.os.WinUsb_WritePipe(o.winusb, 0x01, batch, sizeof batch, &n, nullptr);
            error = GetLastError();
        });
        // The abort must not come before the write is in flight, or it would find nothing to
        // cancel and the writer would stay blocked.
        QTRY_COMPARE(fake().pendingOn(0x01), 1);
        QVERIFY(o.os.WinUsb_AbortPipe(o.winusb, 0x01));
        QCOMPARE(fake().pendingOn(0x01), 0); // the abort returns after the callback
        // Joining also makes it valid to read r and error, which the other thread wrote.
        writer.join();
        QCOMPARE(r, FALSE);
        QCOMPARE(error, ERROR_OPERATION_ABORTED);
    }

    void overlappedWriteCompletesThroughItsEvent()
    {
        fake().addDevice(1, {1}, kFullSpeedPipes);
        Opened o(pathOf(1, {1}));
        fake().setHoldWrites(0x02, true);
        UCHAR command[11] = {0x5A, 0xA5, 0x12};
        ULONG n = 0;
        QVERIFY(!o.os.WinUsb_WritePipe(o.winusb, 0x02, command, sizeof command, &n, &o.ov));
        QCOMPARE(GetLastError(), ERROR_IO_PENDING);
        // FALSE means do not wait, so an unfinished write is reported as incomplete and not as
        // failed.
        QVERIFY(!o.os.WinUsb_GetOverlappedResultWrite(o.winusb, &o.ov, &n, FALSE));
        QCOMPARE(GetLastError(), ERROR_IO_INCOMPLETE);
        QCOMPARE(o.os.WaitForSingleObjectWrite(o.ov.hEvent, 0), WAIT_TIMEOUT);
        // Completes 7 of the 11 bytes, a count that can only have come from the completion.
        QVERIFY(fake().completeHeldWrite(0x02, LIBUSB_TRANSFER_COMPLETED, 7));
        // TRUE waits for the end. The event thread runs the callback, which may come a little
        // after completeHeldWrite() has returned.
        QVERIFY(o.os.WinUsb_GetOverlappedResultWrite(o.winusb, &o.ov, &n, TRUE));
        QCOMPARE(n, ULONG(7));
    }

    void freeCancelsEveryTransferBeforeTheInterfaceGoes()
    {
        fake().addDevice(1, {1}, kFullSpeedPipes);
        // On the heap, so that the test decides when the destructor runs.
        auto o = std::make_unique<Opened>(pathOf(1, {1}));
        UCHAR buffer[64];
        QCOMPARE(o->read(0x81, buffer, 64), 0);
        fake().send(0x81, QByteArray("served"));
        fake().send(0x81, QByteArray("queued")); // read ahead, never collected
        fake().setHoldWrites(0x02, true);
        // Separate from o->ov, which belongs to the pending read.
        OVERLAPPED wov;
        wov.hEvent = o->os.createEvent(TRUE, FALSE);
        UCHAR command[3] = {0x5A, 0xA5, 0xA0};
        QVERIFY(!o->os.WinUsb_WritePipe(o->winusb, 0x02, command, sizeof command, nullptr, &wov));
        QVERIFY(fake().pendingOn(0x81) > 0);
        QVERIFY(o->os.WinUsb_Free(o->winusb));
        QCOMPARE(fake().read(&FakeUsb::pending).size(), size_t(0));
        // Waits for 0 ms: the write must have ended, and its event must be set, by the time
        // WinUsb_Free returns.
        QCOMPARE(o->os.WaitForSingleObject(wov.hEvent, 0), WAIT_OBJECT_0);
        QCOMPARE(DWORD(wov.Internal), ERROR_OPERATION_ABORTED);
        o->os.closeEvent(wov.hEvent);
        // A freed handle is refused.
        ULONG n = 0;
        QVERIFY(!o->os.WinUsb_ReadPipe(o->winusb, 0x81, buffer, 64, &n, &o->ov));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        // Keeps the destructor from freeing the interface a second time.
        o->winusb = INVALID_HANDLE_VALUE;
        const HANDLE closed = o->device;
        // Copied because the table is needed after the object that holds it has been destroyed.
        const UsbOsTable os = o->os;
        o.reset();
        QCOMPARE(fake().read(&FakeUsb::closes), 1);
        // So is a closed device handle; neither is read once it is gone.
        QVERIFY(!os.CancelIoEx(closed, nullptr));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
    }

    // A timed-out batch write leaves the OUT pipe to be recovered before the next
    // one: the transport aborts it and clears its halt, and reports what the
    // clearing returned.
    void outPipeRecoveryClearsTheHalt_data()
    {
        QTest::addColumn<int>("clearHalt"); // libusb_clear_halt's result
        QTest::addColumn<bool>("recovered");
        QTest::addColumn<int>("error");
        QTest::addRow("halt cleared") << 0 << true << 0;
        QTest::addRow("adapter gone") << int(LIBUSB_ERROR_NO_DEVICE) << false << int(ERROR_DEVICE_NOT_CONNECTED);
        QTest::addRow("i/o error") << int(LIBUSB_ERROR_IO) << false << int(ERROR_GEN_FAILURE);
    }

    void outPipeRecoveryClearsTheHalt()
    {
        QFETCH(int, clearHalt);
        QFETCH(bool, recovered);
        QFETCH(int, error);
        fake().addDevice(1, {1}, kFullSpeedPipes);
        usbdevice *d = usbdevice::instance();
        QVERIFY(d->InitInterface());
        d->start();
        QVERIFY(d->beginSynchronousTx());
        // Ends the write below with a timeout and no bytes sent, which leaves the pipe marked for
        // recovery.
        fake().scriptWrite(0x01, {int(LIBUSB_TRANSFER_TIMED_OUT), 0, 0});
        QByteArray batch(24, '\x22');
        QVERIFY(!d->writeTxPacket(reinterpret_cast<UCHAR *>(batch.data()), quint32(batch.size()), 5, 50));
        QCOMPARE(GetLastError(), ERROR_SEM_TIMEOUT);
        QVERIFY(UsbDeviceTestPeer::resetPending().load());

        // Set only now, so that opening the adapter and the failed write are not affected by it.
        fake().clearHaltResult = clearHalt;
        // (An open after a failed recovery clears every pipe's halt first.)
        const size_t cleared = fake().read(&FakeUsb::clearedHalts).size();
        // The usbdevice instance lives on from row to row, so the counter is compared with its
        // value before the call. The cleared halts are compared from their previous size for the
        // same reason.
        const quint64 failures = UsbDeviceTestPeer::outRecoveryFailures().load();
        LogCapture log;
        QCOMPARE(d->recoverDataOutPipe(5), recovered);
        QCOMPARE(GetLastError(), DWORD(error));
        const std::vector<quint8> halts = fake().read(&FakeUsb::clearedHalts);
        QCOMPARE(std::vector<quint8>(halts.begin() + ptrdiff_t(cleared), halts.end()), std::vector<quint8>{0x01});
        // A failed recovery must leave the mark in place, so that the pipe still counts as needing
        // recovery.
        QCOMPARE(UsbDeviceTestPeer::resetPending().load(), !recovered);
        QCOMPARE(UsbDeviceTestPeer::outRecoveryFailures().load(), failures + (recovered ? 0 : 1));
        const QString report = log.containing(QStringLiteral("[USB OUT RECOVERY] seq=5 attempt=")).value(0);
        QVERIFY2(report.contains(recovered ? QStringLiteral(" stage=PIPE_RESET_DONE_AWAITING_WRITE_AND_ACK success=1 error=0 ")
                                           : QStringLiteral(" stage=RESET_OUT_01 success=0 error=%1 ").arg(error)),
                 qPrintable(report));
        if (recovered) {
            // The next write goes out and confirms the pipe.
            QVERIFY(d->writeTxPacket(reinterpret_cast<UCHAR *>(batch.data()), quint32(batch.size()), 6, 50));
            QVERIFY(!UsbDeviceTestPeer::endpointNeedsRecovery().load());
        }
        d->stop();
    }

    // The transport on the filling: it skips an adapter held elsewhere, opens
    // the next, receives a batch cut into full-speed packets and ends its
    // receive thread with the unplug code.
    void transportOpensReceivesAndSeesTheUnplug()
    {
        // Added first, so the search lists the held adapter before the free one and the transport
        // really has to skip it.
        const int busy = fake().addDevice(1, {1}, kFullSpeedPipes);
        fake().device(busy).claimResult = LIBUSB_ERROR_BUSY;
        const int dev = fake().addDevice(1, {2}, kFullSpeedPipes);
        usbdevice *d = usbdevice::instance();
        LogCapture log;
        QVERIFY(d->InitInterface());
        // Exactly one adapter is reported as impossible to open, and the report must contain a 5,
        // the access-denied code that a held adapter gives.
        QCOMPARE(log.containing(QStringLiteral("当前BRIVET无法打开")).size(), 1);
        QVERIFY(log.containing(QStringLiteral("当前BRIVET无法打开")).first().contains(QStringLiteral("5")));
        QVERIFY(log.contains(QStringLiteral("[USB] BRIVET 打开成功:")));
        const _PIPE_ID pipes = d->pipeIds();
        QCOMPARE(int(pipes.dataIn), 0x81);
        QCOMPARE(int(pipes.dataOut), 0x01);
        QCOMPARE(int(pipes.commandOut), 0x02);
        QCOMPARE(int(pipes.legacyIn), 0x82);
        QCOMPARE(int(d->usbDeviceSpeed()), int(FullSpeed));

        Collected<int> frames;
        Collected<uint> disconnects;
        // Declared after the two collections and so destroyed before them, which cuts the
        // connections while the containers that the lambdas write to still exist.
        QObject ctx;
        connect(d, &usbdevice::framesReceivedBatch, &ctx, [&](const QList<CanFrame> &b) {
            for (const CanFrame &f : b)
                frames.append(int(f.canId));
        }, Qt::DirectConnection);
        connect(d, &usbdevice::usbDisconnected, &ctx, [&](uint code) { disconnects.append(code); },
                Qt::DirectConnection);
        d->start();
        QList<simwire::RxRecord> records;
        // Twelve frames with the IDs 0x100 to 0x10B. The first and last are checked below to show
        // that the order was kept.
        for (int k = 0; k < 12; ++k) {
            simwire::RxRecord r;
            r.id = quint32(0x100 + k);
            r.code = 8;
            records << r;
        }
        // The packet limit cuts the batch wherever 64 bytes are reached, even inside a record, so
        // the transport has to put the stream together again.
        fake().sendStream(0x81, simwire::frameBatch(1000, records), 64);
        QTRY_COMPARE(frames.size(), 12);
        QCOMPARE(frames.items().first(), 0x100);
        QCOMPARE(frames.items().last(), 0x10B);

        fake().unplug(dev);
        QTRY_COMPARE(disconnects.items(), QList<uint>{ERROR_DEVICE_NOT_CONNECTED});
        QTRY_VERIFY(!d->isRunning());
        d->stop();
        // Checked again after stop(), which must not report the loss a second time.
        QCOMPARE(disconnects.size(), 1);
    }

    // The synchronous IN 0x82 poll with timeout 0 keeps one transfer pending
    // across polls, reports nothing while the device is silent, and delivers
    // an acknowledgement once it comes.
    void synchronousLegacyPollKeepsOneTransferPending()
    {
        fake().addDevice(1, {1}, kFullSpeedPipes);
        usbdevice *d = usbdevice::instance();
        Collected<int> acks;
        Collected<uint> disconnects;
        QObject ctx;
        connect(d, &usbdevice::mcuAckReceived, &ctx, [&](ushort seq, int, qulonglong) { acks.append(seq); },
                Qt::DirectConnection);
        connect(d, &usbdevice::usbDisconnected, &ctx, [&](uint code) { disconnects.append(code); },
                Qt::DirectConnection);
        LogCapture log;
        QVERIFY(d->InitInterface());
        d->start();
        QVERIFY(d->beginSynchronousTx());
        // Nothing read yet: false, without an error and without a new transfer.
        for (int k = 0; k < 5; ++k)
            QVERIFY(!d->pollCommandResponses(0));
        QCOMPARE(fake().pendingOn(0x82), 1);
        // Compared after one more poll, to show that polling a silent device reuses the pending
        // transfer and does not submit another.
        const int submits = fake().submittedOn(0x82);
        QVERIFY(!d->pollCommandResponses(0));
        QCOMPARE(fake().submittedOn(0x82), submits);
        QCOMPARE(disconnects.size(), 0);
        QVERIFY(!log.contains(QStringLiteral("[USB 0x82] read stopped")));

        simwire::AckEntry a;
        a.seq = 77;
        fake().send(0x82, simwire::ackBatch(500, {a}));
        // The comma expression polls once for each attempt, because the acknowledgement is only
        // delivered by a poll. The event thread may need a moment before the first one finds it.
        QTRY_VERIFY((d->pollCommandResponses(0), acks.size() == 1));
        QCOMPARE(acks.items(), QList<int>{77});
        QCOMPARE(d->ack82(), quint64(1));
        QCOMPARE(disconnects.size(), 0);
        d->stop();
    }

private:
    QTemporaryDir logs;
};

int main(int argc, char **argv)
{
    // Selected before the test object exists and before initTestCase() first calls
    // usbdevice::instance().
    usbos::setBackend(UsbBackendKind::Libusb);
    QCoreApplication app(argc, argv);
    TstUsbLibusbFilling tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_usblibusbfilling.moc"
