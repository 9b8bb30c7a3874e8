#!/usr/bin/python3
"""python-can's speed on the same file: bench_tracefiles.py FORMAT FILE OUTDIR -> one JSON line."""
import json
import os
import sys
import time

try:
    import can
except ImportError:
    print(json.dumps({'error': 'python-can not installed'}))
    sys.exit(0)

fmt, path, outdir = sys.argv[1:4]
readers = {'asc': lambda p: can.ASCReader(p, relative_timestamp=False), 'blf': can.BLFReader, 'trc': can.TRCReader}
writers = {'asc': can.ASCWriter, 'blf': can.BLFWriter, 'trc': can.TRCWriter}
start = time.perf_counter()
messages = list(readers[fmt](path))
read_s = time.perf_counter() - start
out = os.path.join(outdir, 'pycan.' + fmt)
start = time.perf_counter()
with writers[fmt](out) as writer:
    for m in messages:
        writer.on_message_received(m)
write_s = time.perf_counter() - start
os.remove(out)
print(json.dumps({'frames': len(messages), 'read_fps': len(messages) / read_s if read_s else 0,
                  'write_fps': len(messages) / write_s if write_s else 0}))
