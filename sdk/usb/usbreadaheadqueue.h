#pragma once

// Completed IN transfers waiting for the next reads of one pipe, in order.
// One read takes at most the requested bytes of the front packet (the rest
// stays for the next read) or the front error; an error is delivered after
// the packets that completed before it. Not locked: its owner's lock guards it.

#include "win32compat.h"

#include <QByteArray>

#include <deque>

class UsbReadAheadQueue
{
public:
    void pushPacket(const QByteArray &packet);
    void pushError(DWORD error);
    bool isEmpty() const { return m_items.empty(); }
    int size() const { return int(m_items.size()); }
    // False when nothing is queued. A zero-length packet is a valid read of 0 bytes.
    bool take(ULONG maxBytes, QByteArray *data, DWORD *error);
    void clear() { m_items.clear(); }

private:
    struct Item
    {
        QByteArray data;
        DWORD error = 0;
    };
    std::deque<Item> m_items;
};
