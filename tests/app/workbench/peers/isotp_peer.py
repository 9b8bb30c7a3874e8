#!/usr/bin/env python3
"""A small ISO-TP peer (normal addressing, classical CAN, 8-byte frames) that plays an ECU
against isotpcat over its JSON lines, written from the ISO-TP rules on its own.

    isotp_peer.py SCENARIO ISOTPCAT

Exit status 0 when isotpcat behaved as the scenario expects, 1 otherwise.
"""
import json
import select
import subprocess
import sys
import time

TX, RX = 0x7E0, 0x7E8
LIMIT_S = 20.0  # a bound on every wait, so a broken tool fails instead of hanging


class Failure(Exception):
    pass


class Tester:
    def __init__(self, tool, args):
        self.proc = subprocess.Popen([tool] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.buffer = b""
        self.deadline = time.monotonic() + LIMIT_S

    def line(self, wait_s=None):
        """The next JSON line of the tool; None when none comes within wait_s (or at its end)."""
        end = self.deadline if wait_s is None else min(self.deadline, time.monotonic() + wait_s)
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0:
                if wait_s is None:
                    raise Failure("no line from isotpcat in time")
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = self.proc.stdout.read1(4096)
            if not chunk:
                if wait_s is None:
                    raise Failure("isotpcat ended early")
                return None
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(raw)

    def frame(self):
        msg = self.line()
        if "canId" not in msg:
            raise Failure("expected a frame, got %r" % msg)
        if msg["canId"] != TX:
            raise Failure("frame on 0x%X" % msg["canId"])
        data = bytes.fromhex(msg["data"])
        if len(data) != 8:
            raise Failure("frame of %d bytes: %s" % (len(data), msg["data"]))
        return data

    def send(self, data, pad=True):
        if pad:
            data = data + bytes(8 - len(data))
        self.proc.stdin.write(json.dumps({"canId": RX, "data": data.hex().upper(), "note": "peer"}).encode() + b"\n")
        self.proc.stdin.flush()

    def result(self):
        msg = self.line()
        if "result" not in msg:
            raise Failure("expected the result, got %r" % msg)
        try:
            code = self.proc.wait(timeout=LIMIT_S)
        except subprocess.TimeoutExpired:
            raise Failure("isotpcat did not exit")
        return msg, code

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def send_segmented(t, payload):
    """The peer's own segmentation: a first frame, the tester's flow control, consecutive frames."""
    t.send(bytes([0x10 | (len(payload) >> 8), len(payload) & 0xFF]) + payload[:6])
    fc = t.frame()
    if fc != bytes([0x30, 0, 0, 0, 0, 0, 0, 0]):
        raise Failure("tester flow control %s" % fc.hex())
    offset, sn = 6, 1
    while offset < len(payload):
        t.send(bytes([0x20 | sn]) + payload[offset:offset + 7])
        offset += 7
        sn = (sn + 1) % 16


def receive_request(t, block_size=0, st_min=0):
    """Reassembles the tester's request under a flow control of the given BS and STmin."""
    first = t.frame()
    kind = first[0] >> 4
    if kind == 0:
        n = first[0] & 0x0F
        if not 1 <= n <= 7:
            raise Failure("single frame length %d" % n)
        return first[1:1 + n]
    if kind != 1:
        raise Failure("expected a single or first frame, got %s" % first.hex())
    total = ((first[0] & 0x0F) << 8) | first[1]
    data = bytearray(first[2:8])
    sn = 1
    while len(data) < total:
        t.send(bytes([0x30, block_size, st_min]))
        count = 0
        while len(data) < total and (block_size == 0 or count < block_size):
            cf = t.frame()
            if cf[0] != 0x20 | sn:
                raise Failure("consecutive frame %s, expected sequence %d" % (cf.hex(), sn))
            data += cf[1:1 + min(7, total - len(data))]
            sn = (sn + 1) % 16
            count += 1
        if len(data) < total and t.line(wait_s=0.3) is not None:
            raise Failure("a consecutive frame before the next flow control")
    return bytes(data)


def expect(t, result, response, code):
    msg, exit_code = t.result()
    if msg["result"] != result or msg["response"] != response or exit_code != code:
        raise Failure("result %r, exit %d; expected %r / %r, exit %d" % (msg, exit_code, result, response, code))


def single(tool):
    t = Tester(tool, ["7E0", "7E8", "22F190"])
    try:
        if t.frame() != bytes.fromhex("0322F19000000000"):
            raise Failure("single frame")
        t.send(bytes.fromhex("0562F1904142"))
        expect(t, "正响应：62 F1 90 41 42", "62F1904142", 0)
    finally:
        t.close()


def segmented_request(tool):
    payload = bytes.fromhex("2EF190") + bytes(range(1, 28))
    t = Tester(tool, ["7E0", "7E8", payload.hex()])
    try:
        if receive_request(t, block_size=2, st_min=0x14) != payload:
            raise Failure("request reassembled wrongly")
        t.send(bytes.fromhex("036EF190"))
        expect(t, "正响应：6E F1 90", "6EF190", 0)
    finally:
        t.close()


def segmented_response(tool):
    answer = bytes.fromhex("62F190") + b"BRIVETPEER0000001"
    t = Tester(tool, ["7E0", "7E8", "22F190"])
    try:
        if receive_request(t) != bytes.fromhex("22F190"):
            raise Failure("request")
        send_segmented(t, answer)
        expect(t, "正响应：" + " ".join("%02X" % b for b in answer), answer.hex().upper(), 0)
    finally:
        t.close()


def response_pending(tool):
    t = Tester(tool, ["7E0", "7E8", "3101FF00"])
    try:
        if receive_request(t) != bytes.fromhex("3101FF00"):
            raise Failure("request")
        # Two pending answers keep the transaction open; the next frame ends it.
        t.send(bytes.fromhex("037F3178"))
        t.send(bytes.fromhex("037F3178"))
        t.send(bytes.fromhex("047101FF00"))
        expect(t, "正响应：71 01 FF 00", "7101FF00", 0)
    finally:
        t.close()


def negative(tool):
    t = Tester(tool, ["7E0", "7E8", "1003"])
    try:
        receive_request(t)
        t.send(bytes.fromhex("037F1022"))
        expect(t, "负响应 NRC=0x22：7F 10 22", "7F1022", 1)
    finally:
        t.close()


def silent(tool):
    t = Tester(tool, ["7E0", "7E8", "3E00"])
    try:
        receive_request(t)
        expect(t, "超时：未收到预期响应 / 流控帧", "", 1)
    finally:
        t.close()


def refused(tool):
    t = Tester(tool, ["7E0", "7E0", "22F190"])
    try:
        expect(t, "请求 ID 与响应 ID 不能相同", "", 1)
    finally:
        t.close()


SCENARIOS = {f.__name__: f for f in
             (single, segmented_request, segmented_response, response_pending, negative, silent, refused)}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SCENARIOS:
        print(__doc__ + "scenarios: " + ", ".join(SCENARIOS), file=sys.stderr)
        return 2
    try:
        SCENARIOS[sys.argv[1]](sys.argv[2])
    except Failure as e:
        print("isotp peer, %s: %s" % (sys.argv[1], e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
