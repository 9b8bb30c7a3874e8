#!/usr/bin/python3
"""Differential checks of our DBC reader and decoder against canmatrix.

    dbc_peers.py corpus DBCDUMP     every database of ../shared/corpus/dbc/ parsed by both
    dbc_peers.py decode DBCDUMP     randomised layouts and frames decoded by both and by a
                                    closed form [--seed N] [--files N]
    dbc_peers.py declared DBCDUMP   a Windows-1252 database of IEEE single and double signals
                                    in both byte orders and of a multiplexed message, decoded by
                                    both and by a decoder of struct and int.from_bytes [--seed N]

Exit 77 (skipped) when canmatrix or the corpus folder is missing.
"""
import codecs
import io
import json
import logging
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

SKIP = 77


def load_canmatrix():
    # canmatrix reports its optional formats on stderr when imported; that is not an error.
    stderr = sys.stderr
    sys.stderr = io.StringIO()
    try:
        import canmatrix.formats  # noqa: F401
        return canmatrix
    except ImportError:
        return None
    finally:
        sys.stderr = stderr


canmatrix = load_canmatrix()
logging.disable(logging.CRITICAL)  # canmatrix logs every line it skips
MODE, DBCDUMP = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def ours(path, frames=None):
    args = [DBCDUMP, path] + (['decode'] if frames is not None else [])
    lines = ''.join(json.dumps(f) + '\n' for f in frames or [])
    run = subprocess.run(args, input=lines.encode(), capture_output=True)
    return run.returncode, run.stdout.decode('utf-8'), run.stderr.decode('utf-8', 'replace')


def close(a, b):
    if a is None or b is None:
        return a is b
    a, b = float(a), float(b)
    return a == b or abs(a - b) <= 1e-12 * max(abs(a), abs(b)) or abs(a - b) < 1e-300


def text(value):
    return '' if value is None else str(value)


def encoding_of(raw):
    """The reader's rule with Python's codecs as the oracle: UTF-8 (with or without its
    mark), else GB18030 when there is no mark, else Windows-1252; refused only with a mark."""
    try:
        raw.decode('utf-8-sig')
        return 'utf-8-sig'
    except UnicodeDecodeError:
        pass
    if raw.startswith(b'\xef\xbb\xbf'):
        return None
    try:
        raw.decode('gb18030')
        return 'gb18030'
    except UnicodeDecodeError:
        return 'cp1252'


def cp1252(raw):
    """Windows-1252 as Windows reads it: the five unassigned bytes as the C1 controls."""
    return raw.decode('cp1252', errors='c1')


codecs.register_error('c1', lambda e: (''.join(chr(b) for b in e.object[e.start:e.end]), e.end))


# ---- corpus ----------------------------------------------------------------------------

def compare_comment(where, theirs, mine):
    theirs = text(theirs)
    if '\n' in theirs or '\r' in theirs:
        # A comment over several lines: canmatrix reads it, our reader skips it.
        check(mine == '', '%s: multi-line comment should read "", got %r' % (where, mine))
    elif '\\"' in mine:
        # Escapes are kept raw by our reader; canmatrix removes them.
        check(mine.replace('\\"', '"') == theirs, '%s: comment %r vs %r' % (where, mine, theirs))
    else:
        check(mine == theirs, '%s: comment %r vs %r' % (where, mine, theirs))


def corpus():
    folder = os.path.join(os.environ.get('BRIVET_SOURCE_DIR', os.getcwd()), '..', 'shared', 'corpus', 'dbc')
    if not os.path.isdir(folder):
        print('SKIP: no corpus at', folder)
        return SKIP
    files = sorted(f for f in os.listdir(folder) if f.endswith('.dbc'))
    summary = []
    for name in files:
        path = os.path.join(folder, name)
        raw = open(path, 'rb').read()
        encoding = encoding_of(raw)
        code, out, err = ours(path)
        if encoding is None:
            check(code == 1 and out == '', '%s: must be refused, got %d' % (name, code))
            check('加载失败' in err, '%s: refusal text missing from %r' % (name, err))
            summary.append('%s refused' % name)
            continue
        check(code == 0, '%s: dbcdump failed: %s' % (name, err))
        if code != 0:
            continue
        mine = {(m['id'], m['isExtended']): m for m in json.loads(out)['messages']}
        # canmatrix decodes line by line; its own UTF-8 name keeps a mark on the first line,
        # which holds no definition.
        db = canmatrix.formats.loadp_flat(path, dbcImportEncoding='utf8' if encoding == 'utf-8-sig' else encoding)
        theirs = {(f.arbitration_id.id, bool(f.arbitration_id.extended)): f for f in db.frames}
        check(sorted(mine) == sorted(theirs), '%s: messages %s vs %s' % (name, sorted(mine), sorted(theirs)))
        signals = 0
        for key in sorted(set(mine) & set(theirs)):
            m, f = mine[key], theirs[key]
            where = '%s %s' % (name, f.name)
            check(m['name'] == f.name, '%s: name %r' % (where, m['name']))
            check(m['dlc'] == f.size, '%s: dlc %r vs %r' % (where, m['dlc'], f.size))
            compare_comment(where, f.comment, m['comment'])
            check([s['name'] for s in m['signals']] == [s.name for s in f.signals],
                  '%s: signals %s vs %s' % (where, [s['name'] for s in m['signals']], [s.name for s in f.signals]))
            for ms, fs in zip(m['signals'], f.signals):
                w = '%s.%s' % (where, fs.name)
                signals += 1
                check(ms['startBit'] == fs.get_startbit(bit_numbering=1), '%s: startBit %r vs %r'
                      % (w, ms['startBit'], fs.get_startbit(bit_numbering=1)))
                check(ms['length'] == fs.size, '%s: length' % w)
                check((ms['byteOrder'] == 1) == bool(fs.is_little_endian), '%s: byteOrder' % w)
                check(ms['signed'] == bool(fs.is_signed), '%s: signed' % w)
                for key_ours, theirs_value in (('factor', fs.factor), ('offset', fs.offset), ('minimum', fs.min),
                                               ('maximum', fs.max)):
                    check(close(ms[key_ours], theirs_value), '%s: %s %r vs %r' % (w, key_ours, ms[key_ours],
                                                                                  theirs_value))
                check(ms['unit'] == text(fs.unit), '%s: unit %r vs %r' % (w, ms['unit'], fs.unit))
                check((ms['valueType'] != 0) == bool(fs.is_float), '%s: valueType %r, float %r'
                      % (w, ms['valueType'], fs.is_float))
                check(ms['multiplexer'] == bool(fs.is_multiplexer), '%s: multiplexer' % w)
                theirs_branch = fs.mux_val if fs.mux_val is not None and not fs.is_multiplexer else -1
                check(ms['multiplexValue'] == theirs_branch, '%s: branch %r vs %r' % (w, ms['multiplexValue'],
                                                                                     theirs_branch))
                compare_comment(w, fs.comment, ms['comment'])
        summary.append('%s: %d messages, %d signals agree (%s)' % (name, len(mine), signals, encoding))
    print('\n'.join(summary))
    return 0


# ---- randomised decoding ---------------------------------------------------------------

SIZES = [1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64]
SCALES = [(1, 0), (1, 0), (0.5, 0), (0.1, -40), (-2, 3), (0.001, 0.5), (1e-5, 0), (10, -1000)]


def closed_form(sig, data):
    n = len(data)
    mask = (1 << sig['length']) - 1
    if sig['intel']:
        raw = (int.from_bytes(data, 'little') >> sig['start']) & mask
    else:
        raw = (int.from_bytes(data, 'big') >> (8 * n - sig['msb'] - sig['length'])) & mask
    if sig['signed'] and raw >> (sig['length'] - 1):
        raw -= 1 << sig['length']
    return raw * sig['factor'] + sig['offset']


def make_message(rng, index):
    extended = rng.random() < 0.5
    ident = rng.randrange(0x20000000) if extended else rng.randrange(0x800)
    n = rng.choice(SIZES)
    sigs = []
    for k in range(rng.randint(1, 6)):
        length = rng.randint(1, min(64, 8 * n))
        intel = rng.random() < 0.5
        sig = dict(name='S%d' % k, length=length, intel=intel, signed=rng.random() < 0.5)
        sig['factor'], sig['offset'] = rng.choice(SCALES)
        if intel:
            sig['start'] = rng.randrange(8 * n - length + 1)
            sig['dbcStart'] = sig['start']
        else:
            sig['msb'] = rng.randrange(8 * n - length + 1)
            sig['dbcStart'] = (sig['msb'] // 8) * 8 + 7 - sig['msb'] % 8
        sigs.append(sig)
    written = ident | 0x80000000 if extended else ident
    lines = ['VERSION ""', '', 'BU_: N', '', 'BO_ %d M%d: %d N' % (written, index, n)]
    for s in sigs:
        lines.append(' SG_ %s : %d|%d@%d%s (%r,%r) [0|0] "" N' % (
            s['name'], s['dbcStart'], s['length'], 1 if s['intel'] else 0, '-' if s['signed'] else '+',
            s['factor'], s['offset']))
    return dict(id=ident, extended=extended, size=n, signals=sigs, text='\n'.join(lines) + '\n')


def frame_json(ident, extended, data, **extra):
    f = dict(timestampUs=1000, canId=ident, isExtended=extended, isFd=len(data) > 8, isRtr=False, direction=0,
             channel=0, dlc=len(data), data=data.hex().upper())
    f.update(extra)
    return f


def decode(seed, count):
    rng = random.Random(seed)
    print('seed', seed, '(--seed N repeats it)')
    work = tempfile.mkdtemp(prefix='dbc-peer-')
    values = 0
    for index in range(count):
        msg = make_message(rng, index)
        path = os.path.join(work, 'm%d.dbc' % index)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(msg['text'])
        payloads = [bytes(rng.randrange(256) for _ in range(msg['size'])) for _ in range(8)]
        frames = [frame_json(msg['id'], msg['extended'], d) for d in payloads]
        # Frames that must make no row: the other width, remote, transmitted, one byte short.
        frames.append(frame_json(msg['id'], not msg['extended'], payloads[0]))
        frames.append(frame_json(msg['id'], msg['extended'], b'', isRtr=True, dlc=msg['size']))
        frames.append(frame_json(msg['id'], msg['extended'], payloads[0], direction=1))
        frames.append(frame_json(msg['id'], msg['extended'], payloads[0][:-1]))
        code, out, err = ours(path, frames)
        check(code == 0, 'file %d: dbcdump failed: %s' % (index, err))
        if code != 0:
            continue
        rows = [json.loads(line) for line in out.splitlines()]
        check(len(rows) == len(payloads), 'file %d: %d rows for %d frames' % (index, len(rows), len(payloads)))
        frame = canmatrix.formats.load_flat(io.BytesIO(msg['text'].encode()), 'dbc',
                                            dbcImportEncoding='utf8').frames[0]
        for data, row in zip(payloads, rows):
            check(row['canId'] == msg['id'] and row['name'] == 'M%d' % index, 'file %d: row %r' % (index, row))
            decoded = frame.decode(data)
            for sig in msg['signals']:
                mine = row['signals'].get(sig['name'])
                oracle = closed_form(sig, data)
                theirs = float(decoded[sig['name']].phys_value)
                values += 1
                what = 'seed %d file %d %s %s data %s' % (seed, index, sig['name'], msg['text'].splitlines()[
                    5 + int(sig['name'][1:])].strip(), data.hex())
                check(close(mine, oracle), '%s: ours %r, closed form %r' % (what, mine, oracle))
                check(close(theirs, oracle), '%s: canmatrix %r, closed form %r' % (what, theirs, oracle))
    print('%d files, %d values agree with canmatrix and the closed form' % (count, values))
    return 0


# ---- values as the database declares them ---------------------------------------------

# (name, DBC start bit, length, Intel, signed, factor, offset, kind, branch); kind is 'int',
# 'f32' or 'f64', branch 'M' for the multiplexer or the value N of "mN".
FLOATS = [
    ('SineF', 0, 32, True, True, 1, 0, 'f32', None),
    ('CosF', 39, 32, False, True, 0.5, 10, 'f32', None),
    ('WideI', 64, 64, True, True, 1, 0, 'f64', None),
    ('WideM', 135, 64, False, False, 2, -1, 'f64', None),
    ('Count', 192, 8, True, False, 1, 0, 'int', None),
]
MUXED = [
    ('Mode', 0, 4, True, False, 1, 0, 'int', 'M'),
    ('Plain', 56, 8, True, True, 1, 0, 'int', None),
    ('Temp', 8, 16, True, True, 0.1, -40, 'int', 0),
    ('Level', 15, 16, False, False, 1, 0, 'int', 1),
    ('Ratio', 16, 32, True, True, 0.01, 0, 'f32', 2),
    ('RatioM', 15, 32, False, True, 1, 0, 'f32', 3),
    ('Spare', 4, 4, True, False, 1, 0, 'int', 3),
]
DECLARED = [(784, 'Floats', 32, FLOATS), (0x18FF0102, 'Muxed', 8, MUXED)]


def declared_text():
    """The database, as a Western tool writes it: Windows-1252 comments and units."""
    lines = ['VERSION ""', '', 'BU_: N', '']
    for ident, name, size, sigs in DECLARED:
        lines.append('BO_ %d %s: %d N' % (ident | 0x80000000 if ident > 0x7FF else ident, name, size))
        for n, start, length, intel, signed, factor, offset, kind, branch in sigs:
            mark = '' if branch is None else ' M' if branch == 'M' else ' m%d' % branch
            unit = '\u00b0C' if n == 'Temp' else ''
            lines.append(' SG_ %s%s : %d|%d@%d%s (%r,%r) [0|0] "%s" N' % (
                n, mark, start, length, 1 if intel else 0, '-' if signed else '+', factor, offset, unit))
        lines.append('')
    lines.append('CM_ BO_ %d "Temperatur in \u00b0C, Gr\u00f6\u00dfe \u20ac";' % (0x18FF0102 | 0x80000000))
    for ident, _, _, sigs in DECLARED:
        written = ident | 0x80000000 if ident > 0x7FF else ident
        for n, *_, kind, _ in sigs:
            if kind != 'int':
                lines.append('SIG_VALTYPE_ %d %s : %d;' % (written, n, 1 if kind == 'f32' else 2))
    return ('\r\n'.join(lines) + '\r\n').encode('cp1252')


def oracle(sigs, data):
    """Each present signal's physical value, from the bit rules with int.from_bytes and the
    IEEE formats with struct: None where the value is not a finite number."""
    n = len(data)

    def raw_of(start, length, intel):
        if intel:
            return (int.from_bytes(data, 'little') >> start) & ((1 << length) - 1)
        msb = (start // 8) * 8 + 7 - start % 8
        return (int.from_bytes(data, 'big') >> (8 * n - msb - length)) & ((1 << length) - 1)

    mux = [s for s in sigs if s[8] == 'M']
    selected = raw_of(*mux[0][1:4]) if mux else None
    values = {}
    for name, start, length, intel, signed, factor, offset, kind, branch in sigs:
        if branch not in (None, 'M') and branch != selected:
            continue
        raw = raw_of(start, length, intel)
        if kind == 'f32':
            number = struct.unpack('<f', raw.to_bytes(4, 'little'))[0]
        elif kind == 'f64':
            number = struct.unpack('<d', raw.to_bytes(8, 'little'))[0]
        else:
            number = raw - (1 << length) if signed and raw >> (length - 1) else raw
        value = number * factor + offset
        values[name] = value if math.isfinite(value) else None
    return values


def declared_payload(rng, ident, size):
    """Mostly real values packed by struct where the signals lie, some bytes at random."""
    data = bytearray(rng.randrange(256) for _ in range(size))
    if rng.random() < 0.25:
        return bytes(data)
    if ident == 784:
        struct.pack_into('<f', data, 0, rng.uniform(-1e6, 1e6))
        struct.pack_into('>f', data, 4, rng.choice([rng.uniform(-1, 1), rng.uniform(-1e30, 1e30)]))
        struct.pack_into('<d', data, 8, rng.uniform(-1e300, 1e300))
        struct.pack_into('>d', data, 16, rng.uniform(-1e-3, 1e-3))
    else:
        data[0] = (data[0] & 0xF0) | rng.choice([0, 1, 2, 3, 3, 9])
        if data[0] & 0x0F == 2:
            struct.pack_into('<f', data, 2, rng.uniform(-500, 500))
        elif data[0] & 0x0F == 3:
            struct.pack_into('>f', data, 1, rng.uniform(-5, 5))
    return bytes(data)


def declared(seed):
    rng = random.Random(seed)
    print('seed', seed, '(--seed N repeats it)')
    work = tempfile.mkdtemp(prefix='dbc-declared-')
    path = os.path.join(work, 'western.dbc')
    raw = declared_text()
    with open(path, 'wb') as f:
        f.write(raw)
    check(encoding_of(raw) == 'cp1252', 'the fixture must be neither UTF-8 nor GB18030')

    code, out, err = ours(path)
    check(code == 0, 'dbcdump refused the database: %s' % err)
    if code != 0:
        return 0
    check('Windows-1252' in err, 'no Windows-1252 warning in %r' % err)
    mine = {m['name']: m for m in json.loads(out)['messages']}
    check(mine['Muxed']['comment'] == 'Temperatur in \u00b0C, Gr\u00f6\u00dfe \u20ac', 'comment %r'
          % mine['Muxed']['comment'])
    db = canmatrix.formats.loadp_flat(path, dbcImportEncoding='cp1252')
    theirs = {f.name: f for f in db.frames}
    for ident, name, size, sigs in DECLARED:
        for sig, spec in zip(mine[name]['signals'], sigs):
            kind = spec[7]
            check(sig['valueType'] == {'int': 0, 'f32': 1, 'f64': 2}[kind], '%s.%s valueType' % (name, sig['name']))
            check(sig['unit'] == ('\u00b0C' if sig['name'] == 'Temp' else ''), '%s.%s unit' % (name, sig['name']))
            fs = theirs[name].signal_by_name(spec[0])
            check(bool(fs.is_float) == (kind != 'int'), 'canmatrix %s.%s float' % (name, spec[0]))

    values = 0
    for ident, name, size, sigs in DECLARED:
        payloads = [declared_payload(rng, ident, size) for _ in range(400)]
        frames = [frame_json(ident, ident > 0x7FF, d) for d in payloads]
        code, out, err = ours(path, frames)
        check(code == 0, '%s: dbcdump failed: %s' % (name, err))
        rows = [json.loads(line) for line in out.splitlines()]
        check(len(rows) == len(payloads), '%s: %d rows for %d frames' % (name, len(rows), len(payloads)))
        frame = theirs[name]
        for data, row in zip(payloads, rows):
            expected = oracle(sigs, data)
            what = '%s data %s' % (name, data.hex())
            check(sorted(row['signals']) == sorted(expected), '%s: signals %s, oracle %s'
                  % (what, sorted(row['signals']), sorted(expected)))
            decoded = frame.decode(data)
            check(sorted(decoded) == sorted(expected), '%s: canmatrix signals %s, oracle %s'
                  % (what, sorted(decoded), sorted(expected)))
            for sig_name, value in expected.items():
                values += 1
                check(close(row['signals'].get(sig_name), value), '%s %s: ours %r, oracle %r'
                      % (what, sig_name, row['signals'].get(sig_name), value))
                if value is not None and sig_name in decoded:
                    theirs_value = float(decoded[sig_name].phys_value)
                    check(close(theirs_value, value) or abs(theirs_value - value) <= 1e-9 * abs(value),
                          '%s %s: canmatrix %r, oracle %r' % (what, sig_name, theirs_value, value))
    print('%d values of float, double and multiplexed signals agree with the oracle and canmatrix' % values)
    return 0


def main():
    if canmatrix is None:
        print('SKIP: canmatrix is not installed')
        return SKIP
    if MODE == 'corpus':
        result = corpus()
    elif MODE == 'decode':
        args = sys.argv[3:]
        seed = int(args[args.index('--seed') + 1]) if '--seed' in args else 20240521
        count = int(args[args.index('--files') + 1]) if '--files' in args else 300
        result = decode(seed, count)
    elif MODE == 'declared':
        args = sys.argv[3:]
        result = declared(int(args[args.index('--seed') + 1]) if '--seed' in args else 20261227)
    else:
        print('unknown mode', MODE)
        return 2
    for f in failures[:50]:
        print('MISMATCH:', f)
    if failures:
        print('%d mismatches' % len(failures))
        return 1
    return result


sys.exit(main())
