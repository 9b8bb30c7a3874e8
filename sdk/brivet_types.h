/*
 * Records and result codes of the device SDK's flat function interface.
 * Plain C: every record is packed and little-endian, exchanged as raw memory.
 */
#ifndef BRIVET_TYPES_H
#define BRIVET_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* C++ and C11 spell the compile-time check differently; the macro lets both languages verify the
   same record layouts. */
#define BRIVET_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define BRIVET_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Result codes of every BRIVET_ function except BRIVET_GetApiVersion. */
#define BRIVET_OK 0
#define BRIVET_TIMEOUT 1            /* ring stayed empty, or no report / reply yet */
#define BRIVET_PARTIAL 2            /* fewer frames accepted, or more adapters than the array holds */
/* Codes from 1 to 3 are not failures, so "not BRIVET_OK" and "error" are different tests. */
#define BRIVET_NO_RESULT 3          /* no bus report yet, nothing for this scan id */
/* Errors are negative, so a caller can detect them all with result < 0. */
#define BRIVET_E_INVALID_ARG (-1)
#define BRIVET_E_INVALID_HANDLE (-2)
#define BRIVET_E_NO_DEVICE (-3)
#define BRIVET_E_BUSY (-4)
#define BRIVET_E_NOT_CONNECTED (-5)
#define BRIVET_E_IO (-6)
#define BRIVET_E_INTERNAL (-7)

/* BRIVET_Frame.flags */
#define BRIVET_FLAG_EXTENDED 0x01u
#define BRIVET_FLAG_REMOTE 0x02u
#define BRIVET_FLAG_FD 0x04u
/* Flags are single bits and combine by OR: an extended FD frame with bit rate switching is 0x01 |
   0x04 | 0x08 = 0x0D. */
#define BRIVET_FLAG_BRS 0x08u
#define BRIVET_FLAG_ESI 0x10u   /* received frames only */
#define BRIVET_FLAG_ERROR 0x20u /* received frames only */

/* Modes of BRIVET_Config.mode */
#define BRIVET_MODE_CLASSIC 0u
#define BRIVET_MODE_FD 1u

/* Ring capacities in records */
#define BRIVET_MAX_QUEUE_RECORDS 262144u
/* Used when the config passes 0; half of the largest ring allowed. */
#define BRIVET_DEFAULT_RX_QUEUE 131072u
#define BRIVET_DEFAULT_TX_RESULT_QUEUE 16384u

/* Sets the array length inside BRIVET_HardwareFilter, so changing it changes that record's size
   and breaks its assertion below. */
#define BRIVET_MAX_FILTER_RULES 8

#pragma pack(push, 1)

/* One bit lasts 1 + bs1 + bs2 time quanta, the 1 being the fixed sync segment, and brp divides the
   controller clock to make a quantum. The bitrate is stored beside these values, so the caller has
   to keep the two consistent. */
typedef struct BRIVET_BitTiming {
    int32_t bitrate; /* bit/s, > 0 */
    uint32_t brp;    /* 1..1024 */
    uint32_t bs1;    /* 1..16 time quanta */
    uint32_t bs2;    /* 1..8 time quanta */
    /* The jump width may not exceed the second segment: with bs2 = 3 the limit is 3, with bs2 = 8
       it is 4. */
    uint32_t sjw;    /* 0..min(bs2, 4) */
} BRIVET_BitTiming;

/* Start from a zeroed record, then fill in structSize, mode and the timing; zero is a valid choice
   for the channel and both queue sizes. */
typedef struct BRIVET_Config {
    /* Reveals a caller built against a different layout; for this one the value is 60. */
    uint32_t structSize; /* must be sizeof(BRIVET_Config) */
    uint32_t channel;    /* must be 0 */
    uint32_t mode;       /* BRIVET_MODE_CLASSIC or BRIVET_MODE_FD */
    BRIVET_BitTiming nominalTiming;
    BRIVET_BitTiming dataTiming; /* mode 1 only; ignored in mode 0 */
    uint32_t rxQueueFrames;      /* 0 = BRIVET_DEFAULT_RX_QUEUE */
    uint32_t txResultQueue;      /* 0 = BRIVET_DEFAULT_TX_RESULT_QUEUE */
} BRIVET_Config;

/* Fixed 80-byte record: all 64 data bytes are present whatever dataLen says, so arrays can be
   stepped through by sizeof. */
typedef struct BRIVET_Frame {
    uint64_t timestampUs; /* received frames: device time; ignored when sending */
    uint32_t canId;
    uint8_t flags;
    /* A full FD frame has 64 here, where its DLC code would be 15. */
    uint8_t dataLen; /* a length in bytes, not a DLC code */
    uint8_t channel;
    uint8_t reserved;
    uint8_t data[64];
} BRIVET_Frame;

/* The first 80 bytes have the same layout as BRIVET_Frame, and the extra fields follow from offset
   80. Arrays of the two types are still not interchangeable, since their strides are 80 and 96
   bytes. */
typedef struct BRIVET_FrameDetail {
    uint64_t timestampUs;
    uint32_t canId;
    uint8_t flags;
    uint8_t dataLen;
    uint8_t channel;
    uint8_t reserved;
    uint8_t data[64];
    uint32_t usbSeq;
    /* Kept besides dataLen because classic CAN allows codes 9 to 15 that all mean 8 bytes, a
       difference the length alone cannot show. */
    uint8_t rawDlc; /* 0..15, 0xFF = none */
    uint8_t hasControllerState;
    uint8_t nodeState;
    uint8_t errorCode;
    uint8_t tec;
    uint8_t rec;
    /* Fills the record from 90 up to 96 bytes, a multiple of 8, so the 64-bit timestamps of an
       array in aligned memory stay aligned. */
    uint8_t reserved2[6];
} BRIVET_FrameDetail;

typedef struct BRIVET_TxResult {
    uint64_t timestampUs; /* widened acknowledgement time; 0 when none */
    /* Matches a result to its frame through the ids that the batch send calls give out. */
    uint32_t trackId;
    int32_t status;       /* 1 Sent, 2 SendFailed, 3 NotSent, 4 Unconfirmed */
    uint32_t error;       /* error code of a failure */
    int32_t retries;
} BRIVET_TxResult;

typedef struct BRIVET_BusStatus {
    uint32_t bus_state;       /* 0..3 */
    uint32_t last_error_code; /* 0..7 */
    uint32_t tx_error_count;
    uint32_t rx_error_count;
    /* Wraps after 2^32 us, about 71.6 minutes, so it cannot be compared directly with the 64-bit
       timestamps of the frame records. */
    uint32_t base_time_us;    /* raw 32-bit device time, not widened */
} BRIVET_BusStatus;

typedef struct BRIVET_DeviceInfo {
    /* The limit of 63 bytes leaves room for a final NUL, so the text can be read as a C string. */
    char text[64]; /* UTF-8, at most 63 bytes, NUL-padded */
    uint32_t channel;
    uint32_t mode;
    uint32_t termination;
} BRIVET_DeviceInfo;

/* The eleven 64-bit fields come first (88 bytes), then four 32-bit ones, 104 bytes in total. A new
   field anywhere but the end would shift the offsets asserted below. */
typedef struct BRIVET_Statistics {
    uint64_t rxFrames;
    uint64_t rxDropped;
    uint64_t txSubmitted;
    uint64_t txAcked;
    uint64_t txWriteFailed;
    uint64_t txCancelled;
    uint64_t txTimedOut;
    uint64_t usbBytesRequested;
    uint64_t usbBytesWritten;
    uint64_t usbBytesFailed;
    uint64_t usbWriteFailures;
    uint32_t rxQueued;
    uint32_t txResultsQueued;
    uint32_t connected;
    uint32_t txReady;
} BRIVET_Statistics;

typedef struct BRIVET_BaudReport {
    uint32_t bitrateKbps;
    uint32_t status;
} BRIVET_BaudReport;

/* Each record takes 1028 bytes because the path has a fixed size; an array for 16 adapters needs
   16448 bytes. */
typedef struct BRIVET_Device {
    char path[1024]; /* UTF-8, NUL-terminated, the rest zero */
    uint16_t vendorId;
    uint16_t productId;
} BRIVET_Device;

typedef struct BRIVET_FdBaudReport {
    uint32_t scanId; /* 1..0xFFFF */
    /* Only a report of kind 2 ends a scan; kind 1 can be followed by more. */
    uint32_t kind;   /* 1 progress, 2 final */
    uint32_t status;
    uint32_t tested;
    uint32_t total;
    BRIVET_BitTiming nominalTiming;
    BRIVET_BitTiming dataTiming;
} BRIVET_FdBaudReport;

typedef struct BRIVET_FilterRule {
    uint32_t extended; /* 0 standard, 1 extended */
    uint32_t canId;
    uint32_t mask;
} BRIVET_FilterRule;

typedef struct BRIVET_HardwareFilter {
    uint32_t enabled;
    uint32_t ruleCount;
    uint32_t maxRules;
    /* All eight slots are part of the record whatever ruleCount holds, which keeps its size
       constant. */
    BRIVET_FilterRule rules[BRIVET_MAX_FILTER_RULES];
} BRIVET_HardwareFilter;

#pragma pack(pop)

/* These checks fix the binary interface: records cross the library boundary as raw memory, so a
   moved field would be misread without any error. A failure here means that callers built earlier
   no longer match. */
BRIVET_STATIC_ASSERT(sizeof(BRIVET_BitTiming) == 20, "BRIVET_BitTiming");
/* Three 32-bit fields, two timings of 20 bytes and two queue sizes: 12 + 40 + 8 = 60. */
BRIVET_STATIC_ASSERT(sizeof(BRIVET_Config) == 60, "BRIVET_Config");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Config, nominalTiming) == 12, "BRIVET_Config.nominalTiming");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Config, dataTiming) == 32, "BRIVET_Config.dataTiming");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Config, rxQueueFrames) == 52, "BRIVET_Config.rxQueueFrames");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Config, txResultQueue) == 56, "BRIVET_Config.txResultQueue");
BRIVET_STATIC_ASSERT(sizeof(BRIVET_Frame) == 80, "BRIVET_Frame");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Frame, flags) == 12, "BRIVET_Frame.flags");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Frame, channel) == 14, "BRIVET_Frame.channel");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Frame, data) == 16, "BRIVET_Frame.data");
/* 80 bytes shared with BRIVET_Frame, 4 for usbSeq, 6 single bytes and 6 reserved: 96. */
BRIVET_STATIC_ASSERT(sizeof(BRIVET_FrameDetail) == 96, "BRIVET_FrameDetail");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_FrameDetail, data) == 16, "BRIVET_FrameDetail.data");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_FrameDetail, usbSeq) == 80, "BRIVET_FrameDetail.usbSeq");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_FrameDetail, rawDlc) == 84, "BRIVET_FrameDetail.rawDlc");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_FrameDetail, tec) == 88, "BRIVET_FrameDetail.tec");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_FrameDetail, reserved2) == 90, "BRIVET_FrameDetail.reserved2");
BRIVET_STATIC_ASSERT(sizeof(BRIVET_TxResult) == 24, "BRIVET_TxResult");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_TxResult, status) == 12, "BRIVET_TxResult.status");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_TxResult, retries) == 20, "BRIVET_TxResult.retries");
BRIVET_STATIC_ASSERT(sizeof(BRIVET_BusStatus) == 20, "BRIVET_BusStatus");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_BusStatus, base_time_us) == 16, "BRIVET_BusStatus.base_time_us");
BRIVET_STATIC_ASSERT(sizeof(BRIVET_DeviceInfo) == 76, "BRIVET_DeviceInfo");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_DeviceInfo, channel) == 64, "BRIVET_DeviceInfo.channel");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_DeviceInfo, termination) == 72, "BRIVET_DeviceInfo.termination");
BRIVET_STATIC_ASSERT(sizeof(BRIVET_Statistics) == 104, "BRIVET_Statistics");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Statistics, usbWriteFailures) == 80, "BRIVET_Statistics.usbWriteFailures");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Statistics, rxQueued) == 88, "BRIVET_Statistics.rxQueued");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Statistics, txReady) == 100, "BRIVET_Statistics.txReady");
BRIVET_STATIC_ASSERT(sizeof(BRIVET_BaudReport) == 8, "BRIVET_BaudReport");
BRIVET_STATIC_ASSERT(sizeof(BRIVET_Device) == 1028, "BRIVET_Device");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Device, vendorId) == 1024, "BRIVET_Device.vendorId");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_Device, productId) == 1026, "BRIVET_Device.productId");
/* Five 32-bit fields and two timings: 20 + 40 = 60. */
BRIVET_STATIC_ASSERT(sizeof(BRIVET_FdBaudReport) == 60, "BRIVET_FdBaudReport");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_FdBaudReport, nominalTiming) == 20, "BRIVET_FdBaudReport.nominalTiming");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_FdBaudReport, dataTiming) == 40, "BRIVET_FdBaudReport.dataTiming");
BRIVET_STATIC_ASSERT(sizeof(BRIVET_FilterRule) == 12, "BRIVET_FilterRule");
/* A 12-byte head and eight rules of 12 bytes: 12 + 96 = 108. */
BRIVET_STATIC_ASSERT(sizeof(BRIVET_HardwareFilter) == 108, "BRIVET_HardwareFilter");
BRIVET_STATIC_ASSERT(offsetof(BRIVET_HardwareFilter, rules) == 12, "BRIVET_HardwareFilter.rules");

#ifdef __cplusplus
}
#endif

#endif /* BRIVET_TYPES_H */
