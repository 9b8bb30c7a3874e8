#!/usr/bin/python3
"""python-can's speed on the same frames: bench_tracefiles.py FORMAT FILE OUTDIR -> one JSON line.

For asc, blf and trc, FILE is our file of that format: python-can reads it, then writes what it read.
For csv, python-can's CSV layout is its own, so FILE is our BLF file of the same frames, read untimed;
python-can then writes those messages with its CSV writer and reads that file back with its CSV reader.
"""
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
readers = {'asc': lambda p: can.ASCReader(p, relative_timestamp=False), 'blf': can.BLFReader, 'trc': can.TRCReader,
           'csv': can.CSVReader}
writers = {'asc': can.ASCWriter, 'blf': can.BLFWriter, 'trc': can.TRCWriter, 'csv': can.CSVWriter}
out = os.path.join(outdir, 'pycan.' + fmt)


def write(messages):
    start = time.perf_counter()
    with writers[fmt](out) as writer:
        for m in messages:
            writer.on_message_received(m)
    return time.perf_counter() - start


def read(source):
    start = time.perf_counter()
    messages = list(readers[fmt](source))
    return messages, time.perf_counter() - start


if fmt == 'csv':
    frames = list(can.BLFReader(path))
    write_s = write(frames)
    messages, read_s = read(out)
else:
    messages, read_s = read(path)
    write_s = write(messages)
os.remove(out)
print(json.dumps({'frames': len(messages), 'read_fps': len(messages) / read_s if read_s else 0,
                  'write_fps': len(messages) / write_s if write_s else 0}))
