/*
 * Queues packets and errors in one list, so that reads get them in the order they completed.
 */
#include "usbreadaheadqueue.h"

void UsbReadAheadQueue::pushPacket(const QByteArray &packet) { m_items.push_back({packet, 0}); }

// take() recognises an error by its non-zero code, so 0 here would be delivered as an empty
// packet.
void UsbReadAheadQueue::pushError(DWORD error) { m_items.push_back({QByteArray(), error}); }

bool UsbReadAheadQueue::take(ULONG maxBytes, QByteArray *data, DWORD *error)
{
    if (m_items.empty())
        return false;
    Item &front = m_items.front();
    if (front.error) {
        *error = front.error;
        data->clear();
        m_items.pop_front();
        return true;
    }
    *error = 0;
    // A 100-byte packet read with maxBytes 64 gives 64 bytes now and 36 on the next call.
    if (ULONG(front.data.size()) > maxBytes) {
        *data = front.data.left(int(maxBytes));
        front.data.remove(0, int(maxBytes));
        return true;
    }
    *data = front.data;
    m_items.pop_front();
    return true;
}
