#!/usr/bin/env python3
"""The memory that replies cost the service, with clients that read them and clients that don't.

Each request is {"uuid":…,"type":"GetValue","body":"…"}, whose string body the error reply
quotes. Three runs, each against a fresh service:

  a. 8 clients with an 8 KiB receive buffer that never read each send one 48 MiB request
     whose body is all DEL bytes (0x7F), the body that grows most in the reply, and keep
     their connections open until the service is idle; peak resident memory (VmHWM) and how
     many the service ended.
  b. one client that reads sends four such requests, one after another (on a new connection
     when the service ended the last one), while a healthy client asks GetValue every 50 ms;
     peak resident memory, what the four got, the healthy client's worst round trip.
  c. one client sends a 60 MiB request with a plain string body; whether its error reply
     came whole, peak resident memory.

Port 8083 must be free, so run it in a private network namespace:

  unshare --net bash -c 'ip link set lo up && bench/output_budget.py build/release/modules/tarnvale/tarnvale'

Optional further arguments name the runs (default: a b c).
"""
import json
import multiprocessing
import socket
import sys
import threading
import time

from request_memory import FRAGMENT, UUID, connect, frame, start, status_kib

DEL_REQUEST = 48 << 20
PLAIN_REQUEST = 60 << 20


def request(size, fill):
    """A GetValue request of exactly `size` bytes whose body is a string of `fill` bytes."""
    head = ('{"uuid":"%s","type":"GetValue","body":"' % UUID).encode()
    tail = b'"}'
    return head + fill * (size - len(head) - len(tail)) + tail


def send_message(sock, text):
    for k in range(0, len(text), FRAGMENT):
        sock.sendall(frame(0x1 if k == 0 else 0x0, k + FRAGMENT >= len(text), text[k:k + FRAGMENT]))


def read_reply(sock):
    """What came back: ("text", size, first bytes), ("close", code) or ("ended",)."""
    buffer = bytearray(1 << 20)

    def exactly(n, keep=True):
        data = bytearray()
        view = memoryview(buffer)
        while n:
            got = sock.recv_into(view[:min(n, len(buffer))])
            if not got:
                raise ConnectionError("connection ended")
            if keep or len(data) < 200:
                data += view[:got]
            n -= got
        return bytes(data)

    try:
        first, second = exactly(2)
        n = second & 0x7F
        if n == 126:
            n = int.from_bytes(exactly(2), "big")
        elif n == 127:
            n = int.from_bytes(exactly(8), "big")
        payload = exactly(n, keep=False)
    except (ConnectionError, OSError):
        return ("ended",)
    if first & 0x0F == 0x8:
        return ("close", int.from_bytes(payload[:2], "big"))
    return ("text", n, payload[:120])


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_idle(pid, longest=120.0):
    """Until the service has used no CPU for half a second (or `longest` passed)."""
    deadline = time.monotonic() + longest
    last = cpu_ticks(pid)
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = cpu_ticks(pid)
        if now == last:
            return
        last = now


def healthy(stop, results):
    """GetValue every 50 ms until `stop`, in a process of its own; the worst round trip."""
    sock = connect()
    text = json.dumps({"uuid": UUID, "type": "GetValue", "body": {"path": "system.uptime"}}).encode()
    worst = 0.0
    count = 0
    while not stop.is_set():
        started = time.monotonic()
        sock.sendall(frame(0x1, True, text))
        reply = read_reply(sock)
        assert reply[0] == "text" and b"GetValueResponse" in reply[2], reply
        worst = max(worst, time.monotonic() - started)
        count += 1
        time.sleep(0.05)
    sock.close()
    results.put((count, worst))


def non_readers(service, count=8):
    proc = start(service)
    try:
        time.sleep(0.5)
        text = request(DEL_REQUEST, b"\x7f")
        socks = [connect(receive_buffer=8192) for _ in range(count)]
        errors = []

        def send(sock):
            try:
                send_message(sock, text)
            except OSError as e:
                errors.append(e)

        senders = [threading.Thread(target=send, args=(s,)) for s in socks]
        for t in senders:
            t.start()
        for t in senders:
            t.join()
        wait_idle(proc.pid)
        held = status_kib(proc.pid, "VmRSS")
        peak = status_kib(proc.pid, "VmHWM")
        ended = 0
        for sock in socks:
            sock.setblocking(False)
            try:
                ended += sock.recv(1) == b""
            except BlockingIOError:
                pass
            except OSError:
                ended += 1
            sock.close()
        return f"peak {peak / 1024:.0f} MiB, held when idle {held / 1024:.0f} MiB, {ended} of {count} ended"
    finally:
        proc.terminate()
        proc.wait()


def reader_beside_healthy(service, requests=4):
    proc = start(service)
    try:
        time.sleep(0.5)
        stop = multiprocessing.Event()
        results = multiprocessing.Queue()
        client = multiprocessing.Process(target=healthy, args=(stop, results))
        client.start()
        time.sleep(0.5)
        text = request(DEL_REQUEST, b"\x7f")
        got = []
        sock = connect()
        for _ in range(requests):
            try:
                send_message(sock, text)
                reply = read_reply(sock)
            except OSError:
                reply = ("ended",)
            got.append(reply if reply[0] != "text" else f"text {reply[1] >> 20} MiB")
            if reply[0] != "text":
                sock.close()
                sock = connect()
        sock.close()
        time.sleep(0.5)
        stop.set()
        count, worst = results.get()
        client.join()
        peak = status_kib(proc.pid, "VmHWM")
        return f"peak {peak / 1024:.0f} MiB, healthy worst {worst * 1e3:.0f} ms over {count} round trips, got {got}"
    finally:
        proc.terminate()
        proc.wait()


def lone_plain(service):
    proc = start(service)
    try:
        time.sleep(0.5)
        sock = connect()
        started = time.monotonic()
        send_message(sock, request(PLAIN_REQUEST, b"a"))
        reply = read_reply(sock)
        elapsed = time.monotonic() - started
        sock.close()
        peak = status_kib(proc.pid, "VmHWM")
        answered = reply[0] == "text" and b'"type":"error"' in reply[2]
        what = f"answered with {reply[1] / (1 << 20):.1f} MiB" if answered else f"not answered: {reply}"
        return f"{what} in {elapsed:.2f} s, peak {peak / 1024:.0f} MiB"
    finally:
        proc.terminate()
        proc.wait()


RUNS = {
    "a": ("8 non-readers, 48 MiB DEL body each", non_readers),
    "b": ("reader sending 4 x 48 MiB DEL, healthy GetValue every 50 ms", reader_beside_healthy),
    "c": ("lone 60 MiB plain string body", lone_plain),
}


def main():
    service = sys.argv[1]
    for name in sys.argv[2:] or list(RUNS):
        title, run = RUNS[name]
        print(f"{name}. {title}: {run(service)}", flush=True)


if __name__ == "__main__":
    main()
