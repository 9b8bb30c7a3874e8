#!/usr/bin/python3
"""Differential checks of our trace files against independent peers, both ways.

    trace_peers.py FORMAT TRACECAT      FORMAT: brvt, csv, asc, trc, blf

Exit 77 (skipped) when python-can is needed but missing.
"""
import csv
import json
import os
import subprocess
import sys
import tempfile

import brvt_reference

SKIP = 77
FORMAT, TRACECAT = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix='peer-')
DEFAULT = dict(timestampUs=0, canId=0, usbSeq=0, txTrackId=0, channel=0, status=-1, tec=0, rec=0, nodeState=0,
               errorCode=0, direction=0, dlc=0, rawDlc=255, isExtended=False, isFd=False, isBrs=False, isEsi=False,
               isRtr=False, isError=False, hasControllerState=True, data='')


def frame(**fields):
    f = dict(DEFAULT)
    f.update(fields)
    if 'data' in fields and 'dlc' not in fields:
        f['dlc'] = len(bytes.fromhex(f['data']))
    if f['direction'] == 1 and 'status' not in fields:
        f['status'] = 1
    return f


def ours_write(path, frames):
    lines = ''.join(json.dumps(f) + '\n' for f in frames)
    run = subprocess.run([TRACECAT, 'write', path], input=lines.encode(), capture_output=True)
    assert run.returncode == 0, run.stderr.decode()


def ours_read(path):
    run = subprocess.run([TRACECAT, 'read', path], capture_output=True)
    assert run.returncode == 0, run.stderr.decode()
    return [json.loads(line) for line in run.stdout.decode().splitlines()]


def check(cond, what):
    if not cond:
        print('MISMATCH:', what)
        sys.exit(1)


SAMPLE = [
    frame(timestampUs=36000000000, canId=0x123, data='1122334455667788', rawDlc=8),
    frame(timestampUs=36000000000 + 250000, canId=0x18FEF100, isExtended=True, data='010203', direction=1,
          channel=1, rawDlc=3),
    frame(timestampUs=36000000000 + 500000, canId=0x7FF, isRtr=True, dlc=4, rawDlc=4),
    frame(timestampUs=36000000000 + 750000, canId=0x100, isFd=True, isBrs=True, isEsi=True,
          data=''.join('%02X' % i for i in range(64)), rawDlc=15),
    frame(timestampUs=36000000000 + 875000, canId=0x1ABCDE, isExtended=True, isFd=True, data='AA' * 12, rawDlc=9,
          direction=1),
]


def need_can():
    try:
        import can  # noqa: F401
    except ImportError:
        print('python-can is not installed')
        sys.exit(SKIP)


def test_brvt():
    frames = [dict(f, usbSeq=7 + i, tec=i, rec=2 * i, nodeState=i % 4, errorCode=i) for i, f in enumerate(SAMPLE)]
    frames.append(frame(timestampUs=(1 << 64) - 1, canId=1, direction=1, status=4, channel=255))
    path = os.path.join(WORK, 'ours.brvt')
    ours_write(path, frames)
    theirs = brvt_reference.read(path)
    check(len(theirs) == len(frames), 'frame count')
    for a, b in zip(frames, theirs):
        for key in b:
            check(a[key] == b[key], '%s: %r != %r' % (key, a[key], b[key]))
    path = os.path.join(WORK, 'reference.brvt')
    brvt_reference.write(path, frames)
    back = ours_read(path)
    for a, b in zip(frames, back):
        for key in a:
            if key not in ('txTrackId', 'hasControllerState'):
                check(a[key] == b[key], 'reference -> ours %s' % key)


def test_csv():
    path = os.path.join(WORK, 'ours.csv')
    ours_write(path, SAMPLE)
    with open(path, encoding='utf-8-sig', newline='') as fh:
        rows = list(csv.DictReader(fh))
    check(len(rows) == len(SAMPLE), 'row count')
    for f, row in zip(SAMPLE, rows):
        check(int(row['Timestamp(us)']) == f['timestampUs'], 'time')
        check(row['Direction'] == ('Tx' if f['direction'] else 'Rx'), 'direction')
        check(int(row['Channel']) == f['channel'] + 1, 'channel')
        check(int(row['CAN ID'], 16) == f['canId'], 'id')
        check(('FD' in row['Type'].split()) == f['isFd'], 'type')
        check(bytes.fromhex(row['Data']).hex().upper() == f['data'], 'data')
        check(int(row['RawDLC']) == f['rawDlc'], 'raw dlc')
    for quoting, newline in ((csv.QUOTE_ALL, '\n'), (csv.QUOTE_MINIMAL, '\r\n')):
        path = os.path.join(WORK, 'python.csv')
        with open(path, 'w', encoding='utf-8', newline='') as fh:
            w = csv.writer(fh, quoting=quoting, lineterminator=newline)
            w.writerow(['Time', 'Dir', 'Ch', 'ID', 'Type', 'DLC', 'Data'])
            for f in SAMPLE:
                kind = ('Ext' if f['isExtended'] else 'Std') + (' FD' if f['isFd'] else '') + \
                       (' RTR' if f['isRtr'] else '') + (' BRS' if f['isBrs'] else '') + (' ESI' if f['isEsi'] else '')
                data = ' '.join(f['data'][i:i + 2] for i in range(0, len(f['data']), 2))
                w.writerow([f['timestampUs'], 'Tx' if f['direction'] else 'Rx', f['channel'] + 1, hex(f['canId']),
                            kind, f['dlc'], data])
        back = ours_read(path)
        check(len(back) == len(SAMPLE), 'csv module -> ours count')
        for a, b in zip(SAMPLE, back):
            for key in ('timestampUs', 'canId', 'channel', 'direction', 'dlc', 'isExtended', 'isFd', 'isRtr',
                        'isBrs', 'isEsi', 'data'):
                check(a[key] == b[key], 'csv module -> ours %s' % key)


def compare_messages(frames, messages, base_s, what, channel_offset=0):
    check(len(messages) == len(frames), '%s count %d != %d' % (what, len(messages), len(frames)))
    for f, m in zip(frames, messages):
        check(abs(m.timestamp - (f['timestampUs'] / 1e6 - base_s)) < 2e-6, '%s time %r' % (what, m.timestamp))
        check(m.arbitration_id == f['canId'], '%s id' % what)
        check(m.is_extended_id == f['isExtended'], '%s extended' % what)
        check(m.is_remote_frame == f['isRtr'], '%s remote' % what)
        check(m.is_fd == f['isFd'], '%s fd' % what)
        check(m.bitrate_switch == f['isBrs'], '%s brs' % what)
        check(m.error_state_indicator == f['isEsi'], '%s esi' % what)
        check(m.is_rx == (f['direction'] == 0), '%s direction' % what)
        check(m.channel == f['channel'] + channel_offset, '%s channel %r' % (what, m.channel))
        if not f['isRtr']:
            check(bytes(m.data).hex().upper() == f['data'], '%s data' % what)


def peer_messages(frames, base_us):
    import can
    return [can.Message(timestamp=(f['timestampUs'] - base_us) / 1e6, arbitration_id=f['canId'],
                        is_extended_id=f['isExtended'], is_remote_frame=f['isRtr'], is_fd=f['isFd'],
                        bitrate_switch=f['isBrs'], error_state_indicator=f['isEsi'], is_rx=f['direction'] == 0,
                        channel=f['channel'], dlc=f['dlc'], data=bytes.fromhex(f['data'])) for f in frames]


def compare_frames(expected, back, what, base_us):
    check(len(back) == len(expected), '%s count %d != %d' % (what, len(back), len(expected)))
    for a, b in zip(expected, back):
        check(abs(b['timestampUs'] - (a['timestampUs'] - base_us)) <= 1, '%s time' % what)
        for key in ('canId', 'isExtended', 'isRtr', 'isFd', 'isBrs', 'isEsi', 'direction', 'channel', 'dlc', 'data'):
            check(a[key] == b[key], '%s %s: %r != %r' % (what, key, a[key], b[key]))


def test_asc():
    need_can()
    import can
    frames = SAMPLE + [frame(timestampUs=36000000000 + 937500, isError=True)]
    path = os.path.join(WORK, 'ours.asc')
    ours_write(path, frames)
    messages = list(can.ASCReader(path, relative_timestamp=False))
    check(messages[-1].is_error_frame and messages[-1].arbitration_id == 0, 'error frame')
    compare_messages(frames[:-1], messages[:-1], 0, 'ours -> python-can')
    path = os.path.join(WORK, 'python.asc')
    with can.ASCWriter(path) as writer:
        for m in peer_messages(SAMPLE, 36000000000):
            writer.on_message_received(m)
    compare_frames(SAMPLE, ours_read(path), 'python-can -> ours', 36000000000)


def test_trc():
    need_can()
    import can
    from can.io.trc import TRCFileVersion
    classic = [f for f in SAMPLE if not f['isFd'] and not f['isRtr']]
    classic.append(frame(timestampUs=36000000000 + 900000, canId=0x124, isExtended=True, data='01', rawDlc=1))
    path = os.path.join(WORK, 'ours.trc')
    ours_write(path, classic)
    messages = list(can.TRCReader(path))
    # python-can reads the bus number as the channel and times relative to the start.
    compare_messages(classic, messages, 36000, 'ours -> python-can', channel_offset=1)
    for version in (None, TRCFileVersion.V1_0):
        path = os.path.join(WORK, 'python.trc')
        with can.TRCWriter(path, channel=1) as writer:
            if version is not None:
                writer.file_version = version
            for m in peer_messages(classic, 36000000000):
                writer.on_message_received(m)
        back = ours_read(path)
        expected = [dict(f, channel=0) for f in classic] if version is not None else classic
        if version is not None:
            expected = [dict(f, direction=0) for f in expected]  # 1.0 has no direction
        # Only offsets from the first frame are meaningful (its start time is "now").
        first = back[0]['timestampUs']
        back = [dict(b, timestampUs=b['timestampUs'] - first) for b in back]
        compare_frames(expected, back, 'python-can -> ours %s' % version, classic[0]['timestampUs'])


def test_blf():
    need_can()
    import can
    frames = SAMPLE + [frame(timestampUs=36000000000 + 937500, isError=True, data='AABB', rawDlc=2)]
    path = os.path.join(WORK, 'ours.blf')
    ours_write(path, frames)
    messages = list(can.BLFReader(path))
    check(messages[-1].is_error_frame, 'error frame')
    compare_messages(frames[:-1], messages[:-1], 0, 'ours -> python-can', channel_offset=0)
    for level in (-1, 0):
        path = os.path.join(WORK, 'python.blf')
        # Thousands of frames so objects span python-can's 128 KiB containers.
        many = [frame(timestampUs=1700000000000000 + i * 1000000 // 1024, canId=i % 0x7FF, data='%02X' % (i % 256) * 8,
                      rawDlc=8, direction=i % 2) for i in range(6000)]
        # The FD and remote frames too, moved into the same hour (a start before 1990 is written as zeros).
        many += [dict(f, timestampUs=f['timestampUs'] - 36000000000 + 1700000001000000) for f in SAMPLE]
        many.sort(key=lambda f: f['timestampUs'])
        with can.BLFWriter(path, channel=1, compression_level=level) as writer:
            for m in peer_messages(many, 0):
                writer.on_message_received(m)
        back = ours_read(path)
        compare_frames(many, back, 'python-can -> ours level %d' % level, 0)


{'brvt': test_brvt, 'csv': test_csv, 'asc': test_asc, 'trc': test_trc, 'blf': test_blf}[FORMAT]()
print(FORMAT, 'ok')
