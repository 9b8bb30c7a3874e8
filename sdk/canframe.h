#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QtGlobal>

// Transmit status: the value of CanFrame::status and of BRIVET_TxResult.status.
struct TxStatus
{
    enum Value : int {
        Received = -1,    // a received frame
        AwaitingAck = 0,  // trace copy only, never shown in the list
        Sent = 1,         // acknowledged by the adapter
        SendFailed = 2,   // the USB write failed
        NotSent = 3,      // cancelled, not fully submitted, or pending at disconnect
        Unconfirmed = 4,  // no successful acknowledgement within the deadline
    };
};

// One CAN / CAN FD frame in every layer above the USB transport.
struct CanFrame
{
    quint64 timestampUs = 0;
    quint32 canId = 0;
    quint32 usbSeq = 0;     // the wire sequence number, only while the SDK transmits it
    quint32 txTrackId = 0;  // 0 = none
    qint32 channel = 0;     // 0-based
    qint32 status = TxStatus::Received;
    quint8 tec = 0;
    quint8 rec = 0;
    quint8 nodeState = 0;   // 0 error active, 1 warning, 2 error passive, 3 bus off
    quint8 errorCode = 0;   // bits: 1 stuff, 2 form, 4 ACK, 8 bit, 16 CRC
    quint8 direction = 0;   // 0 receive, 1 transmit
    quint8 dlc = 0;         // a length in bytes (0..64), not a code
    quint8 rawDlc = 0xFF;   // DLC code 0..15; 0xFF = none, derived from dlc
    bool isExtended = false;
    bool isFd = false;
    bool isBrs = false;
    bool isEsi = false;
    bool isRtr = false;
    bool isError = false;
    bool hasControllerState = true;
    QByteArray data;        // empty for a remote frame

    friend bool operator==(const CanFrame &a, const CanFrame &b)
    {
        return a.timestampUs == b.timestampUs && a.canId == b.canId && a.usbSeq == b.usbSeq
            && a.txTrackId == b.txTrackId && a.channel == b.channel && a.status == b.status
            && a.tec == b.tec && a.rec == b.rec && a.nodeState == b.nodeState
            && a.errorCode == b.errorCode && a.direction == b.direction && a.dlc == b.dlc
            && a.rawDlc == b.rawDlc && a.isExtended == b.isExtended && a.isFd == b.isFd
            && a.isBrs == b.isBrs && a.isEsi == b.isEsi && a.isRtr == b.isRtr
            && a.isError == b.isError && a.hasControllerState == b.hasControllerState
            && a.data == b.data;
    }
    friend bool operator!=(const CanFrame &a, const CanFrame &b) { return !(a == b); }
};
Q_DECLARE_TYPEINFO(CanFrame, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(CanFrame)

// One grouped row: the group's latest frame and how many frames it counted.
struct CanTraceAggregateRow
{
    CanFrame frame;
    quint64 count = 0;
};
Q_DECLARE_TYPEINFO(CanTraceAggregateRow, Q_RELOCATABLE_TYPE);

// DLC codes and lengths, kept in one place for every layer.
namespace Dlc {

constexpr int kNoCode = 0xFF;

// A classic code gives min(code, 8) bytes.
constexpr int classicLength(int code) { return code < 0 ? 0 : (code > 8 ? 8 : code); }

// A CAN FD code 0..15 gives 0..8, 12, 16, 20, 24, 32, 48, 64 bytes; any other code -1.
int fdLength(int code);

// The code of a CAN FD length (0..8 unchanged, 12 -> 9 ... 64 -> 15); -1 for any other length.
int fdCode(int length);

// True for 0..8, 12, 16, 20, 24, 32, 48, 64.
bool isFdLength(int length);

} // namespace Dlc
