#!/usr/bin/python3
"""canmatrix's decode on the same frames: bench_dbc.py DBC FRAMES -> one JSON line per message.

FRAMES holds one frame per line: decimal identifier, blank, hexadecimal data."""
import io
import json
import logging
import sys
import time

stderr = sys.stderr
sys.stderr = io.StringIO()  # canmatrix names its optional formats on import
try:
    import canmatrix.formats
except ImportError:
    sys.stderr = stderr
    print(json.dumps({'error': 'canmatrix not installed'}))
    sys.exit(0)
sys.stderr = stderr
logging.disable(logging.CRITICAL)

db = canmatrix.formats.loadp_flat(sys.argv[1], dbcImportEncoding='utf8')
frames = {f.arbitration_id.id: f for f in db.frames}
batches = {}
for line in open(sys.argv[2]):
    ident, data = line.split()
    batches.setdefault(int(ident), []).append(bytes.fromhex(data))
for ident, payloads in sorted(batches.items()):
    frame = frames[ident]
    start = time.perf_counter()
    for data in payloads:
        frame.decode(data)
    elapsed = time.perf_counter() - start
    print(json.dumps({'id': ident, 'frames': len(payloads), 'us_per_frame': elapsed * 1e6 / len(payloads)}))
