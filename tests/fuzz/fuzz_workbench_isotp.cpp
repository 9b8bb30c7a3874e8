// Any sequence of received frames and timer expiries against an open UDS transaction: the
// client never crashes, ends at most once with one closing state change before its final
// sentence, sends only padded 8-byte frames, and leaves no timer running once it is idle.

#include "udsisotpclient.h"

#include <cstdlib>

namespace {

struct StubTimer : WorkbenchTimer
{
    void start(int ms) override
    {
        if (ms < 0)
            std::abort();
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void fire()
    {
        if (active) {
            active = false;
            if (onTimeout)
                onTimeout();
        }
    }
    bool active = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    StubTimer response, consecutive, transaction;
    int ends = 0;
    int busyChanges = 0;
    bool lastWasFinal = false;
    UdsIsoTpClient *clientPtr = nullptr;
    UdsIsoTpClient client(response, consecutive, transaction,
                          UdsIsoTpClient::Hooks{
                              [&](quint32, bool, const QByteArray &frame) {
                                  if (frame.size() != UdsIsoTpClient::kFrameBytes || !clientPtr->busy())
                                      std::abort();
                                  return true;
                              },
                              [&] { ++busyChanges; },
                              [&](UdsIsoTpClient::Sentence s, const QByteArray &, int) {
                                  const bool final = s >= UdsIsoTpClient::Sentence::PositiveResponse;
                                  if (final == clientPtr->busy())
                                      std::abort(); // a final sentence exactly when the transaction closed
                                  if (final)
                                      ++ends;
                                  lastWasFinal = final;
                              }});
    clientPtr = &client;

    // The first byte picks the request: single frame or segmented.
    UdsIsoTpClient::Request request;
    request.txId = 0x7E0;
    request.rxId = 0x7E8;
    request.payload = (data[0] & 1) ? QByteArray::fromHex("22F190") : QByteArray(20 + data[0], '\x2E');
    request.timeoutMs = 1000;
    client.start(request);

    size_t i = 1;
    while (i < size) {
        const uint8_t op = data[i++];
        if (op < 0x10) {
            response.fire();
        } else if (op < 0x20) {
            consecutive.fire();
        } else if (op < 0x22) {
            transaction.fire();
        } else {
            const size_t n = std::min<size_t>(op & 0x0F, size - i);
            CanFrame f;
            f.canId = 0x7E8;
            f.data = QByteArray(reinterpret_cast<const char *>(data + i), qsizetype(n));
            f.dlc = quint8(n);
            i += n;
            client.receiveFrames({f}, 0);
        }
    }
    if (ends > 1 || busyChanges != 1 + ends)
        std::abort();
    if (!client.busy() && (response.active || consecutive.active || transaction.active || !lastWasFinal))
        std::abort();
    return 0;
}
