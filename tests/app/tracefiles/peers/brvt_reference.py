"""An independent BRVT reader and writer, written from the format's byte tables."""
import struct
import zlib

PAYLOAD = struct.Struct('<qIIHBBbBBBBBBB')   # 28 bytes, then the data
HEAD = struct.Struct('<II')                  # length, CRC-32 of the payload
END = struct.Struct('<IIQ')                  # 0, "!DNE", frame count
END_MARKER = 0x454E4421
FLAGS = ['isExtended', 'isRtr', 'isFd', 'isBrs', 'isError', 'isEsi']


def write(path, frames):
    out = bytearray(b'BRVT' + struct.pack('<I', 1))
    for f in frames:
        flags = sum(1 << i for i, name in enumerate(FLAGS) if f[name])
        data = bytes.fromhex(f['data'])
        payload = PAYLOAD.pack(f['timestampUs'] - (1 << 64) if f['timestampUs'] >= 1 << 63 else f['timestampUs'],
                               f['canId'], f['usbSeq'], f['channel'], flags, f['direction'], f['status'], f['dlc'],
                               f['rawDlc'], f['tec'], f['rec'], f['nodeState'], f['errorCode'], len(data)) + data
        out += HEAD.pack(len(payload), zlib.crc32(payload)) + payload
    out += END.pack(0, END_MARKER, len(frames))
    with open(path, 'wb') as fh:
        fh.write(out)


def read(path):
    with open(path, 'rb') as fh:
        blob = fh.read()
    assert blob[:4] == b'BRVT' and struct.unpack_from('<I', blob, 4)[0] == 1, 'header'
    pos, frames = 8, []
    while True:
        length, crc = HEAD.unpack_from(blob, pos)
        if length == 0:
            _, marker, count = END.unpack_from(blob, pos)
            assert marker == END_MARKER, 'end marker'
            assert count == len(frames), 'end count'
            assert pos + END.size == len(blob), 'bytes after the end record'
            return frames
        payload = blob[pos + 8:pos + 8 + length]
        assert len(payload) == length and zlib.crc32(payload) == crc, 'crc'
        (ts, can_id, seq, channel, flags, direction, status, dlc, raw, tec, rec, node, err,
         size) = PAYLOAD.unpack_from(payload)
        assert length == PAYLOAD.size + size, 'length'
        f = dict(timestampUs=ts & ((1 << 64) - 1), canId=can_id, usbSeq=seq, channel=channel, direction=direction,
                 status=status, dlc=dlc, rawDlc=raw, tec=tec, rec=rec, nodeState=node, errorCode=err,
                 data=payload[PAYLOAD.size:].hex().upper())
        for i, name in enumerate(FLAGS):
            f[name] = bool(flags >> i & 1)
        frames.append(f)
        pos += 8 + length


if __name__ == '__main__':
    # brvt_reference.py FILE: every frame of FILE as one JSON object per line, after all checks.
    import json
    import sys
    try:
        for f in read(sys.argv[1]):
            print(json.dumps(f))
    except (AssertionError, struct.error) as e:
        print('refused:', e, file=sys.stderr)
        sys.exit(1)
